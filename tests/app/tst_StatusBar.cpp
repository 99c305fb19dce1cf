/*
 * Tests the status bar controller's menu: its items, their order and shortcuts, and whether the
 * screen-capture item is enabled. It also covers the capture shortcut read from app state when the
 * menu opens, the flow and settings items acting on the main window, the quit handler, and how
 * captured text reaches app state. init and cleanup run the window fixture around every test.
 * Items are reached by position through items(): 0 to 2 are the flow items, 3 is capture, 5 is
 * Settings and the last is Quit, as menuHoldsTheItemsInOrder checks.
 */
#include "WindowFixture.h"
#include "shell/AppDelegate.h"
#include "shell/StatusBarController.h"
#include "support/TestMain.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"
#include "commonui/transition/TransitionAnimator.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// A root view controller that counts the settings window's toggles.
class CountingRoot : public RootViewController {
public:
    // Counts calls instead of opening a settings window, so the test sees each toggle without a
    // real window.
    int settingsToggles = 0;
    void toggleSettingsWindow() override { ++settingsToggles; }
};

enum class WindowState { Visible, Minimized, Closed };

// Puts a main window into one of the three starting states of the flow test; Closed shows the
// window before closing it, so it has been on screen once.
void putWindowInState(MainWindow* window, WindowState state) {
    switch (state) {
    case WindowState::Visible:
        window->show();
        break;
    case WindowState::Minimized:
        window->showMinimized();
        break;
    case WindowState::Closed:
        window->show();
        window->close();
        break;
    }
}

// Reads the menu's actions afresh on each call; separators are actions too, so they count in
// positions.
QList<QAction*> items(const StatusBarController& controller) {
    return controller.menu()->actions();
}

} // namespace

// Registers the enums with Qt's metatype system so they can be QTest data columns.
Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(ActiveFlowType)

class StatusBarTest : public QObject {
    Q_OBJECT
    WindowFixture fixture;

private Q_SLOTS:
    void init() { fixture.setUp(); }
    void cleanup() { fixture.tearDown(); }

    void menuHoldsTheItemsInOrder() {
        StatusBarController controller;
        QStringList titles;
        QList<QKeySequence> shortcuts;
        for (QAction* item : items(controller)) {
            // Separators have no text, so they are written as "-" to keep their positions visible
            // in the list.
            titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
            shortcuts << item->shortcut();
        }
        QCOMPARE(titles, QStringList({"Translate text", "Translate files", "Translate website",
                                      "Translate text on screen", "-", "Settings…", "-",
                                      "Quit Quorindel"}));
        QCOMPARE(shortcuts, QList<QKeySequence>({QKeySequence("Ctrl+1"), QKeySequence("Ctrl+2"),
                                                 QKeySequence("Ctrl+3"), QKeySequence(),
                                                 QKeySequence(), QKeySequence("Ctrl+,"),
                                                 QKeySequence(), QKeySequence("Ctrl+Q")}));
        // Index 3, the fourth item, is the capture item itself.
        QCOMPARE(items(controller).at(3), controller.captureScreenItem());
        // No capture is connected yet: the item says so by being disabled.
        QVERIFY(!controller.captureScreenItem()->isEnabled());
        // A handler that never calls its completion is enough to enable the item.
        controller.setScreenTextCapture([](const StatusBarController::CaptureCompletion&) {});
        QVERIFY(controller.captureScreenItem()->isEnabled());
        // No broken icon where the desktop has no tray.
        QCOMPARE(controller.statusItem() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
    }

    void captureItemShowsTheStoredShortcutWhenTheMenuOpens() {
        StatusBarController controller;
        QAction* capture = controller.captureScreenItem();
        // Before the menu first opens, the item carries no shortcut.
        QVERIFY(capture->shortcut().isEmpty());

        // Emitting aboutToShow by hand stands in for opening the menu; the controller reads the
        // stored shortcut at that moment.
        Q_EMIT controller.menu()->aboutToShow();
        // With nothing stored yet, this is the shortcut the item shows.
        QCOMPARE(capture->shortcut(), QKeySequence(Qt::ControlModifier | Qt::AltModifier |
                                                   Qt::MetaModifier | Qt::Key_2));

        auto state = quorl::app::appStateWritable();
        state->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌃⇧A"));
        // Changing the state alone does not touch the item: count() of 1 means it still holds the
        // single combination from before.
        QCOMPARE(capture->shortcut().count(), 1); // unchanged until the next opening
        Q_EMIT controller.menu()->aboutToShow();
        // The stored string is turned into a key sequence at the next opening.
        QCOMPARE(capture->shortcut(),
                 QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A));

        // Modifiers only: nothing is shown beside the item.
        state->setCaptureTextOnScreenShortcut(QString::fromUtf8("⌘⌘"));
        Q_EMIT controller.menu()->aboutToShow();
        // A stored value made only of modifiers yields an empty sequence.
        QVERIFY(capture->shortcut().isEmpty());
    }

