/*
 * Checks the Localizable accessors and the localized() lookup against the "Localizable" string
 * table. One data row is built per accessor from the LocalizableKeys.def macro list. Each row
 * checks the resource's key, table and default value, and checks that the English table has a
 * usable text for that key with the right placeholder count. The remaining tests replace the table
 * with StringTables::overrideTable to check placeholder filling and the exact-key fallbacks.
 * cleanup drops the override after each test, so later tests see the real English table again.
 */
#include "resources/Localizable.h"
#include "support/TestMain.h"

#include <QSet>
#include <QTest>

namespace {
// One accessor call: the key text from the .def list, the resource the accessor returned, and
// whether the accessor is a format that takes an argument.
struct Accessor {
    const char* key;
    LocalizedStringResource resource;
    bool takesArgument;
};

// Every accessor, called once; built from the same key list as the accessors
// themselves, so a key without an English entry cannot slip through.
QList<Accessor> allAccessors() {
    // Each QUORINDEL_STRING line expands to an argument-free call, and each QUORINDEL_FORMAT line
    // expands to a call with "x". Adding a key to the .def file therefore adds a row here with no
    // further edit.
    return {
#define QUORINDEL_STRING(identifier, key) {key, Localizable::identifier(), false},
#define QUORINDEL_FORMAT(identifier, key) {key, Localizable::identifier(QStringLiteral("x")), true},
#include "resources/LocalizableKeys.def"
#undef QUORINDEL_STRING
#undef QUORINDEL_FORMAT
    };
}

// When no English table is registered, this returns a static empty hash, so every lookup fails an
// assertion instead of dereferencing null. Being static, the empty hash outlives the returned
// reference.
const QHash<QString, QString>& englishTable() {
    static const QHash<QString, QString> empty;
    const auto* table = StringTables::table(QStringLiteral("Localizable"), QStringLiteral("en"));
    return table ? *table : empty;
}
} // namespace

class LocalizableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Passing std::nullopt removes any override a test installed.
    void cleanup() { StringTables::overrideTable(QStringLiteral("Localizable"), std::nullopt); }

    void everyAccessorHasAnEnglishText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<LocalizedStringResource>("resource");
        QTest::addColumn<bool>("takesArgument");
        // Each row is named after its key, so a failure report names the entry at fault.
        for (const Accessor& accessor : allAccessors())
            QTest::newRow(accessor.key)
                << QString::fromLatin1(accessor.key) << accessor.resource << accessor.takesArgument;
    }
    void everyAccessorHasAnEnglishText() {
        QFETCH(QString, key);
        QFETCH(LocalizedStringResource, resource);
        QFETCH(bool, takesArgument);
        QCOMPARE(resource.key, key);
        QCOMPARE(resource.table, QStringLiteral("Localizable"));
        // A format accessor defaults to the bare placeholder, so a missing entry shows just its
        // argument. A plain accessor defaults to its own key.
        QCOMPARE(resource.defaultValue, takesArgument ? QStringLiteral("%@") : key);

        const auto it = englishTable().find(key);
        QVERIFY2(it != englishTable().end(), "no English text");
        const QString text = *it;
        QVERIFY2(!text.trimmed().isEmpty(), "empty text");
        // A format text must hold exactly one %@ and a plain text none, so a format with "x" fills
        // exactly once.
        QCOMPARE(text.count(QStringLiteral("%@")), takesArgument ? 1 : 0);
        // A text that is only the placeholder would show the argument with no words around it.
        QVERIFY(text.trimmed() != QStringLiteral("%@"));
        // A camel-case or run-together key shown as its own text means the
        // entry was never written; only plain words may read as their key.
        static const QSet<QString> ownText = {"Small", "Normal", "Large", "Downloads", "and"};
        if (!ownText.contains(key))
            QVERIFY2(text != key, "text is the key itself");
    }

    void englishTableHoldsOnlyAccessorKeys() {
        QSet<QString> keys;
        for (const Accessor& accessor : allAccessors())
            keys.insert(QString::fromLatin1(accessor.key));
        // The .def list yields 327 distinct keys. A key listed twice counts once in the set, and
        // adding or removing a key means changing this number.
        QCOMPARE(keys.size(), 327);
        const QList<QString> entries = englishTable().keys();
        // Comparing the sets catches both an English entry with no accessor and an accessor with
        // no entry.
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()), keys);
    }

    void argumentFillsThePlaceholder_data() {
        QTest::addColumn<std::optional<QString>>("entry");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        // Worked case: the entry "Not supported: %@." with "a.gif, b.webp" gives "Not supported:
        // a.gif, b.webp.".
        QTest::newRow("entry") << std::optional<QString>("Not supported: %@.") << "a.gif, b.webp"
                               << "Not supported: a.gif, b.webp.";
        // With no entry, the resource's "%@" default is used, so the result is the argument
        // unchanged, including the empty string in the next row.
        QTest::newRow("no entry: the argument alone") << none << "a.gif"
                                                      << "a.gif";
        QTest::newRow("empty argument, no entry") << none << ""
                                                  << "";
        // In the entry, %% becomes a single %, while %@ takes the argument.
        QTest::newRow("percent sign") << std::optional<QString>("100%% of %@") << "x"
                                      << "100% of x";
        // Substitution runs once: the %@ and %% inside the argument stay as written.
        QTest::newRow("argument is not re-read") << std::optional<QString>("[%@]") << "%@ and %%"
                                                 << "[%@ and %%]";
        QTest::newRow("entry without placeholder") << std::optional<QString>("Fixed") << "x"
                                                   << "Fixed";
    }
    void argumentFillsThePlaceholder() {
        QFETCH(std::optional<QString>, entry);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QHash<QString, QString> table;
        // With no entry the table is empty, so the lookup falls back to the resource's default.
        if (entry)
            table.insert(QStringLiteral("Unsupportedformats"), *entry);
        StringTables::overrideTable(QStringLiteral("Localizable"), table);
        QCOMPARE(localized(Localizable::Unsupportedformats(argument)), expected);
    }

    // No override here, so the shipped English texts must place their arguments.
    void englishTextsTakeTheirArgument() {
        const QString message = localized(Localizable::Unsupportedformats("a.gif, b.webp"));
        QVERIFY2(message.contains("a.gif, b.webp") && !message.contains("%@"), qPrintable(message));
        QVERIFY(
            localized(Localizable::deleteAccountVerifyPromptTemplate("DELETE")).contains("DELETE"));
    }

    // The override holds only "noHistoryYet". The rows show that a key differing only in letter
    // case misses, and that a miss returns the resource's default, or its key when that default is
    // empty.
    void lookupIsExact_data() {
        QTest::addColumn<LocalizedStringResource>("resource");
        QTest::addColumn<QString>("expected");
        QTest::newRow("entry") << Localizable::noHistoryYet() << "Nothing here";
        QTest::newRow("letter case differs: the key")
            << Localizable::resource("nohistoryyet") << "nohistoryyet";
        QTest::newRow("no entry: the key")
            << Localizable::unsupportedFormat() << "unsupportedFormat";
        QTest::newRow("no entry, empty default: the key")
            << LocalizedStringResource{"shortcutConflictTitle", "", "Localizable"}
            << "shortcutConflictTitle";
        QTest::newRow("no entry, own default")
            << LocalizedStringResource{"shortcutConflictTitle", "Shortcut conflict", "Localizable"}
            << "Shortcut conflict";
    }
    void lookupIsExact() {
        QFETCH(LocalizedStringResource, resource);
        QFETCH(QString, expected);
        StringTables::overrideTable(QStringLiteral("Localizable"),
                                    QHash<QString, QString>{{"noHistoryYet", "Nothing here"}});
        QCOMPARE(localized(resource), expected);
    }

    void accessorsMakeEqualResources() {
        // Two calls of the same accessor compare equal.
        QCOMPARE(Localizable::noHistoryYet(), Localizable::noHistoryYet());
        // The trailing underscore is needed because and is a reserved alternative token in C++,
        // but the key stays "and".
        QCOMPARE(Localizable::and_().key, QStringLiteral("and"));
        // Different accessors, or the same format accessor with different arguments, give unequal
        // resources.
        QVERIFY(!(Localizable::unsupportedFormat() == Localizable::Unsupportedformats("")));
        QVERIFY(!(Localizable::Supportedformat("a") == Localizable::Supportedformat("b")));
    }
};

QUORINDEL_TEST(LocalizableTest)
#include "tst_Localizable.moc"
