/*
 * Repeats the shortcut recording flow with key events sent by the X server through XTEST rather
 * than synthetic Qt events, so modifiers arrive one key at a time as they would from a keyboard.
 * XKeyboard opens its own X connection, reads the keyboard mapping once, and turns a key symbol
 * into the first key code carrying it. Its press and release each send one fake input, then pause
 * so the application can take it in. The test records Ctrl+Alt+T on the capture row and a Ctrl
 * double press on the translate row, using the real clock.
 */
#include "SettingsFixture.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QLabel>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Real key presses from the X server (XTEST), on a connection of our own,
// so the recorder sees what a keyboard gives: modifiers arriving one key at
// a time, their own state not yet included in their press.
class XKeyboard {
public:
    // If the connection fails or the mapping request gets no reply, m_symbols stays empty and
    // isUsable reports false.
    XKeyboard() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_min = setup->min_keycode;
        // The mapping holds keysyms_per_keycode symbols for each code from min to max; for
        // example, codes 8 to 255 give 248 codes and 248 times that many entries.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, m_min, count), nullptr);
        if (!reply)
            return;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        m_perCode = reply->keysyms_per_keycode;
        m_symbols.assign(symbols, symbols + count * m_perCode);
        // The reply is allocated by xcb and freed by the caller, after its symbols have been
        // copied out.
        free(reply);
    }
    ~XKeyboard() { xcb_disconnect(m_connection); }

    bool isUsable() const { return !m_symbols.empty(); }

    // The first key code whose first symbol is `keysym`.
    xcb_keycode_t code(xcb_keysym_t keysym) const {
        // Only each code's first symbol is compared. The m_perCode test avoids dividing by zero
        // when no mapping was read, and the 0 returned for no match is what the test treats as a
        // missing key.
        for (size_t i = 0; m_perCode && i < m_symbols.size() / m_perCode; ++i)
            if (m_symbols[i * m_perCode] == keysym)
                return xcb_keycode_t(m_min + i);
        return 0;
    }
    void press(xcb_keysym_t keysym) { send(XCB_KEY_PRESS, keysym); }
    void release(xcb_keysym_t keysym) { send(XCB_KEY_RELEASE, keysym); }

private:
    void send(uint8_t type, xcb_keysym_t keysym) {
        xcb_test_fake_input(m_connection, type, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
        // The pause lets the event reach the application and be handled before the next one is
        // sent; the QTRY checks cover any further delay.
        QTest::qWait(20);
    }

    xcb_connection_t* m_connection;
    xcb_keycode_t m_min = 0;
    uint8_t m_perCode = 0;
    std::vector<xcb_keysym_t> m_symbols;
};

constexpr xcb_keysym_t kControl = 0xffe3;
constexpr xcb_keysym_t kAlt = 0xffe9;
constexpr xcb_keysym_t kLetterT = 0x74;

} // namespace

class ShortcutRecorderX11Test : public QObject {
    Q_OBJECT
    std::unique_ptr<settingsfakes::Fixture> fixture;

private Q_SLOTS:
    void init() { fixture = std::make_unique<settingsfakes::Fixture>(); }
    void cleanup() { fixture.reset(); }

    void realKeysRecordACombinationAndADoublePress() {
        XKeyboard keyboard;
        QVERIFY(keyboard.isUsable());
        QVERIFY(keyboard.code(kControl) && keyboard.code(kAlt) && keyboard.code(kLetterT));
        const auto state = quorl::app::appState();
        // Set to a value unlike the Ctrl double press, so the final comparison shows that the
        // recording changed it.
        state->setTranslateSelectedTextShortcut(QString::fromUtf8("⌃⇧Y"));

        SettingsController settings(testsupport::screenServices());
        settings.view()->show();
        settings.view()->activateWindow();
        // X delivers key events to the focused window, so the test waits until the settings window
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(settings.view()));
        settings.selectSection(int(SettingsSection::keyboardShortcuts));
        auto* section =
            qobject_cast<KeyboardShortcutsSectionController*>(settings.currentSectionController());
        QVERIFY(section);

        QTest::mouseClick(section->captureRecorder(), Qt::LeftButton);
        QVERIFY(section->captureRecorder()->isRecording());
        keyboard.press(kControl);
        keyboard.press(kAlt);
        // Polled, since server events reach the recorder asynchronously; the label shows the held
        // modifiers before any key completes the shortcut.
        QTRY_COMPARE(section->captureRecorder()->label()->text(), QString("Ctrl+Alt"));
        keyboard.press(kLetterT);
        keyboard.release(kLetterT);
        keyboard.release(kAlt);
        keyboard.release(kControl);
        QTRY_COMPARE(state->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
        QVERIFY(!fixture->capture->suspended);

        QTest::mouseClick(section->translateRecorder(), Qt::LeftButton);
        QVERIFY(section->translateRecorder()->isRecording());
        // No clock override here: the two taps are separated only by the send pauses of a few tens
        // of milliseconds each.
        for (int round = 0; round < 2; ++round) {
            keyboard.press(kControl);
            keyboard.release(kControl);
        }
        QTRY_COMPARE(state->translateSelectedTextShortcut(), QString::fromUtf8("⌃⌃"));
        QVERIFY(!section->translateRecorder()->isRecording());
        QVERIFY(!fixture->capture->suspended);
    }
};

QUORINDEL_TEST(ShortcutRecorderX11Test)
#include "tst_ShortcutRecorderX11.moc"
