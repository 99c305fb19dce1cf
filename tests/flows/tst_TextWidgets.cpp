/*
 * Qt Test suite for two text-screen widgets: the input placeholder that shows the stored
 * translate-selected-text shortcut, and the server dictation popover controller, whose phase
 * drives a status label, an action button, a spinner and its timers. Each test gets a fresh
 * temporary home and a registry reset to local-only factories in init, and cleanup undoes both.
 * Data-driven tests pair a _data method that declares columns and rows with a test method that
 * reads them through QFETCH. The popover tests mostly drive the controller by calling setPhase,
 * countdownTick, dismissError and the press methods directly, and wait on real timers only for the
 * warm-up and the deletion checks.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/LabelColors.h"
#include "flows/translators/text/InputPlaceholderView.h"
#include "flows/translators/text/ServerDictationPopoverController.h"
#include "resources/Localizable.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace {

using Popup = ServerDictationPopoverController;

// Remembers the mouse events it receives.
class PressRecorder : public QWidget {
public:
    // Counts presses so a test can show that a click passed through an overlying widget and
    // reached this one.
    int presses = 0;
    int wheels = 0;

protected:
    // Accepting stops the press here, so it does not also travel on to the parent window.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
    // Wheel events are counted and accepted the same way, so they do not reach the parent either.
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// Expected texts go through the same localization as the widgets, so comparisons hold in whatever
// language the resources resolve to.
QString text(const LocalizedStringResource& resource) {
    return localized(resource);
}

} // namespace

// A Q_OBJECT class declared in a .cpp file, which is why the generated moc file is included at the
// end.
class TextWidgetsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

private Q_SLOTS:
    // Runs before every test function and every data row, so stored settings such as the shortcut
    // and the text size start from their defaults each time.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        quorl::registry::resetRegistry(testsupport::localOnlyFactories());
    }
    // Leftover windows are deleted while the registry still holds its services, then the registry
    // is reset, and the temporary home is removed last.
    void cleanup() {
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }

    // --- Input placeholder ---

    void placeholderShowsTheStoredShortcut_data() {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("suffix");
        // Only a single modifier pressed exactly twice gets the spaced badge and the "press X
        // twice" suffix; mixed modifiers, an added key or a third repeat get a plus-joined badge
        // and the generic faster suffix.
        const QString faster = text(Localizable::toBeFaster());
        QTest::newRow("control twice") << "\u2303\u2303"
                                       << "Ctrl Ctrl"
                                       << "(press Ctrl twice)";
        QTest::newRow("option twice") << "\u2325\u2325"
                                      << "Alt Alt"
                                      << "(press Alt twice)";
        QTest::newRow("shift twice") << "\u21E7\u21E7"
                                     << "Shift Shift"
                                     << "(press Shift twice)";
        QTest::newRow("command twice") << "\u2318\u2318"
                                       << "Super Super"
                                       << "(press Super twice)";
        QTest::newRow("modifiers and key") << "\u2303\u2325t"
                                           << "Ctrl+Alt+T" << faster;
        QTest::newRow("two different modifiers") << "\u2303\u2325"
                                                 << "Ctrl+Alt" << faster;
        QTest::newRow("same modifier three times") << "\u2303\u2303\u2303"
                                                   << "Ctrl" << faster;
        // An empty shortcut still gets the faster suffix, with an empty badge.
        QTest::newRow("empty") << ""
                               << "" << faster;
    }
    void placeholderShowsTheStoredShortcut() {
        QFETCH(QString, shortcut);
        QFETCH(QString, badge);
        QFETCH(QString, suffix);
        // A fresh home means the view first shows the default Ctrl-twice shortcut.
        InputPlaceholderView view(testsupport::screenServices().appState);
        QCOMPARE(view.badgeLabel()->text(), QStringLiteral("Ctrl Ctrl")); // the default
        QCOMPARE(view.suffixLabel()->text(), QStringLiteral("(press Ctrl twice)"));

        quorl::app::appStateWritable()->setTranslateSelectedTextShortcut(shortcut);
        // The view does not follow the app state on its own; the new value appears only after
        // refreshShortcut.
        QCOMPARE(view.badgeLabel()->text(), QStringLiteral("Ctrl Ctrl")); // until refreshed
        view.refreshShortcut();
        QCOMPARE(view.badgeLabel()->text(), badge);
        QCOMPARE(view.suffixLabel()->text(), suffix);
        QCOMPARE(view.titleLabel()->text(), text(Localizable::typeOrPasteText()));
    }

    void emptyBadgeKeepsItsBorderPadding() {
        quorl::app::appStateWritable()->setTranslateSelectedTextShortcut(QString());
        InputPlaceholderView view(testsupport::screenServices().appState);
        view.show();
        QWidget* badge = view.badgeLabel()->parentWidget();
        // The badge's parent frame adds 10 to the width and 4 to the height of the label's hint
        // even when the label is empty, so the border stays visible.
        QCOMPARE(badge->sizeHint(), view.badgeLabel()->sizeHint() + QSize(10, 4));
    }

    // The small text size gives a 16-pixel light title; setTitleFontSize then changes only the
    // title, while the badge stays at 11 and the suffix at 13.
    void titleFollowsTheTextSizeAlone() {
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeCase::small);
        InputPlaceholderView view(testsupport::screenServices().appState);
        // Sizes are logical pixels, like the layout around them.
        QCOMPARE(view.titleLabel()->font().pixelSize(), 16);
        QCOMPARE(view.titleLabel()->font().weight(), QFont::Light);

        view.setTitleFontSize(26);
        QCOMPARE(view.titleLabel()->font().pixelSize(), 26);
        QCOMPARE(view.badgeLabel()->font().pixelSize(), 11);
        QCOMPARE(view.suffixLabel()->font().pixelSize(), 13);
    }

    void placeholderPassesTheMouseThrough() {
        QWidget window;
        window.resize(400, 300);
        auto* below = new PressRecorder;
        below->setParent(&window);
        below->setGeometry(window.rect());
        auto* placeholder = new InputPlaceholderView(testsupport::screenServices().appState, &window);
        placeholder->move(10, 10);
        placeholder->adjustSize();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QPoint overHint = placeholder->geometry().center();
        // childAt skipping the placeholder at its own centre shows it takes no mouse hits, so the
        // click lands on the recorder exactly once.
        QCOMPARE(window.childAt(overHint), below);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, overHint);
        QCOMPARE(below->presses, 1);
    }

    // --- Server dictation popover ---

    void phasesSetTheControls_data() {
        // An index is stored rather than a phase, and the test maps it into its own phases array.
        QTest::addColumn<int>("phaseIndex");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("actionShown");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("action");
        QTest::newRow("ready") << 0 << text(Localizable::awaiting()) << true << false << false
                               << "Record";
        QTest::newRow("recording")
            << 1 << text(Localizable::starting()) << true << true << false << "Pause";
        QTest::newRow("uploading")
            << 2 << text(Localizable::generating()) << false << true << false << "";
        // The error message contains markup that must stay literal, because the status label is
        // plain text; only this row turns the label red.
        QTest::newRow("error") << 3 << "Quota <b>exceeded</b>" << true << false << true << "Record";
    }
    void phasesSetTheControls() {
        QFETCH(int, phaseIndex);
        QFETCH(QString, status);
        QFETCH(bool, actionShown);
        QFETCH(bool, spinning);
        QFETCH(bool, red);
        QFETCH(QString, action);
        // Phase is a variant; Error carries its message, the other alternatives carry nothing.
        const Popup::Phase phases[] = {Popup::Ready{}, Popup::Recording{}, Popup::Uploading{},
                                       Popup::Error{QStringLiteral("Quota <b>exceeded</b>")}};
        Popup popup;
        popup.view()->show();
        popup.setPhase(phases[phaseIndex]);
        QCOMPARE(popup.phase(), phases[phaseIndex]);
        QCOMPARE(popup.statusLabel()->text(), status);
        QCOMPARE(popup.statusLabel()->textFormat(), Qt::PlainText);
        // isVisibleTo is checked against the shown view, so it reflects the button's own
        // visibility inside the popover.
        QCOMPARE(popup.actionButton()->isVisibleTo(popup.view()), actionShown);
        QCOMPARE(popup.actionButton()->accessibleName(), action);
        QCOMPARE(popup.uploadSpinner()->isAnimating(), spinning);
        // The timer label is empty right after every setPhase; it fills only once the countdown
        // starts.
        QCOMPARE(popup.timerLabel()->text(), QString());
        const QColor color = popup.statusLabel()->palette().color(QPalette::WindowText);
        QCOMPARE(color == LabelColors::color(LabelColors::Level::systemRed), red);
        // Only the warm-up runs while recording, only the dismissal after an
        // error.
        QCOMPARE(popup.warmupTimer() != nullptr, phaseIndex == 1);
        QCOMPARE(popup.errorDismissTimer() != nullptr, phaseIndex == 3);
        QVERIFY(!popup.countdownTimer());
    }

    // Recording first starts a 500 ms warm-up; the test waits up to 2000 ms for the listening
    // text, after which a 1-second countdown starts from 30.
    void warmUpThenCountdownStopsOnceAtZero() {
        Popup popup;
        int stops = 0;
        popup.onStop = [&] { ++stops; };
        popup.setPhase(Popup::Recording{});
        QCOMPARE(popup.warmupTimer()->interval(), 500);

        // The real warm-up: then listening with the full limit shown.
        QTRY_COMPARE_WITH_TIMEOUT(popup.statusLabel()->text(), text(Localizable::listening()),
                                  2000);
        QVERIFY(!popup.warmupTimer());
        QVERIFY(!popup.uploadSpinner()->isAnimating());
        QCOMPARE(popup.timerLabel()->text(), QStringLiteral("0:30"));
        QVERIFY(popup.countdownTimer());
        QCOMPARE(popup.countdownTimer()->interval(), 1000);

        // Ticks are driven by hand instead of waiting: 30 − 21 = 9, shown as "0:09".
        for (int i = 0; i < 21; ++i)
            popup.countdownTick();
        QCOMPARE(popup.timerLabel()->text(), QStringLiteral("0:09"));
        // Recording shown again by the screen: the countdown goes on.
        popup.setPhase(Popup::Recording{});
        QCOMPARE(popup.remainingSeconds(), 9);
        QVERIFY(popup.countdownTimer());

        for (int i = 0; i < 8; ++i)
            popup.countdownTick();
        QCOMPARE(stops, 0);
        // After 8 more ticks one second is left; this ninth tick reaches zero, calls onStop once
        // and removes the countdown timer, while the phase stays Recording for the owner to
        // change.
        popup.countdownTick();
        QCOMPARE(popup.timerLabel()->text(), QStringLiteral("0:00"));
        QCOMPARE(stops, 1);
        QVERIFY(!popup.countdownTimer());
        QVERIFY(std::holds_alternative<Popup::Recording>(popup.phase()));
        // Waiting afterwards confirms that no later tick fires onStop a second time.
        QTest::qWait(50);
        QCOMPARE(stops, 1);
    }

    void errorReturnsToReadyAfterTwoSeconds() {
        Popup popup;
        popup.setPhase(Popup::Error{QStringLiteral("No luck")});
        QTimer* dismissal = popup.errorDismissTimer();
        QVERIFY(dismissal);
        QCOMPARE(dismissal->interval(), 2000);
        QVERIFY(dismissal->isSingleShot());

        // The test calls dismissError itself instead of waiting out the single-shot 2000 ms timer;
        // the popover returns to Ready with the awaiting text and drops that timer.
        popup.dismissError();
        QVERIFY(std::holds_alternative<Popup::Ready>(popup.phase()));
        QCOMPARE(popup.statusLabel()->text(), text(Localizable::awaiting()));
        QVERIFY(!popup.errorDismissTimer());
    }

    void buttonsReportThroughTheCallbacks() {
        Popup popup;
        QStringList calls;
        popup.onRecord = [&] { calls << "record"; };
        popup.onStop = [&] { calls << "stop"; };
        popup.onCancel = [&] { calls << "cancel"; };
        popup.view()->show();

        // The action maps by phase: Ready records, Recording (even during the warm-up) stops,
        // Uploading does nothing, and Error records again, which gives the three expected calls.
        popup.setPhase(Popup::Ready{});
        QTest::mouseClick(popup.actionButton(), Qt::LeftButton);
        popup.setPhase(Popup::Recording{});
        QTest::mouseClick(popup.actionButton(), Qt::LeftButton); // during the warm-up
        popup.setPhase(Popup::Uploading{});
        popup.actionPressed(); // hidden, and nothing to do
        popup.setPhase(Popup::Error{QStringLiteral("x")});
        QTest::mouseClick(popup.actionButton(), Qt::LeftButton);
        QCOMPARE(calls, QStringList({"record", "stop", "record"}));

        // Cancel stops the timers and leaves the phase to the owner.
        QTest::mouseClick(popup.cancelButton(), Qt::LeftButton);
        QCOMPARE(calls.last(), QStringLiteral("cancel"));
        QVERIFY(!popup.errorDismissTimer());
        QVERIFY(std::holds_alternative<Popup::Error>(popup.phase()));

        // No callbacks set: the presses are skipped.
        Popup bare;
        bare.setPhase(Popup::Ready{});
        bare.actionPressed();
        bare.cancelPressed();
    }

    // Deleting the controller during the 500 ms warm-up and then waiting 700 ms shows that no
    // timer outlives it to call onStop.
    void timersDieWithTheController() {
        auto* popup = new Popup;
        int stops = 0;
        popup->onStop = [&] { ++stops; };
        popup->setPhase(Popup::Recording{});
        delete popup;
        QTest::qWait(700);
        QCOMPARE(stops, 0);
    }

    void showsAnchoredToAWidget() {
        QWidget window;
        window.resize(300, 200);
        auto* mic = new QWidget(&window);
        mic->setGeometry(20, 150, 30, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Popup popup;
        popup.show(mic);
        popup.setPhase(Popup::Ready{});
        QVERIFY(popup.isShown());
        QCOMPARE(popup.popover()->anchor(), mic);
        // The popover view has a fixed 210 by 48 size whatever its anchor.
        QCOMPARE(popup.view()->size(), QSize(210, 48));
        popup.close();
        QVERIFY(!popup.isShown());
        // The same controller can be shown again after close, anchored to the same widget.
        popup.show(mic); // again, after it was closed
        QVERIFY(popup.isShown());
    }
};

QUORINDEL_TEST(TextWidgetsTest)
#include "tst_TextWidgets.moc"
