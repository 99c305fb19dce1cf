// The keyboard shortcuts page of the settings window together with the
// global shortcuts on a private X server with a window manager: shortcuts
// recorded with real key presses (XTEST, through xdotool) in the settings
// window of the whole main window are then pressed in a separate X client
// and must reach the capture service's handlers through the keyboard tap.
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/SettingsController.h"
#include "commonui/flow/SettingsSection.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "flows/popuptranslator/HotkeyController.h"
#include "platform/KeyboardTap.h"
#include "platform/Pasteboard.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "platform/Appearance.h"
#include "support/DrawnContrast.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "shell/RootViewController.h"
#include "OpenSettings.h"
#include "X11Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <deque>

using x11test::visibleOverlay;
using x11test::xdotool;

namespace {

constexpr quint32 kMarkerKeysym = 0xffc9; // F12

// What the window manager says of a window: 1 normal, 3 minimised; 0 when
// it has withdrawn the window (no WM_STATE).
quint32 wmState(QWidget* window) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    const auto state = x->cardinals(quint32(window->winId()), x->atom("WM_STATE"), XCB_ATOM_ANY);
    return state && !state->isEmpty() ? state->first() : 0;
}

// Our top-level windows that are on screen, by title or object name.
QStringList shownWindows() {
    QStringList shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->isMinimized())
            shown << (widget->windowTitle().isEmpty() ? widget->objectName()
                                                      : widget->windowTitle());
    shown.sort();
    return shown;
}

// The session's keyboard tap, its events handed over `delayMs` late and in
// order, as a listener thread would hand them over on a busy machine.
class LateTap final : public platform::KeyboardTap {
public:
    LateTap(std::unique_ptr<platform::KeyboardTap> tap, const int& delayMs)
        : m_tap(std::move(tap)), m_delayMs(delayMs) {
        m_clock.start();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &LateTap::handOver);
        connect(m_tap.get(), &platform::KeyboardTap::event, this,
                [this](const platform::TapEvent& event) {
                    m_waiting.push_back({m_clock.elapsed() + m_delayMs, event});
                    handOver();
                });
    }
    bool start() override { return m_tap->start(); }
    bool isActive() const override { return m_tap->isActive(); }
    bool isAlive() const override { return m_tap->isAlive(); }
    bool restartIfDead() override { return m_tap->restartIfDead(); }
    void stop() override { m_tap->stop(); }
    std::optional<quint32> serverTime() override { return m_tap->serverTime(); }

private:
    void handOver() {
        while (!m_waiting.empty() && m_waiting.front().first <= m_clock.elapsed()) {
            const platform::TapEvent event = m_waiting.front().second;
            m_waiting.pop_front();
            Q_EMIT KeyboardTap::event(event);
        }
        if (!m_waiting.empty() && !m_timer.isActive())
            m_timer.start(int(std::max<qint64>(0, m_waiting.front().first - m_clock.elapsed())));
    }

    std::unique_ptr<platform::KeyboardTap> m_tap;
    const int& m_delayMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<std::pair<qint64, platform::TapEvent>> m_waiting;
};

} // namespace

