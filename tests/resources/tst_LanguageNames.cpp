/*
 * Checks the LanguageNames string table against its typed accessors and against the bundled
 * language catalogue. allNameAccessors expands LanguageNamesKeys.def into one key and resource per
 * language, englishNames fetches the English table, and catalogueKey picks the key each catalogue
 * entry is looked up under. The last test runs localized() on resources built from raw keys,
 * showing how table hits, misses and empty defaults resolve.
 */
#include "resources/LanguageNames.h"
#include "support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {
// Pairs the key written in the .def file with the resource its generated accessor returns, so the
// two can be compared.
struct NameAccessor {
    const char* key;
    LocalizedStringResource resource;
};

// Each QUORINDEL_LANGUAGE entry in the .def file becomes one braced initializer, so the list keeps
// the file's order and count.
QList<NameAccessor> allNameAccessors() {
    return {
#define QUORINDEL_LANGUAGE(identifier, key) {key, LanguageNames::identifier()},
#include "resources/LanguageNamesKeys.def"
#undef QUORINDEL_LANGUAGE
    };
}

const QHash<QString, QString>& englishNames() {
    // Returned when there is no English table, so every lookup gives an empty name and the checks
    // fail instead of dereferencing null.
    static const QHash<QString, QString> empty;
    const auto* table = StringTables::table(LanguageNames::tableName, QStringLiteral("en"));
    return table ? *table : empty;
}

// The key under which a catalogue language is named: its full code, else its
// code.
QString catalogueKey(const QJsonObject& language) {
    const QJsonValue fullCode = language.value(QStringLiteral("full_code"));
    // A language whose full_code is the string "en_GB" is named under "en_GB"; one without a
    // string full_code falls back to its code_alpha_1.
    return fullCode.isString() ? fullCode.toString()
                               : language.value(QStringLiteral("code_alpha_1")).toString();
}
} // namespace

class LanguageNamesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKeyHasAnEnglishName() {
        const QList<NameAccessor> accessors = allNameAccessors();
        // The number of entries in the .def file; it must be changed together with that file.
        QCOMPARE(accessors.size(), 144);
        QSet<QString> keys;
        QSet<QString> names;
        for (const NameAccessor& accessor : accessors) {
            const QString key = QString::fromLatin1(accessor.key);
            QCOMPARE(accessor.resource.key, key);
            // The default value is the key itself, so an untranslated name shows its key.
            QCOMPARE(accessor.resource.defaultValue, key);
            QCOMPARE(accessor.resource.table, QStringLiteral("LanguageNames"));
            const QString name = englishNames().value(key);
            // A name equal to its key would mean the table only echoes the key back.
            QVERIFY2(!name.trimmed().isEmpty() && name != key, accessor.key);
            keys.insert(key);
            names.insert(name);
        }
        // One distinct name per key, and nothing else in the table.
        QCOMPARE(names.size(), 144);
        const QList<QString> entries = englishNames().keys();
        // The table's keys must be exactly the accessor keys, with no extra entry.
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()), keys);
    }

    void everyCatalogueLanguageHasAName() {
        QFile file(QStringLiteral(":/DefaultLanguages.js"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray languages =
            QJsonDocument::fromJson(file.readAll()).object().value("result").toArray();
        QVERIFY(!languages.isEmpty());
        QStringList missing;
        for (const QJsonValue& language : languages)
            if (!englishNames().contains(catalogueKey(language.toObject())))
                missing << catalogueKey(language.toObject());
        // Collects every missing key first, so one failure lists them all.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void lookupUsesTheKeyAsGiven_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<QString>("expected");
        // "auto" is in the table, so its name replaces the given default.
        QTest::newRow("automatic detection") << "auto"
                                             << "Auto Detect"
                                             << "Detect language";
        QTest::newRow("built-in English") << "en"
                                          << "English"
                                          << "English";
        QTest::newRow("full code") << "en_GB"
                                   << "English"
                                   << "English (United Kingdom)";
        QTest::newRow("script subtag") << "zh-Hant_TW"
                                       << "Chinese"
                                       << "Chinese (Traditional)";
        // Keys are matched exactly: "en_gb" finds nothing, so the default comes back.
        QTest::newRow("letter case differs") << "en_gb"
                                             << "English"
                                             << "English";
        QTest::newRow("dash for underscore") << "en-GB"
                                             << "English"
                                             << "English";
        // "de" has no table entry, so the default passes through unchanged.
        QTest::newRow("short code other than en") << "de"
                                                  << "German (list)"
                                                  << "German (list)";
        // With an empty default, the key itself is the result.
        QTest::newRow("empty default: the key") << "xx_XX"
                                                << ""
                                                << "xx_XX";
    }
    void lookupUsesTheKeyAsGiven() {
        QFETCH(QString, key);
        QFETCH(QString, defaultName);
        QFETCH(QString, expected);
        QCOMPARE(localized(LanguageNames::resource(key, defaultName)), expected);
    }
};

QUORINDEL_TEST(LanguageNamesTest)
#include "tst_LanguageNames.moc"
