/*
 * Checks the settings option types. Each enum's raw values must match its position in allCases,
 * and fromRawValue must reject the value just past the end and -1. Voice speeds must map to their
 * title, server rate and utterance rate, and text sizes to fixed font sizes. Titles must come from
 * the "Localizable" string table. cleanup drops any table override after each test, so a replaced
 * table cannot leak into the next test's titles.
 */
#include "core/SettingOptions.h"
#include "resources/Localized.h"
#include "support/TestMain.h"

#include <QTest>

class SettingOptionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function; passing std::nullopt removes the override that
    // titlesComeFromTheStringTable installs.
    void cleanup() { StringTables::overrideTable("Localizable", std::nullopt); }

    void rawValuesRoundTripAndOutOfRangeGivesNothing() {
        // Generic over the option type: cases is the container from allCases, and outOfRange is
        // its size, the first raw value past the end.
        auto check = [](auto cases, qint64 outOfRange) {
            using Option = typename decltype(cases)::value_type;
            for (size_t i = 0; i < cases.size(); ++i) {
                QCOMPARE(cases[i].rawValue(), qint64(i));
                QVERIFY(Option::fromRawValue(qint64(i)) == cases[i]);
            }
            // For example, TextSizeOption has five cases with raws 0 to 4, so 5 must give nothing.
            QVERIFY(!Option::fromRawValue(outOfRange).has_value());
            QVERIFY(!Option::fromRawValue(-1).has_value());
        };
        check(TextSizeOption::allCases(), 5);
        check(VoiceSpeedOption::allCases(), 4);
        check(FileSaveLocation::allCases(), 3);
        check(AfterShortcutAction::allCases(), 2);
        // Pins the last case, so a reordering of allCases fails here and not only a change in the
        // count.
        QVERIFY(TextSizeOption::allCases()[4] == TextSizeOption(TextSizeOption::veryLarge));
        QVERIFY(FileSaveLocation::allCases()[2] == FileSaveLocation(FileSaveLocation::custom));
    }

    void voiceSpeedValues_data() {
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("serverRate");
        QTest::addColumn<float>("utteranceRate");
        // Columns per row: raw value, expected title, the rate string for the server and the local
        // utterance rate; raws 0 to 3 cover all four speeds.
        QTest::newRow("half") << 0 << "0.5x"
                              << "0.5" << 0.3f;
        QTest::newRow("threeQuarters") << 1 << "0.75x"
                                       << "0.75" << 0.4f;
        QTest::newRow("normal") << 2 << "1x"
                                << "1.0" << 0.5f;
        QTest::newRow("oneAndHalf") << 3 << "1.5x"
                                    << "1.5" << 0.55f;
    }
    void voiceSpeedValues() {
        QFETCH(int, raw);
        // Dereferences without a check; every raw in the rows is in range, as the round-trip test
        // shows.
        const auto speed = *VoiceSpeedOption::fromRawValue(raw);
        QTEST(speed.title(), "title");
        QTEST(speed.serverRate(), "serverRate");
        QTEST(speed.utteranceRate(), "utteranceRate");
    }

    void fontSizes() {
        QList<double> sizes;
        for (auto option : TextSizeOption::allCases())
            sizes << option.fontSize();
        // One size per case, in allCases order, smallest first.
        QCOMPARE(sizes, (QList<double>{13, 16, 18, 22, 26}));
    }

    void titlesComeFromTheStringTable() {
        // With no override, the default table supplies this title.
        QCOMPARE(TextSizeOption(TextSizeOption::veryLarge).title(), QString("Very large"));
        StringTables::overrideTable("Localizable",
                                    QHash<QString, QString>{{"Otherlocation", "Elsewhere"}});
        // With the override, custom's title key is the one placed in the hash, so its replacement
        // is shown.
        QCOMPARE(FileSaveLocation(FileSaveLocation::custom).title(), QString("Elsewhere"));
        // Keys without an entry show the key itself.
        QCOMPARE(TextSizeOption(TextSizeOption::verySmall).title(), QString("VerySmall"));
        // The key itself is shown exactly as written, capitalisation included.
        QCOMPARE(FileSaveLocation(FileSaveLocation::askEachTime).title(), QString("Askeachtime"));
        QCOMPARE(AfterShortcutAction(AfterShortcutAction::smallWindow).title(),
                 QString("Smallwindow"));
    }
};

QUORINDEL_TEST(SettingOptionsTest)
#include "tst_SettingOptions.moc"
