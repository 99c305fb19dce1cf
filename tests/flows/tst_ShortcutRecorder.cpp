/*
 * Drives the keyboard shortcuts page of the settings window with synthetic Qt key and mouse
 * events. Each test checks what a recorder row shows, what the shared app state stores, and
 * whether the fake capture service is suspended while a row records. Every test gets a fresh
 * fixture from init and opens the page through openSection. openSection points the recorders'
 * uptime at the test's own clock, so double-press timing depends on numbers the test sets rather
 * than on real time. Further tests cover key naming, conflict alerts and resets, the Wayland
 * notices and the permission hints that follow the capture service's flags.
 */
#include "SettingsFixture.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "support/Environment.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTest>

using settingsfakes::Fixture;

namespace {

// Stored shortcuts are modifier glyphs followed by a key name: Ctrl Ctrl is the translate row's
// starting and reset value, Ctrl+Cmd+2 is the value the capture row is reset to, and
// Ctrl+Alt+Cmd+2 is the capture row's starting value.
const QString kCtrlCtrl = QString::fromUtf8("⌃⌃");
const QString kCtrlCmd2 = QString::fromUtf8("⌃⌘2");
const QString kCtrlAltCmd2 = QString::fromUtf8("⌃⌥⌘2");

} // namespace

class ShortcutRecorderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> fixture;
    // Kept as a member so the window outlives openSection; calling openSection again replaces the
    // previous controller and its window.
    std::unique_ptr<SettingsController> settings;
    // Seconds handed to the recorders as uptime; only the gaps between readings matter, so tests
    // move it by hand.
    double clock = 100;

    std::shared_ptr<AppState> state() const { return quorl::app::appState(); }

    // Builds a new controller, then shows and activates its window so key events reach it, and
    // switches to the shortcuts section. The uptime lambdas capture this, so each recorder reads
    // clock as it stands at every event, not as it was when the section opened.
    KeyboardShortcutsSectionController* openSection() {
        settings = std::make_unique<SettingsController>(testsupport::screenServices());
        settings->view()->show();
        settings->view()->activateWindow();
        settings->selectSection(int(SettingsSection::keyboardShortcuts));
        auto* section =
            qobject_cast<KeyboardShortcutsSectionController*>(settings->currentSectionController());
        for (ShortcutRecorderView* recorder :
             {section->translateRecorder(), section->captureRecorder()})
            recorder->uptime = [this] { return clock; };
        return section;
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    // A modifier pressed and released alone, `after` seconds on.
    void tapModifier(QWidget* target, Qt::Key key, double after) {
        // The clock moves before the press, so both events of the tap see the new reading and
        // `after` is the gap from the previous tap.
        clock += after;
        QTest::keyPress(target, key);
        QTest::keyRelease(target, key);
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<Fixture>();
        // Reset here because a test may set clock to 0; without this the value would carry into
        // the next test.
        clock = 100;
    }
    void cleanup() {
        // Torn down in the reverse order of creation: the controller was built after the fixture,
        // so it goes first.
        settings.reset();
        fixture.reset();
    }

    void recordsACombinationAndStoresIt() {
        KeyboardShortcutsSectionController* section = openSection();
        ShortcutRecorderView* capture = section->captureRecorder();
        // The label spells the stored glyphs out as Ctrl, Alt and Super joined by plus signs.
        QCOMPARE(capture->shortcut(), kCtrlAltCmd2);
        QCOMPARE(capture->label()->text(), QString("Ctrl+Alt+Super+2"));

        click(capture);
        QVERIFY(capture->isRecording());
        // Recording suspends the capture service; each way of ending a recording below is checked
        // to lift the suspension again.
        QVERIFY(fixture->capture->suspended);
        QCOMPARE(capture->label()->text(), QString("Press the new shortcut"));

        // A key without a modifier is swallowed and changes nothing.
        QTest::keyClick(capture, Qt::Key_A);
        QVERIFY(capture->isRecording());
        QCOMPARE(state()->captureTextOnScreenShortcut(), kCtrlAltCmd2);

        // Ctrl+Alt+T is stored at once in glyph form and ends the recording; the label gets the
        // spelled-out form.
        QTest::keyClick(capture, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(state()->captureTextOnScreenShortcut(), QString::fromUtf8("⌃⌥T"));
        QVERIFY(!capture->isRecording());
        QVERIFY(!fixture->capture->suspended);
        QCOMPARE(capture->label()->text(), QString("Ctrl+Alt+T"));
    }

    // An application-wide Ctrl+Q action on the settings window must not trigger while the
    // translate row records those keys; the keys become the row's shortcut instead.
    void applicationShortcutsDoNotFireWhileRecording() {
        KeyboardShortcutsSectionController* section = openSection();
        QAction quit;
        quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit.setShortcutContext(Qt::ApplicationShortcut);
        settings->view()->addAction(&quit);
        int fired = 0;
        connect(&quit, &QAction::triggered, this, [&fired] { ++fired; });

        click(section->translateRecorder());
        QTest::keyClick(section->translateRecorder(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(fired, 0);
        QCOMPARE(state()->translateSelectedTextShortcut(), QString::fromUtf8("⌃Q"));
    }

    // Each row builds a key press with Ctrl held, the key code and the text that key would carry.
    // Letter rows expect the text in upper case, so t gives T and ß gives the two letters SS.
    // Insert and a bare Control key expect an empty name.
    void keyNames_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << int(Qt::Key_Space) << " " << "Space";
        QTest::newRow("return") << int(Qt::Key_Return) << "\r" << QString::fromUtf8("↩");
        QTest::newRow("tab") << int(Qt::Key_Tab) << "\t" << QString::fromUtf8("⇥");
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "" << QString::fromUtf8("⌫");
        QTest::newRow("delete") << int(Qt::Key_Delete) << "" << QString::fromUtf8("⌦");
        QTest::newRow("left") << int(Qt::Key_Left) << "" << QString::fromUtf8("←");
        QTest::newRow("page up") << int(Qt::Key_PageUp) << "" << "PgUp";
        QTest::newRow("f1") << int(Qt::Key_F1) << "" << "F1";
        QTest::newRow("f12") << int(Qt::Key_F12) << "" << "F12";
        QTest::newRow("digit") << int(Qt::Key_2) << "2" << "2";
        QTest::newRow("shifted digit") << int(Qt::Key_At) << "@" << "@";
        QTest::newRow("letter") << int(Qt::Key_T) << "t" << "T";
        QTest::newRow("sharp s") << int(Qt::Key_ssharp) << QString::fromUtf8("ß") << "SS";
        QTest::newRow("insert") << int(Qt::Key_Insert) << "" << "";
        QTest::newRow("modifier") << int(Qt::Key_Control) << "" << "";
    }
    void keyNames() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, name);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, text);
        QCOMPARE(ShortcutRecorderView::keyName(event), name);
    }

    void escapeRestoresAndEndsTheSuspension() {
        KeyboardShortcutsSectionController* section = openSection();
        ShortcutRecorderView* translate = section->translateRecorder();
        click(translate);
        // Escape ends recording even with Ctrl held. The stored shortcut stays as it was and the
        // label returns to its double-press wording.
        QTest::keyClick(translate, Qt::Key_Escape, Qt::ControlModifier);
        QVERIFY(!translate->isRecording());
        QVERIFY(!fixture->capture->suspended);
        QCOMPARE(translate->shortcut(), kCtrlCtrl);
        QCOMPARE(translate->label()->text(), QString("Ctrl Ctrl (double press)"));
    }

    void doublePressOfOneModifier() {
        KeyboardShortcutsSectionController* section = openSection();
        ShortcutRecorderView* translate = section->translateRecorder();
        // Set to a non-double-press value first, so the later comparison shows that the double
        // press was what got stored.
        state()->setTranslateSelectedTextShortcut(QString::fromUtf8("⌥T"));
        click(translate);
        // Too slow: the second release starts a new first press. The clock
        // reads 0 and then exactly 0.4, the window itself.
        clock = 0;
        tapModifier(translate, Qt::Key_Alt, 0);
        tapModifier(translate, Qt::Key_Alt, 0.4);
        QVERIFY(translate->isRecording());
        // The previous tap counted as a new first tap, so this one, 0.3 later and inside the
        // window, pairs with it and stores the Alt double press.
        tapModifier(translate, Qt::Key_Alt, 0.3);
        QCOMPARE(state()->translateSelectedTextShortcut(), QString::fromUtf8("⌥⌥"));
        QVERIFY(!fixture->capture->suspended);

        // The capture row takes no double press.
        ShortcutRecorderView* capture = section->captureRecorder();
        click(capture);
        tapModifier(capture, Qt::Key_Shift, 0);
        tapModifier(capture, Qt::Key_Shift, 0.1);
        QVERIFY(capture->isRecording());
        // Two Shift taps 0.1 apart leave the capture row recording, and its stored value is
        // untouched.
        QCOMPARE(state()->captureTextOnScreenShortcut(), kCtrlAltCmd2);
    }

    void doublePressOfSeveralModifiersIsRefused() {
        KeyboardShortcutsSectionController* section = openSection();
        ShortcutRecorderView* translate = section->translateRecorder();
        click(translate);
        // Each round presses Ctrl, then Alt with Ctrl already reported as held; two such rounds
        // 0.1 apart make a double press of more than one modifier. That press is refused with an
        // alert, Ctrl Ctrl is kept, and recording ends.
        for (int round = 0; round < 2; ++round) {
            clock += 0.1;
            QTest::keyPress(translate, Qt::Key_Control);
            QTest::keyPress(translate, Qt::Key_Alt, Qt::ControlModifier);
            QCOMPARE(translate->label()->text(), QString("Ctrl+Alt"));
            // One release that leaves no modifier held: both went together.
            QTest::keyRelease(translate, Qt::Key_Control, Qt::ControlModifier);
        }
        QCOMPARE(state()->translateSelectedTextShortcut(), kCtrlCtrl);
        QVERIFY(section->alert());
        QCOMPARE(section->alert()->text(), QString("Shortcut not available"));
        QVERIFY(!translate->isRecording());
        QVERIFY(!fixture->capture->suspended);
    }

    void conflictsAreRefusedFromRecordingsAndResets() {
        KeyboardShortcutsSectionController* section = openSection();
        ShortcutRecorderView* translate = section->translateRecorder();
        click(translate);
        // Ctrl+Alt+Meta+2 is the capture row's current value, so recording it on the translate row
        // raises a conflict alert. The state and the row both keep Ctrl Ctrl, and recording still
        // ends.
        QTest::keyClick(translate, Qt::Key_2,
                        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QVERIFY(section->alert());
        QCOMPARE(section->alert()->text(), QString("Shortcut conflict"));
        QCOMPARE(state()->translateSelectedTextShortcut(), kCtrlCtrl);
        QCOMPARE(translate->shortcut(), kCtrlCtrl);
        QVERIFY(!translate->isRecording());
        QVERIFY(!fixture->capture->suspended);
        section->alert()->close();
        // QTRY waits until the controller no longer holds the alert after it is closed.
        QTRY_VERIFY(!section->alert());

        // The row's own shortcut again is stored again, without an alert.
        int changes = 0;
        // Counts only shortcutChanged events: storing the row's own value again must still emit
        // one and must not count as a conflict with itself.
        state()->subscribe([&changes](AppStateEvent event) {
            changes += event == AppStateEvent::shortcutChanged ? 1 : 0;
        });
        section->handleTranslateShortcutChange(kCtrlCtrl);
        QCOMPARE(changes, 1);
        QVERIFY(!section->alert());

        // A reset that would make both rows equal changes nothing.
        state()->setTranslateSelectedTextShortcut(kCtrlCmd2);
        section->resetCaptureShortcut();
        QVERIFY(section->alert());
        QCOMPARE(state()->captureTextOnScreenShortcut(), kCtrlAltCmd2);
        QCOMPARE(section->captureRecorder()->shortcut(), kCtrlAltCmd2);

        // Reset all never conflicts.
        section->resetAllPressed();
        QCOMPARE(state()->translateSelectedTextShortcut(), kCtrlCtrl);
        QCOMPARE(state()->captureTextOnScreenShortcut(), kCtrlCmd2);
        QCOMPARE(section->captureRecorder()->shortcut(), kCtrlCmd2);
    }

    void clickElsewhereEndsRecordingAndDestructionLiftsTheSuspension() {
        KeyboardShortcutsSectionController* section = openSection();
        click(section->translateRecorder());
        // Clicking the second row moves recording to it; the first stops and the suspension stays
        // in force.
        click(section->captureRecorder());
        QVERIFY(!section->translateRecorder()->isRecording());
        QVERIFY(section->captureRecorder()->isRecording());
        QVERIFY(fixture->capture->suspended);
        // Clicking it again ends it, shortcut unchanged.
        click(section->captureRecorder());
        QVERIFY(!section->captureRecorder()->isRecording());
        QVERIFY(!fixture->capture->suspended);

        click(section->captureRecorder());
        QVERIFY(fixture->capture->suspended);
        // Another section replaces this one while it records.
        settings->selectSection(int(SettingsSection::general));
        // QTRY waits for the suspension to lift after the recording page is replaced.
        QTRY_VERIFY(!fixture->capture->suspended);
    }

    void waylandSessionIsToldWhatWorks() {
        QString noticeText;
        bool x11Notice = false;
        {
            // The session type is read from the environment when a page is built; the scoped
            // object restores the variable when the block ends.
            testsupport::ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
            KeyboardShortcutsSectionController* wayland = openSection();
            auto* notice = wayland->view()->findChild<QLabel*>(QStringLiteral("waylandNotice"));
            noticeText = notice ? notice->text() : QString();
            // Switched inside the same scope, so the restore at the block's end also covers this
            // change.
            testsupport::setEnvironment("XDG_SESSION_TYPE", "x11");
            KeyboardShortcutsSectionController* x11 = openSection();
            x11Notice = x11->view()->findChild<QLabel*>(QStringLiteral("waylandNotice"));
        }
        QVERIFY(noticeText.contains(QStringLiteral("XWayland")));
        // The absence of the notice under x11 is asserted only when WAYLAND_DISPLAY is unset in
        // the test's own environment.
        if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            QVERIFY(!x11Notice);
    }

    // A Wayland session without X11 for the application: the page says
    // plainly that the global shortcuts and screen capture are not there,
    // not that they work with XWayland programs.
    void waylandWithoutX11SaysTheyAreUnavailable() {
        // No keyboard access and no screen capture, as in such a session:
        // neither hint offers to check an access that cannot be given.
        fixture->capture->tapActive = false;
        // Both flags are off, so the hints stay hidden only because the session check wins, not
        // because access is already granted.
        fixture->capture->screenGranted = false;
        QString text;
        bool accessHint = false;
        bool screenHint = false;
        {
            const testsupport::WaylandWithoutX11 wayland;
            // Text and visibility are read inside the block, while the Wayland-without-X11
            // environment is still in force.
            KeyboardShortcutsSectionController* page = openSection();
            auto* notice = page->view()->findChild<QLabel*>(QStringLiteral("waylandNotice"));
            text = notice ? notice->text() : QString();
            accessHint = page->permissionHint()->isVisibleTo(settings->view());
            screenHint = page->screenRecordingHint()->isVisibleTo(settings->view());
        }
        QVERIFY(text.contains(QStringLiteral("Global shortcuts and screen capture are not "
                                             "available in this session")));
        QVERIFY(!text.contains(QStringLiteral("work only with programs")));
        QVERIFY(!accessHint);
        QVERIFY(!screenHint);
    }

    // A missing keyboard permission shows only the access hint, even when screen capture is
    // missing too. The screen hint appears only when keyboard access is granted and screen capture
    // is not.
    void permissionHintsFollowTheCaptureService_data() {
        QTest::addColumn<bool>("tap");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("accessHint");
        QTest::addColumn<bool>("screenHint");
        QTest::newRow("both granted") << true << true << false << false;
        QTest::newRow("screen missing") << true << false << false << true;
        QTest::newRow("keyboard missing") << false << true << true << false;
        QTest::newRow("both missing") << false << false << true << false;
    }
    void permissionHintsFollowTheCaptureService() {
        QFETCH(bool, tap);
        QFETCH(bool, screen);
        QFETCH(bool, accessHint);
        QFETCH(bool, screenHint);
        fixture->capture->tapActive = tap;
        fixture->capture->screenGranted = screen;
        KeyboardShortcutsSectionController* section = openSection();
        QCOMPARE(section->permissionHint()->isVisibleTo(settings->view()), accessHint);
        QCOMPARE(section->screenRecordingHint()->isVisibleTo(settings->view()), screenHint);
        // Opening the page makes the capture service check its permissions at least once.
        QVERIFY(fixture->capture->retries >= 1);

        // The separator after a shown hint sits 24 pixels below it.
        settings->view()->layout()->activate();
        QWidget* document = section->firstSeparator()->parentWidget()->parentWidget();
        document->layout()->activate();
        const auto top = [document](QWidget* w) { return w->mapTo(document, QPoint()).y(); };
        const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
        // The spacing is checked only in rows where the access hint shows.
        if (accessHint)
            QCOMPARE(top(section->firstSeparator()), bottom(section->permissionHint()) + 24);

        // The link asks the capture service and looks again.
        fixture->capture->tapActive = true;
        section->openSystemSettings();
        QCOMPARE(fixture->capture->requests, QStringList{"accessibility"});
        QVERIFY(!section->permissionHint()->isVisibleTo(settings->view()));
    }
};

QUORINDEL_TEST(ShortcutRecorderTest)
#include "tst_ShortcutRecorder.moc"
