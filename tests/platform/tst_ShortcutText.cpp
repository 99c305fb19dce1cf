/*
 * Tests parseShortcut and shortcutDisplayText. They turn shortcut text, made of modifier symbols
 * and a key, into a ParsedShortcut and into a string for display. The first table pairs each input
 * with its key, modifiers, double-press flag, Qt key sequence and display text. The second table
 * checks only the display of keys written by symbol or name.
 */
#include "platform/ShortcutText.h"
#include "support/TestMain.h"

#include <QTest>

class ShortcutTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseAndDisplay_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("doublePress");
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<QString>("display");
        // The modifiers are compared as plain ints because the column is int. As the rows show, ⌘
        // maps to MetaModifier and is displayed as Super.
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  super = Qt::MetaModifier;

        QTest::newRow("capture default")
            << QString::fromUtf8("⌃⌥⌘2") << "2" << (ctrl | alt | super) << false
            << QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::Key_2)
            << "Ctrl+Alt+Super+2";
        // The same modifier twice with no key sets doublePress and leaves the key and the sequence
        // empty. The display repeats the name and adds "(double press)".
        QTest::newRow("control twice") << QString::fromUtf8("⌃⌃") << "" << ctrl << true
                                       << QKeySequence() << "Ctrl Ctrl (double press)";
        QTest::newRow("super twice") << QString::fromUtf8("⌘⌘") << "" << super << true
                                     << QKeySequence() << "Super Super (double press)";
        // The key is stored in lower case, but the Qt key and the display use upper case.
        QTest::newRow("upper-case key is lowered")
            << QString::fromUtf8("⌃⇧A") << "a" << (ctrl | shift) << false
            << QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A) << "Ctrl+Shift+A";
        // Written in any order, shown in the fixed order.
        QTest::newRow("symbols out of order")
            << QString::fromUtf8("⌘⇧⌥⌃x") << "x" << (ctrl | alt | shift | super) << false
            << QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                            Qt::MetaModifier | Qt::Key_X)
            << "Ctrl+Alt+Shift+Super+X";
        // Two different modifiers without a key are not a double press; they are joined with + for
        // display.
        QTest::newRow("two different modifiers only")
            << QString::fromUtf8("⌃⌥") << "" << (ctrl | alt) << false << QKeySequence()
            << "Ctrl+Alt";
        // Three presses do not count as a double press, and the modifier is shown once.
        QTest::newRow("modifier three times is not a double press")
            << QString::fromUtf8("⌃⌃⌃") << "" << ctrl << false << QKeySequence() << "Ctrl";
        QTest::newRow("punctuation key")
            << QString::fromUtf8("⌘,") << "," << super << false
            << QKeySequence(Qt::MetaModifier | Qt::Key_Comma) << "Super+,";
        // Without modifiers the value is 0 and the display is the key alone.
        QTest::newRow("key without modifiers")
            << "Q"
            << "q" << 0 << false << QKeySequence(Qt::Key_Q) << "Q";
        // A key of several characters is kept but cannot be a Qt key.
        QTest::newRow("long key") << QString::fromUtf8("⌃ab") << "ab" << ctrl << false
                                  << QKeySequence() << "Ctrl+AB";
        // A combining mark belongs to the character before it.
        QTest::newRow("key with combining mark")
            << QString::fromUtf8("⌃e\u0301") << QString::fromUtf8("e\u0301") << ctrl << false
            << QKeySequence() << QString::fromUtf8("Ctrl+E\u0301");
        // Empty text gives an empty key, no modifiers, an empty sequence and an empty display.
        QTest::newRow("empty") << ""
                               << "" << 0 << false << QKeySequence() << "";
    }
    void parseAndDisplay() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(int, modifiers);
        QFETCH(bool, doublePress);
        QFETCH(QKeySequence, sequence);
        QFETCH(QString, display);
        const platform::ParsedShortcut parsed = platform::parseShortcut(text);
        QCOMPARE(parsed.key, key);
        QCOMPARE(int(parsed.modifiers), modifiers);
        QCOMPARE(parsed.doublePress, doublePress);
        // keySequence is empty whenever there is no key or the key cannot map to one Qt key, as in
        // the long and combining-mark rows.
        QCOMPARE(parsed.keySequence(), sequence);
        QCOMPARE(platform::shortcutDisplayText(text), display);
    }

    // Keys stored by name are shown by the desktop's names for them.
    void namedKeysAreShownByName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");
        QTest::newRow("space") << QString::fromUtf8("⌘Space") << "Super+Space";
        QTest::newRow("return") << QString::fromUtf8("⌃⇧↩") << "Ctrl+Shift+Return";
        QTest::newRow("tab") << QString::fromUtf8("⌥⇥") << "Alt+Tab";
        QTest::newRow("backspace") << QString::fromUtf8("⌃⌫") << "Ctrl+Backspace";
        QTest::newRow("forward delete") << QString::fromUtf8("⌃⌦") << "Ctrl+Delete";
        QTest::newRow("arrow") << QString::fromUtf8("⌃⌥←") << "Ctrl+Alt+Left";
        QTest::newRow("page down") << QString::fromUtf8("⌃PgDn") << "Ctrl+Page Down";
        QTest::newRow("function key") << QString::fromUtf8("⌃F12") << "Ctrl+F12";
    }
    // Only the display text is checked here; the parsed fields are covered by parseAndDisplay.
    void namedKeysAreShownByName() {
        QFETCH(QString, text);
        QFETCH(QString, display);
        QCOMPARE(platform::shortcutDisplayText(text), display);
    }
};

QUORINDEL_TEST(ShortcutTextTest)
#include "tst_ShortcutText.moc"