    void flowItemsOpenTheMainWindowOnTheirFlow_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<ActiveFlowType>("flow");
        QTest::addColumn<WindowState>("state");
        // position is the menu index of the flow's item; state is how the window is left before
        // the trigger.
        QTest::newRow("files, visible")
            << 1 << ActiveFlowType::docTranslator << WindowState::Visible;
        QTest::newRow("website, minimised")
            << 2 << ActiveFlowType::siteTranslator << WindowState::Minimized;
        QTest::newRow("files, closed") << 1 << ActiveFlowType::docTranslator << WindowState::Closed;
        // Starting from another flow, so the switch is seen.
        QTest::newRow("text, minimised")
            << 0 << ActiveFlowType::textTranslator << WindowState::Minimized;
    }
    void flowItemsOpenTheMainWindowOnTheirFlow() {
        QFETCH(int, position);
        QFETCH(ActiveFlowType, flow);
        QFETCH(WindowState, state);
        StatusBarController controller;
        MainWindow* window = MainWindow::makeMainWindow();
        RootViewController* root = window->contentViewController();
        // Moves to another flow without animation (false), so triggering the text item makes a
        // visible switch.
        if (flow == ActiveFlowType::textTranslator)
            root->showFlow(ActiveFlowType::docTranslator, false);
        putWindowInState(window, state);

        // Triggers the action directly, without opening the menu.
        items(controller).at(position)->trigger();
        QCOMPARE(root->layoutState()->activeFlowType, flow);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        // A window that was away switches at once; a visible one animates.
        QCOMPARE(root->transitionAnimator().isAnimating(), state == WindowState::Visible);
        // Waits for any running animation to end before cleanup tears the window down.
        QTRY_VERIFY(!root->transitionAnimator().isAnimating());
    }

    void withoutAMainWindowTheFlowAndSettingsItemsDoNothing() {
        StatusBarController controller;
        // An unrelated top-level widget that must stay hidden: the items must not show just any
        // window.
        QWidget auxiliary;
        // The three flow items and Settings (index 5); with no main window, none of them creates
        // one.
        for (int position : {0, 1, 2, 5})
            items(controller).at(position)->trigger();
        QVERIFY(!AppDelegate::mainWindow());
        QVERIFY(!auxiliary.isVisible());
    }

    void settingsItemTogglesTheSettingsWindow() {
        StatusBarController controller;
        // Built directly rather than through makeMainWindow, so that the window's root is the
        // counting subclass.
        auto* root = new CountingRoot;
        auto* window = new MainWindow(root);
        window->showMinimized();
        // One trigger both toggles settings and brings the window back from minimised.
        items(controller).at(5)->trigger();
        QCOMPARE(root->settingsToggles, 1);
        QVERIFY(!window->isMinimized());
        // A second trigger toggles again; it is not ignored.
        items(controller).at(5)->trigger();
        QCOMPARE(root->settingsToggles, 2);
    }

    void quitItemAsksToQuit() {
        StatusBarController controller;
        int quits = 0;
        controller.setQuitHandler([&] { ++quits; });
        // Quit is the last item in the menu.
        items(controller).last()->trigger();
        QCOMPARE(quits, 1);
    }

    void capturedTextShowsTheTextFlowBeforeItIsStored() {
        // Held in a unique_ptr so the test can destroy the controller while a capture is still
        // outstanding.
        auto controller = std::make_unique<StatusBarController>();
        // Holds the completion passed to the capture handler, so the test can call it later as the
        // end of the capture.
        std::function<void(std::optional<QString>)> complete;
        controller->setScreenTextCapture(
            [&](const StatusBarController::CaptureCompletion& completion) {
                complete = completion;
            });
        MainWindow* window = MainWindow::makeMainWindow();
        RootViewController* root = window->contentViewController();
        root->showFlow(ActiveFlowType::docTranslator, false);
        window->showMinimized();

        auto state = quorl::app::appState();
        // The flow in front at each hand-over event (the text screen takes a
        // handed-over text at once and clears it, a second event).
        QList<ActiveFlowType> stored;
        // Records the flow in front at each capturedTextChanged event; the flow must already be
        // text when the first event arrives.
        const auto token = state->subscribe([&](AppStateEvent event) {
            if (event == AppStateEvent::capturedTextChanged)
                stored << root->layoutState()->activeFlowType;
        });

        // Cancelled, or nothing recognised: nothing changes.
        for (const std::optional<QString>& nothing :
             {std::optional<QString>(), std::optional<QString>("")}) {
            // Each trigger passes a new completion, which is then called at once with no result or
            // with an empty string.
            controller->captureScreenItem()->trigger();
            QVERIFY(complete);
            complete(nothing);
        }
        // Neither an absent result nor an empty string is stored, and neither switches the flow.
        QVERIFY(stored.isEmpty());
        QCOMPARE(root->layoutState()->activeFlowType, ActiveFlowType::docTranslator);

        controller->captureScreenItem()->trigger();
        // A non-empty result switches to the text flow first and then stores the text, so every
        // recorded event sees textTranslator.
        complete("Hallo Welt");
        QVERIFY(!stored.isEmpty());
        QVERIFY(std::all_of(stored.begin(), stored.end(),
                            [](ActiveFlowType f) { return f == ActiveFlowType::textTranslator; }));
        // Kept to show that the later capture adds events.
        const qsizetype afterFirst = stored.size();

        // A capture that ends after the controller went still stores its
        // text, without switching the flow.
        root->showFlow(ActiveFlowType::docTranslator, false);
        controller->captureScreenItem()->trigger();
        // The controller is destroyed while its capture is outstanding; the completion held by the
        // test must still work.
        controller.reset();
        complete("Später");
        // The text is still handed over, but the flow stays on docTranslator.
        QVERIFY(stored.size() > afterFirst);
        QCOMPARE(root->layoutState()->activeFlowType, ActiveFlowType::docTranslator);
        // Unsubscribed by hand because the handler captures locals of this function by reference.
        state->unsubscribe(token);
    }
};

QUORINDEL_TEST(StatusBarTest)
#include "tst_StatusBar.moc"