class SettingsShortcutsX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    QProcess m_client;
    QByteArray m_clientOutput;
    QRect m_label;

    std::unique_ptr<testsupport::TempHome> m_home;
    RootViewController* m_root = nullptr;
    std::shared_ptr<TextCaptureService> m_capture;
    // What the tap saw, in order; the service handles each event right
    // after this list grows.
    QList<platform::TapEvent> m_tapEvents;
    bool m_tapRefused = false;
    // How late the tap hands its events over.
    int m_tapDelayMs = 0;
    int m_captures = 0;
    QStringList m_translations;

    bool clientIsInFront() { return x11test::isInFront(m_client); }

    // Types F12 (no shortcut, ignored by a recorder) and waits until the
    // tap has handed it over and any action it caused has run.
    void settleTap() {
        const qsizetype seen = m_tapEvents.size();
        xdotool({"key", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(sawMarkerSince(seen), 10000);
        QCoreApplication::processEvents();
    }
    bool sawMarkerSince(qsizetype first) const {
        for (qsizetype i = first; i < m_tapEvents.size(); ++i)
            if (m_tapEvents[i].type == platform::TapEvent::Type::keyDown &&
                m_tapEvents[i].baseKeysym == kMarkerKeysym)
                return true;
        return false;
    }

    // The client in front with its line selected, so a copy gives its text.
    // The desktop's highlighted text is another program's (this one's), so
    // the text can only come through the copy keystroke and the clipboard.
    void focusClientWithSelection() {
        x11test::bringToFront(m_client, QStringLiteral("selection client"));
        m_clientOutput.clear();
        m_client.write("select\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        QGuiApplication::clipboard()->setText(QStringLiteral("highlighted elsewhere"),
                                              QClipboard::Selection);
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsSelection());
        platform::Pasteboard::general().setString(QStringLiteral("older clipboard"));
    }

    QWidget* settingsWindow() const { return settingsWindowOf(m_root); }
    SettingsController* settings() const { return settingsControllerOf(m_root); }

    // Opens the settings window on its shortcuts page, active.
    KeyboardShortcutsSectionController* openShortcutsPage() {
        m_root->openSettings(SettingsSection::keyboardShortcuts);
        QWidget* window = settingsWindow();
        if (!window || !settings())
            return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        return qobject_cast<KeyboardShortcutsSectionController*>(
            settings()->currentSectionController());
    }

    void closeSettingsWindow() {
        QPointer<QWidget> window = settingsWindow();
        QVERIFY(window);
        window->close();
        QTRY_VERIFY(!window);
    }

private Q_SLOTS:
    void initTestCase() {
        x11test::startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;
        // Held keys do not repeat on this server: rows hold their shortcut
        // down while it fires.
        platform::x11::Connection* x = platform::x11::Connection::shared();
        const quint32 repeatOff = XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(x->raw(), XCB_KB_AUTO_REPEAT_MODE, &repeatOff);
        x->flush();

        x11test::startSelectionClient(m_client, m_clientOutput, m_label);
        if (QTest::currentTestFailed())
            return;
    }

    void cleanupTestCase() {
        x11test::end(m_client);
        x11test::end(m_windowManager);
    }

    // The main window with its global shortcuts on; the capture service's
    // two actions are counted here instead of running.
    void init() {
        m_home = std::make_unique<testsupport::TempHome>();
        m_tapEvents.clear();
        m_captures = 0;
        m_translations.clear();
        auto factories = testsupport::localOnlyFactories();
        factories.apiCache = [] { return nullptr; };
        factories.textCapture = [this] {
            auto service = std::make_shared<TextCaptureServiceImpl>(
                testsupport::registryCaptureDependencies());
            service->setKeyboardTapFactory([this]() -> std::unique_ptr<platform::KeyboardTap> {
                if (m_tapRefused)
                    return std::make_unique<platform::NullKeyboardTap>();
                auto tap = std::make_unique<LateTap>(platform::makeKeyboardTap(), m_tapDelayMs);
                connect(tap.get(), &platform::KeyboardTap::event, this,
                        [this](const platform::TapEvent& event) { m_tapEvents << event; });
                return tap;
            });
            return service;
        };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        m_capture = quorl::service::textCaptureService();
        QVERIFY(m_capture);

        m_root = new RootViewController;
        m_root->view()->resize(1080, 740);
        m_root->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root->view()));
        QVERIFY(m_root->hotkeyController());
        m_capture->setCaptureScreenHandler([this] { ++m_captures; });
        m_capture->setHotkeyHandler(
            [this](const QString& text, QPoint) { m_translations << text; });
    }

    void cleanup() {
        x11test::releaseHeldKeys();
        delete m_root;
        m_root = nullptr;
        testsupport::deleteTopLevelWindows();
        m_capture.reset();
        quorl::registry::resetRegistry();
        m_home.reset();
        m_tapRefused = false;
        m_tapDelayMs = 0;
    }

    // What the recorder stores is what the tap's detector matches: each
    // combination recorded in the settings window fires its action once
    // pressed in another program, and nothing while it is being recorded.
    void recordedShortcutFiresThroughTheTap_data() {
        QTest::addColumn<bool>("translateRow");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("stored");
        // How the shortcut is pressed in the client and held down while it
        // fires, and let go (translate rows).
        QTest::addColumn<QStringList>("pressAndHold");
        QTest::addColumn<QStringList>("letGo");
        const QStringList key{"key", "--delay", "40"};
        const QStringList none;
        QTest::newRow("capture Control+Alt+T")
            << false << (key + QStringList{"ctrl+alt+t"}) << QString::fromUtf8("⌃⌥T") << none << none;
        QTest::newRow("capture Control+F5")
            << false << (key + QStringList{"ctrl+F5"}) << QString::fromUtf8("⌃F5") << none << none;
        QTest::newRow("capture Control+Shift+Space")
            << false << (key + QStringList{"ctrl+shift+space"}) << QString::fromUtf8("⌃⇧Space")
            << none << none;
        QTest::newRow("capture Alt+Return")
            << false << (key + QStringList{"alt+Return"}) << QString::fromUtf8("⌥↩") << none << none;
        QTest::newRow("capture Control+keypad Enter")
            << false << (key + QStringList{"ctrl+KP_Enter"}) << QString::fromUtf8("⌃↩") << none
            << none;
        QTest::newRow("capture Control+Shift+Up")
            << false << (key + QStringList{"ctrl+shift+Up"}) << QString::fromUtf8("⌃⇧↑") << none
            << none;
        QTest::newRow("capture Control+Shift+1")
            << false << (key + QStringList{"ctrl+shift+1"}) << QString::fromUtf8("⌃⇧!") << none
            << none;
        QTest::newRow("translate Control+Alt+T")
            << true << (key + QStringList{"ctrl+alt+t"}) << QString::fromUtf8("⌃⌥T")
            << QStringList{"keydown", "ctrl+alt+t"} << QStringList{"keyup", "ctrl+alt+t"};
        QTest::newRow("translate Alt twice")
            << true << QStringList{"key", "--delay", "120", "Alt_L", "Alt_L"}
            << QString::fromUtf8("⌥⌥")
            << QStringList{"key", "Alt_L", "sleep", "0.12", "keydown", "Alt_L"}
            << QStringList{"keyup", "Alt_L"};
    }
    void recordedShortcutFiresThroughTheTap() {
        QFETCH(bool, translateRow);
        QFETCH(QStringList, keys);
        QFETCH(QString, stored);
        QFETCH(QStringList, pressAndHold);
        QFETCH(QStringList, letGo);
        const auto state = quorl::app::appState();
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);
        ShortcutRecorderView* recorder =
            translateRow ? page->translateRecorder() : page->captureRecorder();

        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QVERIFY(m_capture->isHotkeySuspended());
        xdotool(keys);
        // The shortcuts come back once every recorded key is let go.
        QTRY_VERIFY(!recorder->isRecording() && !m_capture->isHotkeySuspended());
        QCOMPARE(translateRow ? state->translateSelectedTextShortcut()
                              : state->captureTextOnScreenShortcut(),
                 stored);
        QVERIFY(!page->alert());
        // The keys that made the recording fired nothing.
        settleTap();
        QCOMPARE(m_captures, 0);
        QCOMPARE(m_translations, QStringList());

        closeSettingsWindow();
        focusClientWithSelection();
        if (translateRow) {
            // The shortcut's keys are still down as the copy keystroke goes
            // out; the client must see Control+C alone, and copy.
            xdotool(pressAndHold);
            QTRY_COMPARE_WITH_TIMEOUT(m_translations, QStringList{"Guten Morgen"}, 10000);
            QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("Guten Morgen"));
            xdotool(letGo);
            settleTap();
            QCOMPARE(m_captures, 0);
        } else {
            xdotool(keys);
            QTRY_COMPARE_WITH_TIMEOUT(m_captures, 1, 10000);
            settleTap();
            QCOMPARE(m_captures, 1);
            QCOMPARE(m_translations, QStringList());
        }
    }

    // The capture shortcut pressed in the settings window right after it was
    // recorded there: the keys reach both the keyboard tap and the focused
    // window. One capture runs (the recording's own keys start none, a held
    // shortcut repeating starts no second one), and however it ends the
    // windows that were on screen come back as they were: a minimised main
    // window stays minimised, and no overlay is left behind.
    void captureFromTheSettingsWindowBringsBackItsWindows_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("mainMinimised");
        QTest::addColumn<bool>("held");
        QTest::newRow("Escape") << QStringLiteral("escape") << false << false;
        QTest::newRow("right button") << QStringLiteral("right") << false << false;
        QTest::newRow("selection") << QStringLiteral("selection") << false << false;
        QTest::newRow("held down, Escape") << QStringLiteral("escape") << false << true;
        QTest::newRow("Escape, main window minimised") << QStringLiteral("escape") << true << false;
        QTest::newRow("selection, main window minimised")
            << QStringLiteral("selection") << true << false;
    }
    void captureFromTheSettingsWindowBringsBackItsWindows() {
        QFETCH(QString, outcome);
        QFETCH(bool, mainMinimised);
        QFETCH(bool, held);
        QWidget* main = m_root->view()->window();
        HotkeyController* hotkeys = m_root->hotkeyController();
        int mostOverlays = 0;
        m_capture->setCaptureScreenHandler([this, hotkeys] {
            ++m_captures;
            hotkeys->handleCaptureHotkey();
        });
        if (mainMinimised) {
            main->showMinimized();
            QTRY_COMPARE_WITH_TIMEOUT(wmState(main), 3u, 10000);
        }
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);
        QWidget* settings = settingsWindow();
        QTest::mouseClick(page->captureRecorder(), Qt::LeftButton);
        xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        QTRY_VERIFY(!page->captureRecorder()->isRecording());
        QCOMPARE(quorl::app::appState()->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
        QVERIFY(settings->isActiveWindow());
        const QStringList before = shownWindows();
        QCOMPARE(wmState(main), mainMinimised ? 3u : 1u);
        QCOMPARE(wmState(settings), 1u);

        platform::x11::Connection* x = platform::x11::Connection::shared();
        const auto setRepeat = [x](quint32 mode) {
            xcb_change_keyboard_control(x->raw(), XCB_KB_AUTO_REPEAT_MODE, &mode);
            x->flush();
        };
        const auto repeatOff = qScopeGuard([&] { setRepeat(XCB_AUTO_REPEAT_MODE_OFF); });
        if (held) {
            // Long enough for the letter to repeat.
            setRepeat(XCB_AUTO_REPEAT_MODE_ON);
            xdotool({"keydown", "--delay", "40", "ctrl+alt+t", "sleep", "1.5", "keyup", "t"});
            xdotool({"keyup", "ctrl+alt"});
        } else {
            xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        }
        const auto overlays = [&] {
            int count = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("screenRegionOverlay"))
                    ++count;
            mostOverlays = std::max(mostOverlays, count);
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            overlays() && visibleOverlay() && visibleOverlay()->isActiveWindow(), 10000);
        QVERIFY(!settings->isVisible());
        if (outcome == QLatin1String("escape")) {
            xdotool({"key", "Escape"});
        } else if (outcome == QLatin1String("right")) {
            xdotool({"mousemove", "200", "200", "click", "3"});
        } else {
            xdotool({"mousemove", "40", "600", "mousedown", "1"});
            xdotool({"mousemove", "140", "660", "mouseup", "1"});
        }
        QTRY_VERIFY_WITH_TIMEOUT(overlays() == 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(wmState(settings), 1u, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(wmState(main), mainMinimised ? 3u : 1u, 10000);
        // A second capture would show its overlay by now: the tap has handed
        // over every key, and the overlay comes 0.2 s after the request.
        settleTap();
        QVERIFY(!QTest::qWaitFor([&] { return overlays() > 0; }, 500));
        QCOMPARE(mostOverlays, 1);
        QCOMPARE(shownWindows(), before);
        QCOMPARE(wmState(settings), 1u);
        QCOMPARE(wmState(main), mainMinimised ? 3u : 1u);
        QCOMPARE(main->isMinimized(), mainMinimised);
        if (held)
            QVERIFY(m_captures >= 1);
        else
            QCOMPARE(m_captures, 1);
    }

    // Ctrl+Alt+T recorded on the capture row as a program sends it (every
    // key down and up within milliseconds) or held until the letter
    // repeats: the keys the recorder takes start no capture, however late
    // the keyboard tap, on its own connection and thread, hands them over
    // (here 50 ms after they come). The next press of the new shortcut
    // starts exactly one.
    void recordingTheCaptureShortcutNeverFiresIt_data() {
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("held");
        QTest::newRow("at xdotool speed") << 20 << false;
        QTest::newRow("held until it repeats") << 2 << true;
    }
    void recordingTheCaptureShortcutNeverFiresIt() {
        QFETCH(int, runs);
        QFETCH(bool, held);
        const auto state = quorl::app::appState();
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);
        ShortcutRecorderView* recorder = page->captureRecorder();
        platform::x11::Connection* x = platform::x11::Connection::shared();
        const auto setRepeat = [x](quint32 mode) {
            xcb_change_keyboard_control(x->raw(), XCB_KB_AUTO_REPEAT_MODE, &mode);
            x->flush();
        };
        const auto repeatOff = qScopeGuard([&] { setRepeat(XCB_AUTO_REPEAT_MODE_OFF); });
        if (held)
            setRepeat(XCB_AUTO_REPEAT_MODE_ON);
        m_tapDelayMs = 50;

        int fired = 0;
        for (int run = 0; run < runs; ++run) {
            state->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌃⌘2"));
            QTest::mouseClick(recorder, Qt::LeftButton);
            QVERIFY(recorder->isRecording());
            // This program keeps handling events while the keys go by, as
            // the application does while the user types.
            QProcess keys;
            keys.start(QStringLiteral("xdotool"),
                       held ? QStringList{"keydown", "ctrl+alt+t", "sleep", "1", "keyup",
                                          "ctrl+alt+t"}
                            : QStringList{"key", "ctrl+alt+t"});
            QTRY_COMPARE_WITH_TIMEOUT(keys.state(), QProcess::NotRunning, 10000);
            QCOMPARE(keys.exitCode(), 0);
            QTRY_VERIFY(!recorder->isRecording() && !m_capture->isHotkeySuspended());
            QCOMPARE(state->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
            settleTap();
            fired += m_captures ? 1 : 0;
            m_captures = 0;
        }
        QVERIFY2(fired == 0, qPrintable(QStringLiteral("%1 of %2 recordings started a capture")
                                            .arg(fired)
                                            .arg(runs)));
        QCOMPARE(recorder->label()->text(), QStringLiteral("Ctrl+Alt+T"));

        xdotool({"key", "ctrl+alt+t"});
        QTRY_COMPARE_WITH_TIMEOUT(m_captures, 1, 10000);
        settleTap();
        QCOMPARE(m_captures, 1);
    }

    // While a recorder records, the stored shortcuts do nothing; closing
    // the window or moving to another page in the middle of a recording
    // turns them back on.
    void endingARecordingAnywayLiftsTheSuspension_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("window closed") << true;
        QTest::newRow("other page") << false;
    }
    void endingARecordingAnywayLiftsTheSuspension() {
        QFETCH(bool, closeWindow);
        quorl::app::appState()->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌃⌥T"));
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);
        // The capture row records no double press: Control twice (the
        // translate shortcut) is ignored by it, and the tap must ignore it
        // too.
        QTest::mouseClick(page->captureRecorder(), Qt::LeftButton);
        QVERIFY(page->captureRecorder()->isRecording());
        xdotool({"key", "--delay", "120", "Control_L", "Control_L"});
        settleTap();
        QVERIFY(page->captureRecorder()->isRecording());
        QVERIFY(m_capture->isHotkeySuspended());
        QCOMPARE(m_captures, 0);
        QCOMPARE(m_translations, QStringList());

        if (closeWindow) {
            closeSettingsWindow();
        } else {
            const QPointer<KeyboardShortcutsSectionController> old(page);
            settings()->selectSection(int(SettingsSection::general));
            QTRY_VERIFY(!old);
        }
        QVERIFY(!m_capture->isHotkeySuspended());
        if (!closeWindow)
            closeSettingsWindow();

        focusClientWithSelection();
        xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        QTRY_COMPARE_WITH_TIMEOUT(m_captures, 1, 10000);
        xdotool({"key", "--delay", "120", "Control_L", "Control_L"});
        QTRY_COMPARE_WITH_TIMEOUT(m_translations, QStringList{"Guten Morgen"}, 10000);
    }

    // A shortcut the other row holds, recorded or reset into place, brings
    // the alert and leaves both stored shortcuts as they were.
    void conflictsShowTheAlertAndChangeNothing() {
        const auto state = quorl::app::appState();
        state->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌃⌥T"));
        state->setTranslateSelectedTextShortcut(QString::fromUtf8("⌃⌘2"));
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);

        QTest::mouseClick(page->translateRecorder(), Qt::LeftButton);
        xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        QTRY_VERIFY(page->alert() && page->alert()->isVisible());
        QCOMPARE(state->translateSelectedTextShortcut(), QString::fromUtf8("⌃⌘2"));
        QCOMPARE(state->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
        QCOMPARE(page->translateRecorder()->shortcut(), QString::fromUtf8("⌃⌘2"));
        QVERIFY(!page->translateRecorder()->isRecording());
        QTRY_VERIFY(!m_capture->isHotkeySuspended());
        page->alert()->accept();
        QTRY_VERIFY(!page->alert());

        // The capture row's reset would write what the translate row holds.
        const auto resetButtons = page->view()->findChildren<QAbstractButton*>("resetShortcut");
        QCOMPARE(resetButtons.size(), 2);
        QTest::mouseClick(resetButtons.last(), Qt::LeftButton);
        QTRY_VERIFY(page->alert() && page->alert()->isVisible());
        QCOMPARE(state->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
        QCOMPARE(page->captureRecorder()->shortcut(), QString::fromUtf8("⌃⌥T"));
        page->alert()->accept();

        // Both shortcuts still work as stored.
        closeSettingsWindow();
        focusClientWithSelection();
        xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        QTRY_COMPARE_WITH_TIMEOUT(m_captures, 1, 10000);
    }

    // The keyboard access hint shows while the tap cannot listen, and its
    // link retries: once the tap runs, the hint goes and the shortcuts work.
    void accessHintFollowsTheTap() {
        cleanup();
        m_tapRefused = true;
        init();
        QVERIFY(!m_capture->isEventTapActive());
        quorl::app::appState()->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌃⌥T"));
        KeyboardShortcutsSectionController* page = openShortcutsPage();
        QVERIFY(page);
        QVERIFY(page->permissionHint()->isVisible());
        auto* link = page->permissionHint()->findChild<QAbstractButton*>("permissionLink");
        QVERIFY(link);
        // The link reads after a live switch to dark.
        platform::Appearance::instance().force(platform::Appearance::Scheme::Dark);
        QCoreApplication::processEvents();
        {
            QWidget* window = link->window();
            const QImage image = window->grab().toImage();
            const QRect area(link->mapTo(window, QPoint(0, 0)), link->size());
            const double ratio =
                testsupport::inkContrast(image, area, testsupport::dominantColour(image, area));
            platform::Appearance::instance().force(platform::Appearance::Scheme::Light);
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }

        // Still refused: the hint stays.
        QTest::mouseClick(link, Qt::LeftButton);
        QVERIFY(!m_capture->isEventTapActive());
        QVERIFY(page->permissionHint()->isVisible());

        m_tapRefused = false;
        QTest::mouseClick(link, Qt::LeftButton);
        QVERIFY(m_capture->isEventTapActive());
        QVERIFY(!page->permissionHint()->isVisible());
        // A page opened afresh shows no hint either.
        settings()->selectSection(int(SettingsSection::general));
        settings()->selectSection(int(SettingsSection::keyboardShortcuts));
        page = qobject_cast<KeyboardShortcutsSectionController*>(
            settings()->currentSectionController());
        QVERIFY(page);
        QVERIFY(!page->permissionHint()->isVisible());

        closeSettingsWindow();
        focusClientWithSelection();
        xdotool({"key", "--delay", "40", "ctrl+alt+t"});
        QTRY_COMPARE_WITH_TIMEOUT(m_captures, 1, 10000);
    }
};

QUORINDEL_TEST(SettingsShortcutsX11Test)
#include "tst_SettingsShortcutsX11.moc"
