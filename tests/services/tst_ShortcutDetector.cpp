/*
 * Tests ShortcutPattern parsing and how ShortcutDetector turns key events into captureScreen or
 * translateSelection actions. Most tests drive a detector through Rig, which stamps each event
 * with a clock the test advances by hand, so the double-press window is judged on time stamps
 * alone. The listener test instead feeds recorded key events through a RecordedEventDecoder, whose
 * signal hands each decoded TapEvent straight to dispatch. Shortcuts are written as modifier
 * symbols plus a key name or character, or as a modifier group written twice for a double press.
 */
#include "services/capture/ShortcutPattern.h"

#include "support/TestMain.h"

#include <QTest>
#include <cmath>

using platform::TapEvent;
namespace Flag = platform::ModifierFlag;
using Action = ShortcutDetector::Action;
using Script = QList<QPair<double, TapEvent>>;

namespace {

// Control pressed twice, the translate shortcut each Rig starts with.
const QString kCtrlCtrl = QStringLiteral("\u2303\u2303");
// Control, option and command with the key 2, the capture shortcut each Rig starts with.
const QString kCapture = QStringLiteral("\u2303\u2325\u23182"); // ⌃⌥⌘2

// A modifier change; f is the whole set of modifiers held afterwards, not just the one that moved,
// so the scripts write flags(s | c) while Shift stays down.
TapEvent flags(unsigned f) {
    TapEvent e;
    e.type = TapEvent::Type::flagsChanged;
    e.flags = f;
    return e;
}

// A key press; without an explicit keysym it is the lowercase code of the first character, or 0
// when there are no characters.
TapEvent key(unsigned f, const QString& characters, quint32 keysym = 0) {
    TapEvent e;
    e.type = TapEvent::Type::keyDown;
    e.flags = f;
    e.characters = characters;
    // Callers pass a keysym where the characters differ from the key, as with Shift+2 giving "@"
    // but keysym '2'.
    e.baseKeysym = keysym ? keysym : (characters.isEmpty() ? 0 : characters.at(0).toLower().unicode());
    return e;
}

// A detector fed events whose time stamps (milliseconds, as the X server
// gives them) the test sets by hand.
struct Rig {
    // Milliseconds on the server's 32-bit clock; the wrap test overwrites it with a value just
    // below 2^32.
    quint32 now = 100000;
    ShortcutDetector detector;
    QString capture = kCapture;
    QString translate = kCtrlCtrl;

    // Dispatches against capture and translate as they stand at this call, so a test that
    // reassigns them changes the next send.
    Action send(TapEvent e) {
        e.time = now;
        return detector.dispatch(e, capture, translate);
    }
    // Sends the events, advancing the clock before each by the paired delay
    // in seconds; counts the translate triggers.
    int translations(const Script& script) {
        int count = 0;
        for (const auto& [delay, event] : script) {
            // Rounds to the nearest millisecond so that 0.399 s is 399 ms even if the floating
            // product lands just below it. The quint32 sum wraps modulo 2^32, which the clock-wrap
            // test relies on.
            now += quint32(std::lround(delay * 1000));
            if (send(event) == Action::translateSelection)
                ++count;
        }
        return count;
    }
};

// Control and Shift of a usual keyboard map.
constexpr int kControlKey = 37;
// Keycodes the decoder is told are modifiers; the lookup lambda handles every other keycode.
constexpr int kShiftKey = 50;
// Any other key; the test decoder's lookup turns every non-modifier keycode into a "c" key.
constexpr int kLetterC = 54;

// detail holds the keycode and time the server time stamp in milliseconds.
platform::RecordedEvent recorded(platform::RecordedEvent::Type type, int key, quint32 time) {
    platform::RecordedEvent e;
    e.type = type;
    e.detail = key;
    e.time = time;
    return e;
}

} // namespace

// Lets QTest data columns hold lists of recorded events.
Q_DECLARE_METATYPE(platform::RecordedEvent)

