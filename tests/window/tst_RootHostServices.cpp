/*
 * Exercises the root view controller's host services through test doubles: the sliding side panel,
 * the help and settings windows, the save panel queue and the first-launch onboarding overlay.
 * HostTestRoot stands in for the real root and counts the history panels and auxiliary windows it
 * builds and each time it would start the shortcuts. RecordingPanel and FakeSavePanelPresenter
 * append to the shared hostJournal, so a test can compare the order of attach, detach, panel and
 * answer events. Each test starts from a new temporary home and a reset registry with onboarding
 * marked complete, and cleanup undoes both in reverse order. Animated steps are awaited with QTRY
 * polling, and the elapsed-time checks prove that an animation really ran.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/settings/SettingsController.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/flow/CacheableController.h"
#include "shell/RootViewController.h"
#include "commonui/views/SavePanelPresenter.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <thread>

namespace {

// Shared, ordered log of hook calls from the doubles below; init clears it, so each test compares
// only its own events.
QStringList hostJournal;

// A panel that writes its activation hooks to the hostJournal.
class RecordingPanel : public ViewController, public CacheableController {
public:
    // The root calls these as the panel enters or leaves the slide container; the journal shows
    // that each real move gives exactly one attach or detach.
    void didAttach() override { hostJournal << "attach"; }
    void didDetach() override { hostJournal << "detach"; }
};

// A root that counts what it builds and when it starts the shortcuts.
class HostTestRoot : public RootViewController {
public:
    // Counts builds of the history controller only; a reopened panel that came from the cache
    // leaves it at 1.
    int panelsMade = 0;
    // Per-kind count of windows built: a window that was closed and then reopened counts again,
    // while a minimised or hidden one that is raised does not.
    QMap<AuxiliaryWindow, int> windowsMade;
    // Counts calls of the overridden start below, which does not call the base, so tests register
    // no real shortcuts.
    int hotkeyStarts = 0;

protected:
    // Only history becomes a RecordingPanel; every other ID goes to the base factory, so the rest
    // of the window is real.
    ViewController* makeController(ControllerID id) override {
        if (id == ControllerID::history) {
            ++panelsMade;
            return new RecordingPanel;
        }
        return RootViewController::makeController(id);
    }
    AuxiliaryWindowController* makeAuxiliaryWindow(AuxiliaryWindow kind) override {
        ++windowsMade[kind];
        return RootViewController::makeAuxiliaryWindow(kind);
    }
    void startHotkeyController() override { ++hotkeyStarts; }
    // The onboarding hook is exercised as if its pages existed.
    bool isOnboardingAvailable() const override { return onboardingAvailable; }

public:
    // True by default; a test sets it to false before the first view() so that loading skips the
    // onboarding.
    bool onboardingAvailable = true;
};

// Records every save panel asked for; the test ends them.
class FakeSavePanelPresenter : public SavePanelPresenter {
public:
    // One captured present() call; done is kept so that the test decides when each panel is
    // answered and with what.
    struct Shown {
        QWidget* window;
        Options options;
        Done done;
    };
    // Not owned: points at a list in the test's own frame, which must outlive this presenter.
    QList<Shown>* shown;

    explicit FakeSavePanelPresenter(QList<Shown>* list) : shown(list) {}
    // Never calls done itself, so the root's save queue stays blocked until the test answers the
    // stored entry.
    void present(QWidget* window, const Options& options, Done done) override {
        hostJournal << "panel " + options.suggestedName;
        shown->append({window, options, std::move(done)});
    }
};

using Answer = std::optional<QUrl>;

} // namespace

class RootHostServicesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

    // Registry-backed app state; resetRegistry in init and cleanup means each test starts from
    // fresh values.
    static std::shared_ptr<AppStateWritable> settings() { return quorl::app::appStateWritable(); }
    // Sizes and shows the root, then waits until it is exposed, so that geometry and animations
    // run against a real on-screen window.
    static void showRoot(RootViewController& root) {
        root.view()->resize(1100, 760);
        root.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.view()));
    }
    // Null if the cached controller is not a UtilityToolbarController; the callers assume the root
    // cached the real toolbar.
    static UtilityToolbarController* toolbar(RootViewController& root) {
        return qobject_cast<UtilityToolbarController*>(
            root.controllerInCache(ControllerID::utilityToolbar));
    }
    // Help maps to the help button, and every other kind maps to the settings button.
    static bool buttonMarked(RootViewController& root, RootViewController::AuxiliaryWindow kind) {
        return kind == RootViewController::AuxiliaryWindow::help
                   ? toolbar(root)->isHelpButtonActive()
                   : toolbar(root)->isSettingsButtonActive();
    }

private Q_SLOTS:
    // The temporary home is made before the registry reset, so that new state lives inside it;
    // onboarding is marked complete so that most tests get the plain window.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        quorl::registry::resetRegistry();
        settings()->setOnboardingCompleted(true);
        hostJournal.clear();
    }
    // Undoes init in reverse: the registry is reset first, then the temporary home is removed.
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    // --- Slide panel ---

    void theSlidePanelSlidesInAndOut() {
        HostTestRoot root;
        showRoot(root);
        QVERIFY(!root.isRightSlideContainerShown());

        // Measures the slide-in; the 240 ms floor below fails if the animation ended at once
        // instead of running.
        QElapsedTimer clock;
        clock.start();
        root.showSlidePanel(ControllerID::history);
        // Taken right after the show so it can be compared by pointer after the hide and the
        // reopen.
        ViewController* panel = root.controllerInCache(ControllerID::history);
        // Everything but the picture is in its end state at once.
        QVERIFY(quorl::app::appStateReadable()->isSidePanelShown());
        QVERIFY(root.isRightSlideContainerShown());
        QCOMPARE(root.currentSlidePanelID(), std::optional(ControllerID::history));
        QCOMPARE(panel->view()->parentWidget(), root.containerView(ContainerID::rightSlide));
        QCOMPARE(hostJournal, QStringList{"attach"});
        // Only the picture is still pending here; QTRY spins the event loop until the animation
        // ends.
        QVERIFY(root.isSlidePanelAnimating());
        QTRY_VERIFY(!root.isSlidePanelAnimating());
        QVERIFY(clock.elapsed() >= 240);

        // Asking again while it is open changes nothing.
        root.showSlidePanel(ControllerID::history);
        // A second show while the panel is already open starts no animation and adds no second
        // attach.
        QVERIFY(!root.isSlidePanelAnimating());
        QCOMPARE(hostJournal, QStringList{"attach"});

        // Restarted so that the slide-out is timed on its own, with the same 240 ms floor.
        clock.restart();
        root.hideSlidePanel();
        QVERIFY(!quorl::app::appStateReadable()->isSidePanelShown());
        QVERIFY(!root.isRightSlideContainerShown());
        // The panel leaves only when the slide has ended.
        QCOMPARE(panel->parentController(), &root);
        // The flag and the container are off at once, but the panel ID stays set until the
        // slide-out finishes, and only then is it cleared.
        QCOMPARE(root.currentSlidePanelID(), std::optional(ControllerID::history));
        QTRY_VERIFY(!root.currentSlidePanelID());
        QVERIFY(clock.elapsed() >= 240);
        QVERIFY(!root.isSlidePanelAnimating());
        QCOMPARE(hostJournal, (QStringList{"attach", "detach"}));
        QVERIFY(!panel->parentController());
        // Detached but still cached, so the next show can reuse it without building a new one.
        QCOMPARE(root.controllerInCache(ControllerID::history), panel);

        // The next opening brings the same controller back.
        root.showSlidePanel(ControllerID::history);
        QCOMPARE(root.controllerInCache(ControllerID::history), panel);
        QCOMPARE(panel->view()->parentWidget(), root.containerView(ContainerID::rightSlide));
        // Still 1: the second show took the cached controller instead of calling makeController
        // again.
        QCOMPARE(root.panelsMade, 1);
        QCOMPARE(hostJournal, (QStringList{"attach", "detach", "attach"}));

        // The stored flag reopens it at the next launch.
        HostTestRoot next;
        // Loading the view is enough; the stored flag left true by the last show makes this new
        // root open history at load.
        next.view();
        QVERIFY(next.isRightSlideContainerShown());
        QCOMPARE(next.currentSlidePanelID(), std::optional(ControllerID::history));
    }

    // A hide that is reversed by a show before its slide-out ends must keep the panel attached.
    void showingAgainDuringTheSlideOutKeepsThePanel() {
        HostTestRoot root;
        showRoot(root);
        root.showSlidePanel(ControllerID::history);
        QTRY_VERIFY(!root.isSlidePanelAnimating());
        ViewController* panel = root.controllerInCache(ControllerID::history);

        root.hideSlidePanel();
        // 80 ms is well under the 240 ms the slide was shown to take above, so the hide is still
        // animating.
        QTest::qWait(80);
        QVERIFY(root.isSlidePanelAnimating()); // still sliding out
        root.showSlidePanel(ControllerID::history);
        // The reversal runs its own animation back in rather than snapping the panel into place.
        QVERIFY(root.isSlidePanelAnimating());
        QTRY_VERIFY(!root.isSlidePanelAnimating());
        QVERIFY(quorl::app::appStateReadable()->isSidePanelShown());
        QVERIFY(root.isRightSlideContainerShown());
        QCOMPARE(root.currentSlidePanelID(), std::optional(ControllerID::history));
        QCOMPARE(panel->parentController(), &root);
        QCOMPARE(panel->view()->parentWidget(), root.containerView(ContainerID::rightSlide));
        // The panel is still parented to the slide container and visible, as though the hide had
        // never begun.
        QVERIFY(panel->view()->isVisible());
        // It never left, so it was neither deactivated nor activated twice.
        QCOMPARE(hostJournal, QStringList{"attach"});
    }

    // The flag is set only after the view has loaded, so no panel is opened at load and hide has
    // nothing to slide.
    void hidingWithNoPanelOnlyClearsTheFlag() {
        HostTestRoot root;
        root.view();
        settings()->setIsSidePanelShown(true);
        root.hideSlidePanel();
        QVERIFY(!quorl::app::appStateReadable()->isSidePanelShown());
        QTRY_VERIFY(!root.isSlidePanelAnimating());
        QVERIFY(!root.currentSlidePanelID());
        // Hiding with no panel builds none: makeController was never asked for history.
        QCOMPARE(root.panelsMade, 0);
    }

    // --- Auxiliary windows ---

    void toggleOpensClosesAndReopens_data() {
        QTest::addColumn<RootViewController::AuxiliaryWindow>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("help") << RootViewController::AuxiliaryWindow::help << "Help";
        QTest::newRow("settings") << RootViewController::AuxiliaryWindow::settings << "Settings";
    }
    void toggleOpensClosesAndReopens() {
        QFETCH(RootViewController::AuxiliaryWindow, kind);
        QFETCH(QString, title);
        HostTestRoot root;
        root.view();

        // The first toggle builds the window and shows it as a top-level window.
        root.toggleAuxiliaryWindow(kind);
        QPointer<AuxiliaryWindowController> first = root.auxiliaryWindowController(kind);
        QVERIFY(first);
        QWidget* window = first->window();
        QVERIFY(window->isWindow());
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), title);
        const QRect available = window->screen()->availableGeometry();
        // The frame centre must lie within 2 pixels, by Manhattan length, of the centre of the
        // screen's available area, which leaves room for rounding.
        QVERIFY((window->frameGeometry().center() - available.center()).manhattanLength() <= 2);
        QVERIFY(buttonMarked(root, kind));

        // The second toggle closes the window: the root drops its controller and unmarks the
        // button at once.
        root.toggleAuxiliaryWindow(kind);
        QVERIFY(!root.auxiliaryWindowController(kind));
        QVERIFY(!buttonMarked(root, kind));
        // The QPointer is polled because the controller object is destroyed later than the root
        // forgets it.
        QTRY_VERIFY(!first); // a closed window is not kept

        root.toggleAuxiliaryWindow(kind);
        QVERIFY(root.auxiliaryWindowController(kind));
        QVERIFY(root.auxiliaryWindowController(kind)->window()->isVisible());
        QVERIFY(buttonMarked(root, kind));
        // 2, because the closed window was destroyed and the third toggle had to build a new one.
        QCOMPARE(root.windowsMade.value(kind), 2);

        // Closed by the user, from its title bar.
        root.auxiliaryWindowController(kind)->window()->close();
        // A close from the title bar, outside the toggle, also clears the root's reference and the
        // button mark.
        QVERIFY(!root.auxiliaryWindowController(kind));
        QVERIFY(!buttonMarked(root, kind));
    }

    // The settings page has one size; its window cannot be resized or
    // maximised, while the help window can.
    void theSettingsWindowKeepsItsSize() {
        HostTestRoot root;
        root.view();
        root.toggleAuxiliaryWindow(RootViewController::AuxiliaryWindow::settings);
        QWidget* settings =
            root.auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings)->window();
        // Minimum and maximum are both 900 by 620, so showMaximized below cannot change the size.
        QCOMPARE(settings->minimumSize(), QSize(900, 620));
        QCOMPARE(settings->maximumSize(), QSize(900, 620));
        QVERIFY(!(settings->windowFlags() & Qt::WindowMaximizeButtonHint));
        settings->showMaximized();
        QCOMPARE(settings->size(), QSize(900, 620));

        root.toggleAuxiliaryWindow(RootViewController::AuxiliaryWindow::help);
        QWidget* help =
            root.auxiliaryWindowController(RootViewController::AuxiliaryWindow::help)->window();
        // Unequal limits, so the help window stays resizable.
        QVERIFY(help->minimumSize() != help->maximumSize());
    }

    // Reuses the kind and title rows; the test below fetches only the kind.
    void aMinimisedWindowIsRaisedNotDuplicated_data() { toggleOpensClosesAndReopens_data(); }
    void aMinimisedWindowIsRaisedNotDuplicated() {
        QFETCH(RootViewController::AuxiliaryWindow, kind);
        HostTestRoot root;
        root.view();
        root.toggleAuxiliaryWindow(kind);
        AuxiliaryWindowController* controller = root.auxiliaryWindowController(kind);
        controller->window()->showMinimized();
        QVERIFY(controller->window()->isMinimized());

        // A minimised window is restored instead of closed or duplicated: the same controller, and
        // windowsMade stays 1.
        root.toggleAuxiliaryWindow(kind);
        QCOMPARE(root.auxiliaryWindowController(kind), controller);
        QCOMPARE(root.windowsMade.value(kind), 1);
        QVERIFY(!controller->window()->isMinimized());
        QVERIFY(controller->window()->isVisible());
        QVERIFY(buttonMarked(root, kind));

        // A hidden one comes back the same way.
        controller->window()->hide();
        // A hidden window is treated the same as a minimised one, so the toggle shows it again
        // rather than closing it.
        root.toggleAuxiliaryWindow(kind);
        QCOMPARE(root.auxiliaryWindowController(kind), controller);
        QVERIFY(controller->window()->isVisible());
        QCOMPARE(root.windowsMade.value(kind), 1);
    }

    void openSettingsSelectsTheSection() {
        HostTestRoot root;
        root.view();
        // Looked up anew on each call, because the content controller is reached through the
        // current settings window controller.
        const auto settingsOf = [&root] {
            return qobject_cast<SettingsController*>(
                root.auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings)
                    ->contentViewController());
        };

        // Opens the window and selects the section in one call; keyboardShortcuts lands at index
        // 2.
        root.openSettings(SettingsSection::keyboardShortcuts);
        QVERIFY(settingsOf());
        QCOMPARE(settingsOf()->selectedSectionIndex(), 2);
        QVERIFY(toolbar(root)->isSettingsButtonActive());
        QWidget* window =
            root.auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings)->window();
        QVERIFY(window->isVisible());

        // Open, or minimised: the same window at the new section.
        root.openSettings(SettingsSection::account);
        // Re-selecting on the open window: account is index 0.
        QCOMPARE(settingsOf()->selectedSectionIndex(), 0);
        window->showMinimized();
        // Restores the minimised window and selects offlineTranslation, index 3, without building
        // a second window.
        root.openSettings(SettingsSection::offlineTranslation);
        QCOMPARE(settingsOf()->selectedSectionIndex(), 3);
        QVERIFY(!window->isMinimized());
        QCOMPARE(root.windowsMade.value(RootViewController::AuxiliaryWindow::settings), 1);

        // Out-of-range indices leave the selection alone.
        settingsOf()->selectSection(4);
        settingsOf()->selectSection(-1);
        // 3 was accepted above and 4 lies past it, while -1 lies below 0, so both calls leave 3
        // selected.
        QCOMPARE(settingsOf()->selectedSectionIndex(), 3);

        // Another window closing changes nothing.
        QWidget stranger;
        // The root matches the closing widget against its own windows, so an unrelated widget is
        // ignored.
        root.windowWillClose(&stranger);
        QVERIFY(root.auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings));
        QVERIFY(toolbar(root)->isSettingsButtonActive());
    }

    // --- Save panels ---

    void savePanelsComeOneAtATime() {
        // A plain RootViewController with its presenter swapped before the view is shown.
        RootViewController root;
        QList<FakeSavePanelPresenter::Shown> shown;
        // The root takes ownership of the presenter; the presenter only records into the local
        // list.
        root.setSavePanelPresenter(std::make_unique<FakeSavePanelPresenter>(&shown));
        showRoot(root);

        const QUrl folder = QUrl::fromLocalFile(home->path() + "/Documents");
        const QUrl chosen = QUrl::fromLocalFile(home->path() + "/Documents/report.de.docx");
        QList<Answer> answers;
        root.enqueueSavePanelRequest("report.de.docx", folder, [&](Answer url) {
            hostJournal << "first answered";
            answers << url;
        });
        root.enqueueSavePanelRequest("notes.de.txt", std::nullopt, [&](Answer url) {
            hostJournal << "second answered";
            answers << url;
        });
        // One request is presented and the second waits in the queue until the first is answered.
        QCOMPARE(shown.size(), 1);
        QVERIFY(root.isSavePanelShowing());
        QCOMPARE(root.pendingSavePanelRequestCount(), std::size_t(1));
        // The panel is attached to the root view's top-level window.
        QCOMPARE(shown[0].window, root.view()->window());
        QCOMPARE(shown[0].options.suggestedName, "report.de.docx");
        QCOMPARE(shown[0].options.defaultDirectory, std::optional(folder));
        QVERIFY(shown[0].options.canCreateDirectories);

        // Answering the first runs its callback before the next request is presented, as the
        // journal order below shows.
        shown[0].done(chosen);
        QCOMPARE(shown.size(), 2);
        // A request with no directory is passed on as nullopt, not as some default folder.
        QCOMPARE(shown[1].options.defaultDirectory, std::nullopt);
        shown[1].done(std::nullopt); // cancelled
        QCOMPARE(hostJournal, (QStringList{"panel report.de.docx", "first answered",
                                       "panel notes.de.txt", "second answered"}));
        QCOMPARE(answers, (QList<Answer>{chosen, std::nullopt}));
        // Both requests have been answered, so the root is idle again.
        QVERIFY(!root.isSavePanelShowing());

        // Idle again: the next request shows at once.
        root.enqueueSavePanelRequest("again.txt", std::nullopt, [](Answer) {});
        // With the queue empty, a new request is presented at once.
        QCOMPARE(shown.size(), 3);
    }

    void withoutAWindowEveryRequestIsAnsweredWithNone() {
        RootViewController root;
        QList<FakeSavePanelPresenter::Shown> shown;
        root.setSavePanelPresenter(std::make_unique<FakeSavePanelPresenter>(&shown));
        root.view(); // loaded, but in no window
        QList<Answer> answers;
        // With no window the request is answered with nullopt before enqueue returns, and nothing
        // is queued or presented.
        root.enqueueSavePanelRequest("a.txt", std::nullopt, [&](Answer url) { answers << url; });
        QCOMPARE(answers, QList<Answer>{std::nullopt});
        QVERIFY(shown.isEmpty());
        QVERIFY(!root.isSavePanelShowing());
        QCOMPARE(root.pendingSavePanelRequestCount(), std::size_t(0));
    }

    void theResolverQueuesOnTheMainThread() {
        QList<FakeSavePanelPresenter::Shown> shown;
        QList<Answer> answers;
        // Declared outside the inner scope so it can still be called after the root has been
        // destroyed.
        RootViewController::SaveDestinationResolver resolve;
        {
            RootViewController root;
            root.setSavePanelPresenter(std::make_unique<FakeSavePanelPresenter>(&shown));
            showRoot(root);
            // The resolver forwards each request to the main thread instead of touching the root
            // on the calling thread.
            resolve = root.saveDestinationResolver();
            // The worker only calls resolve; the callbacks run later on the main thread, where
            // they append to answers.
            std::thread worker([&] {
                resolve("one.txt", std::nullopt, [&](Answer url) { answers << url; });
                resolve("two.txt", std::nullopt, [&](Answer url) { answers << url; });
            });
            worker.join();
            // Both requests were posted, not run, so nothing is presented until the event loop
            // turns.
            QVERIFY(shown.isEmpty()); // nothing happens off the main queue
            // QTRY spins the event loop: one.txt is presented and two.txt waits behind it.
            QTRY_COMPARE(shown.size(), 1);
            QCOMPARE(shown[0].options.suggestedName, "one.txt");
            // The window goes while one request still waits: it is answered.
        }
        // Exactly one answer, nullopt, after the root was destroyed with one request still queued;
        // the test never called the presented panel's done.
        QCOMPARE(answers, QList<Answer>{std::nullopt});

        // A request that arrives after the window has gone is answered too.
        resolve("three.txt", std::nullopt, [&](Answer url) { answers << url; });
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(shown.size(), 1);
    }

    // --- Onboarding ---

    void withoutPagesAFirstLaunchIsNotCovered() {
        settings()->setOnboardingCompleted(false);
        HostTestRoot root;
        // Must be set before view(), because loading decides whether to cover the window.
        root.onboardingAvailable = false;
        root.view();
        QVERIFY(!root.isOnboardingShown());
        QVERIFY(!root.onboardingContainer());
        // Without the overlay the shortcuts start during load, exactly once.
        QCOMPARE(root.hotkeyStarts, 1);
        // Skipping the onboarding does not store it as completed.
        QVERIFY(!quorl::app::appStateReadable()->onboardingCompleted());
    }

    void theOnboardingCoversTheFirstLaunch() {
        settings()->setOnboardingCompleted(false);
        HostTestRoot root;
        showRoot(root);
        QWidget* rootView = root.view();
        QVERIFY(root.isOnboardingShown());
        QVERIFY(root.onboardingController());
        // The shortcuts wait while the onboarding covers the window.
        QCOMPARE(root.hotkeyStarts, 0);
        QWidget* overlay = root.onboardingContainer();
        // The overlay fills the root view, and after the resize below it still matches the new
        // rect.
        QCOMPARE(overlay->geometry(), rootView->rect());
        QVERIFY(overlay->isVisible());
        // Every other direct child of the root view is hidden under the overlay; a failure reports
        // the child's object name.
        for (QWidget* child : rootView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != overlay)
                QVERIFY2(child->isHidden(), qPrintable(child->objectName()));
        rootView->resize(1200, 800);
        QCOMPARE(overlay->geometry(), rootView->rect());

        QElapsedTimer clock;
        clock.start();
        // Completion is stored at once, while the overlay only starts to fade.
        root.onboardingController()->onComplete();
        QVERIFY(quorl::app::appStateReadable()->onboardingCompleted());
        QVERIFY(root.isOnboardingShown()); // while it fades
        QTRY_VERIFY(!root.isOnboardingShown());
        // The fade must take at least 280 ms, proving that it was animated.
        QVERIFY(clock.elapsed() >= 280);
        QVERIFY(!root.onboardingController());
        // The window's views are back as they were: the closed side panel
        // stays hidden.
        QVERIFY(!root.containerView(ContainerID::mainFlow)->isHidden());
        QVERIFY(!root.containerView(ContainerID::toptop)->isHidden());
        QVERIFY(root.containerView(ContainerID::rightSlide)->isHidden());
        // Closed before its shortcuts page, the shortcuts still start.
        QCOMPARE(root.hotkeyStarts, 1);
        // The container goes later than the shown flag clears, hence the polling.
        QTRY_VERIFY(!root.onboardingContainer());
    }

    void theShortcutsStartOnce() {
        settings()->setOnboardingCompleted(false);
        HostTestRoot root;
        root.view();
        // Reaching the shortcuts page starts the hotkeys during the onboarding.
        root.onboardingController()->onAllowShortcutsShown();
        QCOMPARE(root.hotkeyStarts, 1);
        QVERIFY(root.hasHotkeyController());
        root.onboardingController()->onComplete();
        root.finishOnboarding(); // a second finish during the fade changes nothing
        QTRY_VERIFY(!root.isOnboardingShown());
        // Still 1: neither completion nor the extra finish starts the shortcuts again.
        QCOMPARE(root.hotkeyStarts, 1);

        // The next launch shows no onboarding and starts the shortcuts.
        HostTestRoot next;
        // The stored completion makes the next root skip the overlay and start the shortcuts at
        // load.
        next.view();
        QVERIFY(!next.isOnboardingShown());
        QVERIFY(!next.onboardingController());
        QCOMPARE(next.hotkeyStarts, 1);
    }
};

// The moc include below is needed because this Q_OBJECT test class is declared in a .cpp file.
QUORINDEL_TEST(RootHostServicesTest)
#include "tst_RootHostServices.moc"
