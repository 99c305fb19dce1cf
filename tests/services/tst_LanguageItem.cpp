/*
 * Checks LanguageItem's value behaviour. It covers which fields are optional, and how they survive
 * JSON encoding and strict decoding. It also covers equality by code, localized names read from an
 * overridable LanguageNames string table, and how flagPath resolves into the Qt resource tree.
 * describe() flattens every field, writing '-' for an absent one, so comparisons catch differences
 * that operator== ignores. cleanup() removes the table override that displayName installs.
 */
#include "resources/Localized.h"
#include "services/languages/LanguageItem.h"
#include "support/TestMain.h"

#include <QTest>

// Lets LanguageItem serve as a QTest data column.
Q_DECLARE_METATYPE(LanguageItem)

namespace {

// Every field, so that comparisons see what == ignores.
QString describe(const LanguageItem& item) {
    QStringList parts{item.code(), item.name()};
    // The '-' marks an absent value, so an empty string, which prints as nothing, stays
    // distinguishable from a missing one.
    const auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); };
    parts << opt(item.fullCode()) << opt(item.codeName())
          << (item.rtl() ? QString::number(*item.rtl()) : QStringLiteral("-"))
          << opt(item.testWord()) << opt(item.flagPath());
    if (!item.modes()) {
        parts << QStringLiteral("modes -");
    } else {
        QStringList modes;
        for (const auto& mode : *item.modes())
            modes << mode.name + QLatin1Char('=') + QString::number(mode.value);
        parts << QStringLiteral("modes [") + modes.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

class LanguageItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Drops the override after every slot, so later slots see the real table again.
    void cleanup() { StringTables::overrideTable(QStringLiteral("LanguageNames"), std::nullopt); }

    void constantsHaveOnlyCodeAndName() {
        const LanguageItem autoItem = LanguageItem::autoDetect();
        // The constants carry only code and name, and encode() omits every absent key rather than
        // writing null.
        QCOMPARE(describe(autoItem), QString("auto|Auto Detect|-|-|-|-|-|modes -"));
        QCOMPARE(describe(LanguageItem::en()), QString("en|English|-|-|-|-|-|modes -"));
        QCOMPARE(autoItem.encode(), QByteArray("{\"code\":\"auto\",\"name\":\"Auto Detect\"}"));
        const auto decoded = LanguageItem::decode(autoItem.encode());
        QVERIFY(decoded);
        QCOMPARE(describe(*decoded), describe(autoItem));
    }

    void encodesExactBytes() {
        const LanguageItem item("zh-Hans", "Chinese (Simplified)", "zh-Hans_CN", "zho", false,
                                QString::fromUtf8("你好"), "flags/cn.png",
                                QList<LanguageMode>{{LanguageMode::speechRecognition, true},
                                                    {LanguageMode::speechSynthesis, false}});
        // Keys come out in alphabetical order, the slash in flagPath is written as \/, each mode
        // is written with its readable name, and the non-ASCII test word stays raw UTF-8.
        QCOMPARE(item.encode(), QByteArray("{\"code\":\"zh-Hans\",\"codeName\":\"zho\","
                                           "\"flagPath\":\"flags\\/cn.png\",\"fullCode\":"
                                           "\"zh-Hans_CN\",\"modes\":[{\"name\":\"Speech "
                                           "recognition\",\"value\":true},{\"name\":\"Speech "
                                           "synthesis\",\"value\":false}],\"name\":\"Chinese "
                                           "(Simplified)\",\"rtl\":false,\"testWord\":\"") +
                                    QByteArray("你好\"}"));
    }

    void roundTripKeepsAbsentAndPresentApart_data() {
        QTest::addColumn<LanguageItem>("item");
        QTest::addColumn<QStringList>("keys");
        const LanguageItem base("he", "Hebrew");
        auto with = [&](auto setter) {
            LanguageItem item = base;
            setter(item);
            return item;
        };
        // A present rtl of false must stay present and not collapse into absent.
        QTest::newRow("rtl false")
            << with([](LanguageItem& i) { i.setRtl(false); }) << QStringList{"code", "name", "rtl"};
        QTest::newRow("rtl true") << with([](LanguageItem& i) { i.setRtl(true); })
                                  << QStringList{"code", "name", "rtl"};
        QTest::newRow("no rtl") << base << QStringList{"code", "name"};
        // An empty modes list is kept as a present key, distinct from no modes.
        QTest::newRow("empty modes")
            << with([](LanguageItem& i) { i.setModes(QList<LanguageMode>{}); })
            << QStringList{"code", "modes", "name"};
        // Empty strings are present values and each keeps its key.
        QTest::newRow("empty strings")
            << LanguageItem("", "", "", "", std::nullopt, "", "", std::nullopt)
            << QStringList{"code", "codeName", "flagPath", "fullCode", "name", "testWord"};
        QTest::newRow("every field")
            << LanguageItem("he", "Hebrew", "he_IL", "heb", true, QString::fromUtf8("שלום"),
                            "flags/il.png", QList<LanguageMode>{{"Speech synthesis", true}})
            << QStringList{"code",  "codeName", "flagPath", "fullCode",
                           "modes", "name",     "rtl",      "testWord"};
    }
    void roundTripKeepsAbsentAndPresentApart() {
        QFETCH(LanguageItem, item);
        QFETCH(QStringList, keys);
        // The expected key lists are alphabetical, matching the order QJsonObject::keys returns.
        QCOMPARE(item.toJson().keys(), keys);
        QString error;
        const auto decoded = LanguageItem::decode(item.encode(), &error);
        QVERIFY2(decoded, qPrintable(error));
        QCOMPARE(describe(*decoded), describe(item));
        // Decoding and re-encoding reproduces the same bytes.
        QCOMPARE(decoded->encode(), item.encode());
    }

    void decodingIsStrict_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // describe() of the item, or the failing key
        QTest::newRow("minimal") << QByteArray("{\"code\":\"de\",\"name\":\"German\"}")
                                 << "de|German|-|-|-|-|-|modes -";
        // A null value counts as absent, and unknown keys are skipped. A required key that is
        // missing or of the wrong type fails with its quoted name in the error. rtl and a mode's
        // value must be JSON booleans, not strings or numbers, and the top level must be an
        // object.
        QTest::newRow("nulls are absent")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"fullCode\":null,\"rtl\":null,"
                          "\"modes\":null,\"testWord\":null}")
            << "de|German|-|-|-|-|-|modes -";
        QTest::newRow("unknown keys ignored")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"englishName\":1,\"x\":[]}")
            << "de|German|-|-|-|-|-|modes -";
        QTest::newRow("no name") << QByteArray("{\"code\":\"de\"}") << "\"name\"";
        QTest::newRow("code null")
            << QByteArray("{\"code\":null,\"name\":\"German\"}") << "\"code\"";
        QTest::newRow("code number")
            << QByteArray("{\"code\":7,\"name\":\"German\"}") << "\"code\"";
        QTest::newRow("rtl as string")
            << QByteArray("{\"code\":\"ar\",\"name\":\"Arabic\",\"rtl\":\"true\"}") << "\"rtl\"";
        QTest::newRow("rtl as number")
            << QByteArray("{\"code\":\"ar\",\"name\":\"Arabic\",\"rtl\":1}") << "\"rtl\"";
        QTest::newRow("fullCode number")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"fullCode\":1}") << "\"fullCode\"";
        QTest::newRow("flagPath object")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"flagPath\":{}}")
            << "\"flagPath\"";
        QTest::newRow("modes object")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"modes\":{\"name\":\"a\","
                          "\"value\":true}}")
            << "\"modes\"";
        QTest::newRow("mode without value")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"modes\":[{\"name\":\"a\"}]}")
            << "\"value\"";
        QTest::newRow("mode value as number")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"modes\":[{\"name\":\"a\","
                          "\"value\":1}]}")
            << "\"value\"";
        QTest::newRow("mode without name")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"modes\":[{\"value\":true}]}")
            << "\"name\"";
        QTest::newRow("mode not object")
            << QByteArray("{\"code\":\"de\",\"name\":\"German\",\"modes\":[\"a\"]}") << "modes";
        QTest::newRow("array") << QByteArray("[{\"code\":\"de\",\"name\":\"German\"}]")
                               << "not an object";
        QTest::newRow("not JSON") << QByteArray("de") << "not JSON";
    }
    void decodingIsStrict() {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString error;
        const auto item = LanguageItem::decode(json, &error);
        // Expected values containing '|' are describe() strings for rows that must decode; any
        // other value is text the error must contain.
        if (expected.contains(QLatin1Char('|'))) {
            QVERIFY2(item, qPrintable(error));
            QCOMPARE(describe(*item), expected);
        } else {
            QVERIFY(!item);
            QVERIFY2(error.contains(expected), qPrintable(error));
        }
    }

    void equalityIsByCode() {
        const LanguageItem a("pt", "Portuguese (Brazil)", "pt_BR");
        const LanguageItem b("pt", "Portuguese");
        const LanguageItem c("PT", "Portuguese (Brazil)", "pt_BR");
        // == compares code only, so a and b are equal despite different names.
        QVERIFY(a == b);
        // isSameItem also compares name but not fullCode: a matches an item with the same code and
        // name even though that item has no fullCode.
        QVERIFY(!LanguageItem::isSameItem(a, b));
        QVERIFY(LanguageItem::isSameItem(a, LanguageItem("pt", "Portuguese (Brazil)")));
        // Code comparison is case-sensitive, so "pt" and "PT" differ.
        QVERIFY(a != c);
        // indexOf uses ==, so it skips c and finds b at index 1.
        QCOMPARE(QList<LanguageItem>({c, b}).indexOf(a), 1);
        QVERIFY((LanguageMode{"a", true} == LanguageMode{"a", true}));
        QVERIFY((LanguageMode{"a", true} != LanguageMode{"a", false}));
    }

    void displayName_data() {
        QTest::addColumn<LanguageItem>("item");
        QTest::addColumn<QString>("shown");
        // The auto item is looked up by its own code even when it has a fullCode. Other items look
        // up fullCode first, and fall back to the code only when there is no fullCode. An unknown
        // fullCode such as de_CH shows the English name rather than the "de" entry. Keys must
        // match exactly in case, and the name is returned as plain text.
        QTest::newRow("auto by its own key, not its full code")
            << LanguageItem("auto", "Auto Detect", "de_DE") << "Automatisch";
        QTest::newRow("full code first") << LanguageItem("de", "German", "de_DE") << "Deutsch";
        QTest::newRow("code without full code") << LanguageItem::en() << "Englisch";
        QTest::newRow("unknown full code: English name, not the code's text")
            << LanguageItem("de", "German (Swiss)", "de_CH") << "German (Swiss)";
        QTest::newRow("keys match exactly") << LanguageItem("xx", "Other", "DE_de") << "Other";
        QTest::newRow("markup stays text") << LanguageItem("zz", "<b>Bold</b>") << "<b>Bold</b>";
    }
    void displayName() {
        QFETCH(LanguageItem, item);
        QFETCH(QString, shown);
        StringTables::overrideTable(QStringLiteral("LanguageNames"),
                                    QHash<QString, QString>{{"auto", "Automatisch"},
                                                            {"de_DE", "Deutsch"},
                                                            {"de", "Deutsch (kurz)"},
                                                            {"en", "Englisch"}});
        QCOMPARE(item.localizedName(), shown);
    }

    void flagPathResolvesOnlyInsideResources_data() {
        QTest::addColumn<QString>("flagPath");
        QTest::addColumn<QString>("resolved");
        // Only a non-empty relative path resolves, and only one made of plain segments with no
        // ".", "..", backslash, scheme, "~" or empty segment. It must also name an existing
        // resource, and it then becomes ":/" plus the path. Every other input yields nothing.
        QTest::newRow("resource") << "DefaultLanguages.js"
                                  << ":/DefaultLanguages.js";
        QTest::newRow("nested resource") << "strings/en/Localizable.json"
                                         << ":/strings/en/Localizable.json";
        QTest::newRow("missing resource") << "flags/none.png"
                                          << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
        QTest::newRow("parent") << "../DefaultLanguages.js"
                                << "";
        QTest::newRow("parent inside") << "strings/../DefaultLanguages.js"
                                       << "";
        QTest::newRow("dot") << "./DefaultLanguages.js"
                             << "";
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "";
        QTest::newRow("http scheme") << "https://example.invalid/de.png"
                                     << "";
        QTest::newRow("resource prefix") << ":/DefaultLanguages.js"
                                         << "";
        QTest::newRow("qrc scheme") << "qrc:/DefaultLanguages.js"
                                    << "";
        QTest::newRow("backslash") << "strings\\en\\Localizable.json"
                                   << "";
        QTest::newRow("home") << "~/flag.png"
                              << "";
        QTest::newRow("empty segment") << "strings//en/Localizable.json"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void flagPathResolvesOnlyInsideResources() {
        QFETCH(QString, flagPath);
        QFETCH(QString, resolved);
        LanguageItem item("de", "German");
        item.setFlagPath(flagPath);
        QCOMPARE(item.flagResourcePath().value_or(QString()), resolved);
        // The stored flagPath keeps exactly what was set, whether or not it resolves.
        QCOMPARE(item.flagPath(), std::optional<QString>(flagPath)); // carried unchanged
    }
};

QUORINDEL_TEST(LanguageItemTest)
#include "tst_LanguageItem.moc"