class tst_ShortcutDetector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a pattern text, whether it parses, and for valid ones its kind, modifier
    // flags and key. A lone symbol, letters without a modifier and empty text fail. A repeated
    // modifier group is a double-modifier pattern, and modifiers with any key are a combination.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("key");
        const int dbl = int(ShortcutPattern::Kind::doubleModifier);
        const int combo = int(ShortcutPattern::Kind::modifierAndKey);
        QTest::newRow("single symbol") << QStringLiteral("\u2303") << false << 0 << 0u << QString();
        QTest::newRow("letter") << QStringLiteral("A") << false << 0 << 0u << QString();
        QTest::newRow("two letters") << QStringLiteral("AA") << false << 0 << 0u << QString();
        QTest::newRow("empty") << QString() << false << 0 << 0u << QString();
        QTest::newRow("command twice") << QStringLiteral("\u2318\u2318") << true << dbl
                                       << Flag::command << QString();
        QTest::newRow("shift command T") << QStringLiteral("\u21E7\u2318T") << true << combo
                                         << (Flag::shift | Flag::command) << QStringLiteral("T");
        // Modifier symbols may follow the key; their order does not change the flags.
        QTest::newRow("symbols anywhere") << QStringLiteral("\u23182\u2303") << true << combo
                                          << (Flag::command | Flag::control) << QStringLiteral("2");
        QTest::newRow("two modifiers twice")
            << QStringLiteral("\u2303\u2325\u2303\u2325") << true << dbl
            << (Flag::control | Flag::option) << QString();
        QTest::newRow("named key") << QStringLiteral("\u2303Space") << true << combo
                                   << Flag::control << QStringLiteral("Space");
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto pattern = ShortcutPattern::parse(text);
        QCOMPARE(pattern.has_value(), valid);
        // Invalid rows stop here, so their kind, flags and key columns are never read.
        if (!pattern)
            return;
        QFETCH(int, kind);
        QFETCH(unsigned, flags);
        QFETCH(QString, key);
        QCOMPARE(int(pattern->kind), kind);
        QCOMPARE(pattern->flags, flags);
        QCOMPARE(pattern->key, key);
    }

    // Each script pairs a delay since the previous event with the event, and triggers counts the
    // translateSelection results. The 0.399 s and 0.4 s rows put the limit between the release and
    // the second press at under 400 ms. A five-second first press shows its length does not
    // matter.
    void doublePress_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("triggers");
        const unsigned c = Flag::control;
        const unsigned s = Flag::shift;
        QTest::newRow("second press 0.3 s after the release")
            << Script{{0, flags(c)}, {0.1, flags(0)}, {0.3, flags(c)}} << 1;
        QTest::newRow("0.4 s is too late")
            << Script{{0, flags(c)}, {0.1, flags(0)}, {0.4, flags(c)}} << 0;
        QTest::newRow("0.399 s is in time")
            << Script{{0, flags(c)}, {0.1, flags(0)}, {0.399, flags(c)}} << 1;
        QTest::newRow("a long first press still counts")
            << Script{{0, flags(c)}, {5.0, flags(0)}, {0.2, flags(c)}} << 1;
        // A key typed while Control is held makes that press part of a combination, so it no
        // longer arms a double press.
        QTest::newRow("copy in the application spoils the press")
            << Script{
                   {0, flags(c)}, {0.05, key(c, "c")}, {0.05, flags(0)}, {0.1, flags(c)}}
            << 0;
        // With Shift already down, each Control press carries Shift in its flags, which does not
        // match a plain double Control.
        QTest::newRow("Shift held throughout")
            << Script{
                   {0, flags(s)}, {0, flags(s | c)}, {0.1, flags(s)}, {0.1, flags(s | c)}}
            << 0;
        // Shift is let go before Control, so the release that follows is of Control alone and
        // still arms the double press.
        QTest::newRow("Shift pressed and let go while Control is held")
            << Script{{0, flags(c)},
                                              {0.05, flags(c | s)},
                                              {0.05, flags(c)},
                                              {0.05, flags(0)},
                                              {0.1, flags(c)}}
            << 1;
        // Only keys during the first press spoil it; a key between the release and the second
        // press leaves it armed.
        QTest::newRow("a key between the presses does not spoil")
            << Script{
                   {0, flags(c)}, {0.05, flags(0)}, {0.05, key(0, "x")}, {0.05, flags(c)}}
            << 1;
    }
    void doublePress() {
        QFETCH(Script, script);
        QFETCH(int, triggers);
        Rig rig;
        QCOMPARE(rig.translations(script), triggers);
    }

    // The server's millisecond clock wraps after 49.7 days; a double press
    // across the wrap still counts, a late one still does not.
    void doublePressAcrossTheClockWrap() {
        const unsigned c = Flag::control;
        Rig rig;
        // Starting 256 ms before 2^32 puts the release 156 ms before the wrap and the second press
        // 144 ms after it. The stamps fall, and only an unsigned difference gives the 300 ms gap;
        // the late case gives 500 ms the same way.
        rig.now = 0xFFFFFF00u;
        QCOMPARE(rig.translations({{0, flags(c)}, {0.1, flags(0)}, {0.3, flags(c)}}), 1);
        Rig late;
        late.now = 0xFFFFFF00u;
        QCOMPARE(late.translations({{0, flags(c)}, {0.1, flags(0)}, {0.5, flags(c)}}), 0);
    }

    // The listener's own decoding of recorded key events, fed straight to
    // the detector as the capture service does: the window is measured on
    // the X server's time stamps of the release and the second press, never
    // on when the events are handled, so releases held back for auto-repeat
    // detection and a busy event loop move nothing. All events here are
    // handled at once.
    void listenerDecidesOnServerTimes_data() {
        using Type = platform::RecordedEvent::Type;
        QTest::addColumn<QList<platform::RecordedEvent>>("events");
        QTest::addColumn<int>("triggers");
        QTest::newRow("0.39 s between release and press")
            << QList{recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyRelease, kControlKey, 1100),
                     recorded(Type::keyPress, kControlKey, 1490)}
            << 1;
        // A 400 ms gap is already too late, so the window is strictly shorter than 0.4 s, as in
        // the time-stamp scripts.
        QTest::newRow("exactly 0.4 s between release and press")
            << QList{recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyRelease, kControlKey, 1100),
                     recorded(Type::keyPress, kControlKey, 1500)}
            << 0;
        QTest::newRow("0.41 s between release and press")
            << QList{recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyRelease, kControlKey, 1100),
                     recorded(Type::keyPress, kControlKey, 1510)}
            << 0;
        // A held Control repeats as release and press with one time stamp;
        // that is no double press, and the press keeps its start.
        QTest::newRow("auto-repeat of a held Control, then a double press")
            << QList{recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyRelease, kControlKey, 1500),
                     recorded(Type::keyPress, kControlKey, 1500),
                     recorded(Type::keyRelease, kControlKey, 1530),
                     recorded(Type::keyPress, kControlKey, 1530),
                     recorded(Type::keyRelease, kControlKey, 2000),
                     recorded(Type::keyPress, kControlKey, 2390)}
            << 1;
        // The C press while Control is down goes through the lookup as a key event and spoils the
        // first press.
        QTest::newRow("Control+C spoils the first press")
            << QList{recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyPress, kLetterC, 1050),
                     recorded(Type::keyRelease, kLetterC, 1080),
                     recorded(Type::keyRelease, kControlKey, 1100),
                     recorded(Type::keyPress, kControlKey, 1200)}
            << 0;
        // Shift goes down at 900 ms and is never released, so every Control event here carries
        // Shift too.
        QTest::newRow("Shift held throughout")
            << QList{recorded(Type::keyPress, kShiftKey, 900),
                     recorded(Type::keyPress, kControlKey, 1000),
                     recorded(Type::keyRelease, kControlKey, 1100),
                     recorded(Type::keyPress, kControlKey, 1200)}
            << 0;
    }
    void listenerDecidesOnServerTimes() {
        QFETCH(QList<platform::RecordedEvent>, events);
        QFETCH(int, triggers);
        // The decoder is given which keycodes are modifiers and with which flag. Its lookup
        // returns the same "c" event whatever arguments it gets.
        platform::RecordedEventDecoder decoder(
            {{kControlKey, Flag::control}, {kShiftKey, Flag::shift}},
            [](int, unsigned) {
                TapEvent e;
                e.characters = QStringLiteral("c");
                e.baseKeysym = 'c';
                return e;
            });
        ShortcutDetector detector;
        int fired = 0;
        // Each decoded event is dispatched as soon as the decoder emits it, against the default
        // capture and translate shortcuts.
        connect(&decoder, &platform::RecordedEventDecoder::event, this, [&](const TapEvent& e) {
            if (detector.dispatch(e, kCapture, kCtrlCtrl) == Action::translateSelection)
                ++fired;
        });
        // All events are received in one go with no real time between them, so only their server
        // time stamps can decide the window.
        for (const platform::RecordedEvent& event : events)
            decoder.receive(event);
        QCOMPARE(fired, triggers);
    }

    void doublePressOfTwoModifiers() {
        Rig rig;
        rig.translate = QStringLiteral("\u2303\u2325\u2303\u2325");
        const unsigned c = Flag::control;
        const unsigned a = Flag::option;
        // Both keys go down 20 ms apart and come up 20 ms apart, then are held together again 120
        // ms after the last release. Exactly one trigger shows that the partial states in between
        // neither fire nor spoil.
        QCOMPARE(rig.translations({{0, flags(c)},
                                   {0.02, flags(c | a)},
                                   {0.1, flags(a)},
                                   {0.02, flags(0)},
                                   {0.1, flags(c)},
                                   {0.02, flags(c | a)}}),
                 1);
    }

    void shortcutChangeResetsArmedPress() {
        Rig rig;
        rig.translate = QStringLiteral("\u2318\u2318");
        // Pressing and releasing Command arms the first half of a double Command.
        QCOMPARE(rig.translations({{0, flags(Flag::command)}, {0.05, flags(0)}}), 0);
        // The new shortcut is seen with the next event, which forgets the
        // armed release of the old one.
        rig.translate = kCtrlCtrl;
        QCOMPARE(rig.translations({{0.05, flags(Flag::control)}}), 0);
        // The Control press before now counts as a first press, so this release and press complete
        // the double press.
        QCOMPARE(rig.translations({{0.05, flags(0)}, {0.05, flags(Flag::control)}}), 1);
    }

    void keyCombinations() {
        Rig rig;
        const unsigned cam = Flag::control | Flag::option | Flag::command;
        QCOMPARE(rig.send(key(cam, "2")), Action::captureScreen);
        // The extra Shift makes the flags differ, so keysym 2 alone does not match.
        QCOMPARE(rig.send(key(cam | Flag::shift, "@", '2')), Action::none);
        // Missing option fails as well; with the Shift row this shows the flags must be equal, not
        // merely include the pattern's.
        QCOMPARE(rig.send(key(cam & ~Flag::option, "2")), Action::none);
        // The capture shortcut wins when both are the same.
        rig.translate = kCapture;
        QCOMPARE(rig.send(key(cam, "2")), Action::captureScreen);
        // A held key repeats the shortcut.
        rig.translate = QStringLiteral("\u2325\u21E7T");
        QCOMPARE(rig.send(key(Flag::option | Flag::shift, "T", 't')), Action::translateSelection);
        QCOMPARE(rig.send(key(Flag::option | Flag::shift, "T", 't')), Action::translateSelection);
        // Named keys match by the key, whatever characters it gives.
        rig.translate = QStringLiteral("\u2303Space");
        QCOMPARE(rig.send(key(Flag::control, " ", 0x20)), Action::translateSelection);
        rig.translate = QStringLiteral("\u2303\u2318F5");
        // With no characters at all, only the keysym can match the F5 pattern.
        QCOMPARE(rig.send(key(Flag::control | Flag::command, QString(), 0xffc2)),
                 Action::translateSelection);
        rig.translate = QStringLiteral("\u2303\u2192");
        QCOMPARE(rig.send(key(Flag::control, QString(), 0xff53)), Action::translateSelection);
        // Another keysym with the same flags does not match the arrow pattern.
        QCOMPARE(rig.send(key(Flag::control, QString(), 0xff51)), Action::none);
        // Return and the keypad's Enter are both recorded as "↩".
        rig.translate = QStringLiteral("\u2325\u21A9");
        QCOMPARE(rig.send(key(Flag::option, QString(), 0xff0d)), Action::translateSelection);
        QCOMPARE(rig.send(key(Flag::option, QString(), 0xff8d)), Action::translateSelection);
        // A double-modifier capture shortcut is never acted on.
        rig.capture = kCtrlCtrl;
        rig.translate = QStringLiteral("\u2318\u2318");
        // Nothing fires: the translate shortcut is now double Command, and the double-Control
        // capture shortcut is ignored.
        QCOMPARE(rig.translations({{0, flags(Flag::control)}, {0.05, flags(0)},
                                   {0.05, flags(Flag::control)}}),
                 0);
    }

    // Keys are compared after canonical normalisation and case folding, so a precomposed capital
    // and a lowercase letter with a combining mark are the same key.
    void upperCaseComparedCanonically() {
        ShortcutPattern pattern{ShortcutPattern::Kind::modifierAndKey, Flag::control,
                                QStringLiteral("\u00C4")}; // Ä precomposed
        TapEvent e = key(Flag::control, QStringLiteral("a\u0308")); // a + combining diaeresis
        QVERIFY(pattern.matches(e));
    }
};

QUORINDEL_TEST(tst_ShortcutDetector)
#include "tst_ShortcutDetector.moc"
