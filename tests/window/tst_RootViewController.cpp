/*
 * Tests how the root view controller builds its window and switches flows: which bars and screens
 * load and where each one sits, which bars show for each flow, how the stored flow is restored and
 * saved, how the controller cache builds and evicts, and how immediate and animated switches order
 * their hooks. TestRoot lets a test replace chosen controller IDs with RecordingControllers, and
 * it counts every factory call. RecordingController and its RecordingModel write attach, detach,
 * flow and persist events to the shared journal, so a test can check their order. Each test runs
 * in a new temporary home with a reset registry and onboarding marked complete, and the active
 * flow is stored in user defaults under kActiveFlowKey.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/bars/NetworkStatusController.h"
#include "flows/panels/HistoryController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "commonui/flow/CacheableController.h"
#include "shell/RootViewController.h"
#include "commonui/transition/TransitionAnimator.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// What the recording controllers below saw, in order, shared by all.
QStringList journal;

// A model whose persist is its only observable hook; the owning controller sets its name.
struct RecordingModel final : PersistableModel {
    QString name;
    void persist() override { journal << name + " persist"; }
    void deactivate() override {}
    void activate() override {}
};

// A screen or bar that writes its hooks and flow notices to the journal.
class RecordingController : public ViewController,
                            public CacheableController,
                            public ModelOwner,
                            public FlowChangeObserver {
public:
    // cacheable is returned by isCacheable; a width of -1 leaves the view free, and any other
    // value fixes its width for the placement checks.
    RecordingController(QString name, bool cacheable, int width = -1)
        : m_name(std::move(name)), m_cacheable(cacheable), m_width(width) {
        // Tags the model, so that persist lines name their screen.
        m_model.name = m_name;
    }
    bool isCacheable() const override { return m_cacheable; }
    void didAttach() override { journal << m_name + " attach"; }
    void didDetach() override { journal << m_name + " detach"; }
    // The interface method is const but returns a mutable pointer, hence the const_cast on this
    // controller's own member model.
    PersistableModel* persistableModel() const override {
        return const_cast<RecordingModel*>(&m_model);
    }
    // rawValue gives the flow's stored string, for example "docTranslator".
    void flowDidChange(ActiveFlowType flow) override {
        journal << m_name + " flow " + rawValue(flow);
    }

protected:
    // Built on the first view() call; a fixed width is set only for a non-negative m_width.
    QWidget* loadView() override {
        auto* view = new QWidget;
        if (m_width >= 0)
            view->setFixedWidth(m_width);
        return view;
    }

private:
    QString m_name;
    bool m_cacheable;
    int m_width;
    RecordingModel m_model;
};

// The root view controller with recording controllers in the place of some
// real ones.
class TestRoot : public RootViewController {
public:
    // When an ID has an entry here, makeController builds from it instead of building the real
    // controller.
    std::map<ControllerID, std::function<ViewController*()>> replacements;
    // Counts every factory call per ID, including replaced IDs and rebuilds of uncached
    // controllers.
    QMap<ControllerID, int> made;

protected:
    // Counts the call before choosing between the replacement and the base factory.
    ViewController* makeController(ControllerID id) override {
        ++made[id];
        if (const auto it = replacements.find(id); it != replacements.end())
            return it->second();
        return RootViewController::makeController(id);
    }
};

// Sorted, so that comparisons ignore the order in which the cache reports its IDs.
QStringList names(const QList<ControllerID>& ids) {
    QStringList out;
    for (ControllerID id : ids)
        out << rawValue(id);
    out.sort();
    return out;
}

// The user-defaults key that the root reads at load and writes on saveState.
const QString kActiveFlowKey = "rootLayout.activeFlowType";

} // namespace

class RootViewControllerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Tests "not explicitly hidden" instead of isVisible, because most roots here are never shown
    // on screen.
    static bool barShown(RootViewController& root, ControllerID id) {
        return !root.controllerInCache(id)->view()->isHidden();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        quorl::registry::resetRegistry();
        // These tests look at the window itself, not at the first-launch
        // onboarding over it.
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        journal.clear();
    }
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    void loadingBuildsTheWindow() {
        RootViewController root;
        root.view();
        const QStringList bars{"flowSelector",  "utilityToolbar", "languageSwitch", "historyToggle",
                               "networkStatus", "translateMode",  "infoBar"};
        // Loading caches exactly the seven bars and the text screen; no side panel is built while
        // its flag is off.
        QCOMPARE(names(root.cachedControllerIDs()),
                 names({ControllerID::flowSelector, ControllerID::utilityToolbar,
                        ControllerID::languageSwitch, ControllerID::historyToggle,
                        ControllerID::networkStatus, ControllerID::translateMode,
                        ControllerID::infoBar, ControllerID::textTranslator}));
        // Each bar sits in its container, as a child of the root.
        const std::pair<ControllerID, ContainerID> places[] = {
            {ControllerID::flowSelector, ContainerID::toptop},
            {ControllerID::utilityToolbar, ContainerID::toptop},
            {ControllerID::languageSwitch, ContainerID::subtop},
            {ControllerID::historyToggle, ContainerID::subtop},
            {ControllerID::networkStatus, ContainerID::topbot},
            {ControllerID::translateMode, ContainerID::topbot},
            {ControllerID::infoBar, ContainerID::botbot},
        };
        // Each bar's view sits in its container, and the controller itself is a child of the root.
        for (const auto& [id, container] : places) {
            ViewController* bar = root.controllerInCache(id);
            QCOMPARE(bar->view()->parentWidget(), root.containerView(container));
            QCOMPARE(bar->parentController(), &root);
        }
        // With no flow stored, the text translator is the screen that opens.
        auto* text = qobject_cast<TextTranslatorController*>(root.currentFlowController());
        QVERIFY(text);
        QCOMPARE(text->view()->parentWidget(), root.containerView(ContainerID::mainFlow));
        QVERIFY(root.flowContainer()->isInteractionEnabled());

        // The bars that take the root host have it before they are placed;
        // those that follow the flow were made with the active one.
        auto* selector = qobject_cast<FlowSelectorController*>(
            root.controllerInCache(ControllerID::flowSelector));
        // Compares through the RootHost base, the interface that the bar received.
        QCOMPARE(selector->rootHost(), static_cast<RootHost*>(&root));
        QCOMPARE(selector->model()->selectedIndex(), 0); // the text tile

        QVERIFY(!root.isRightSlideContainerShown());
        QVERIFY(!root.currentSlidePanelID());
        // Autosave every 600 s, given in milliseconds, running from load.
        QCOMPARE(root.autosaveTimer()->interval(), 600 * 1000);
        QVERIFY(root.autosaveTimer()->isActive());
    }

    // Each row gives a flow and whether the translateMode and languageSwitch bars show for it.
    void barVisibilityFollowsTheFlow_data() {
        QTest::addColumn<ActiveFlowType>("flow");
        QTest::addColumn<bool>("translateMode");
        QTest::addColumn<bool>("languageSwitch");
        QTest::newRow("text") << ActiveFlowType::textTranslator << true << true;
        QTest::newRow("doc") << ActiveFlowType::docTranslator << true << true;
        QTest::newRow("image") << ActiveFlowType::imageTranslator << false << true;
        QTest::newRow("site") << ActiveFlowType::siteTranslator << false << true;
        QTest::newRow("audio") << ActiveFlowType::audioTranscriber << false << false;
    }
    void barVisibilityFollowsTheFlow() {
        QFETCH(ActiveFlowType, flow);
        QFETCH(bool, translateMode);
        QFETCH(bool, languageSwitch);

        // At launch with the flow stored...
        defaults().setString(kActiveFlowKey, rawValue(flow));
        // Built after the flow is stored, so that loading restores it.
        RootViewController launched;
        launched.view();
        QCOMPARE(rawValue(launched.layoutState()->activeFlowType), rawValue(flow));
        QCOMPARE(barShown(launched, ControllerID::translateMode), translateMode);
        QCOMPARE(barShown(launched, ControllerID::languageSwitch), languageSwitch);

        // ...and after switching to it from the audio screen.
        defaults().setString(kActiveFlowKey, "audioTranscriber");
        // Starts on the audio screen, where both bars are hidden, so the switch must show each bar
        // that its row expects.
        RootViewController switched;
        switched.view();
        // The second argument turns off the animation, so the bars are checked right away.
        switched.showFlow(flow, false);
        QCOMPARE(barShown(switched, ControllerID::translateMode), translateMode);
        QCOMPARE(barShown(switched, ControllerID::languageSwitch), languageSwitch);
    }

    // Two stored values name flows that have no main screen, and the third is no flow at all;
    // every row must fall back to text.
    void aStoredFlowWithoutAScreenOpensTheTextScreen_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("settings") << "settings";
        QTest::newRow("languagePicker") << "languagePicker";
        QTest::newRow("unknown") << "preferences";
    }
    void aStoredFlowWithoutAScreenOpensTheTextScreen() {
        QFETCH(QString, stored);
        defaults().setString(kActiveFlowKey, stored);
        RootViewController root;
        root.view();
        QCOMPARE(root.layoutState()->activeFlowType, ActiveFlowType::textTranslator);
        QVERIFY(qobject_cast<TextTranslatorController*>(root.currentFlowController()));
    }

    void quittingOnTheDocumentScreenReopensIt() {
        {
            RootViewController root;
            // Switching before the view has loaded; saveState writes the active flow to defaults.
            root.showFlow(ActiveFlowType::docTranslator, false);
            root.saveState();
        }
        // The first root was destroyed at the end of the scope; this one reads what it stored.
        RootViewController again;
        again.view();
        QCOMPARE(again.layoutState()->activeFlowType, ActiveFlowType::docTranslator);
        QVERIFY(qobject_cast<DocTranslatorController*>(again.currentFlowController()));
        // The stored flow opens the document screen directly, so the text screen is never built.
        QVERIFY(!again.controllerInCache(ControllerID::textTranslator));
    }

    void theHistoryPanelReopensWhenItWasShown() {
        // Set before loading, so that load opens the history panel.
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
        RootViewController root;
        root.view();
        QVERIFY(root.isRightSlideContainerShown());
        QCOMPARE(root.currentSlidePanelID(), std::optional(ControllerID::history));
        auto* history =
            qobject_cast<HistoryController*>(root.controllerInCache(ControllerID::history));
        QVERIFY(history);
        QCOMPARE(history->view()->parentWidget(), root.containerView(ContainerID::rightSlide));
    }

    void theCacheMakesEachControllerOnce() {
        TestRoot root;
        // `history` stands for a controller that may not be cached.
        root.replacements[ControllerID::history] = [] {
            return new RecordingController("panel", false);
        };
        root.view();
        QCOMPARE(root.made.value(ControllerID::textTranslator), 1);
        ViewController* text = root.cachedController(ControllerID::textTranslator);
        // A second lookup returns the same object without a new factory call.
        QCOMPARE(root.cachedController(ControllerID::textTranslator), text);
        QCOMPARE(text, root.currentFlowController());
        QCOMPARE(root.made.value(ControllerID::textTranslator), 1);

        ViewController* panel = root.cachedController(ControllerID::history);
        // An uncached controller is built anew on every lookup and is never stored: two calls, two
        // builds.
        QVERIFY(root.cachedController(ControllerID::history) != panel);
        QCOMPARE(root.made.value(ControllerID::history), 2);
        QVERIFY(!root.controllerInCache(ControllerID::history));

        // The settings window and the language picker are not made here.
        QTest::ignoreMessage(QtWarningMsg,
                             "Settings is made from its storyboard in toggleAuxiliaryWindow");
        QVERIFY(!root.cachedController(ControllerID::settings));
        QTest::ignoreMessage(QtWarningMsg, "LanguagePicker is made directly in showLanguagePicker");
        QVERIFY(!root.cachedController(ControllerID::languagePicker));
    }

    void switchingWithoutAnimation() {
        TestRoot root;
        root.replacements[ControllerID::textTranslator] = [] {
            return new RecordingController("text", true);
        };
        root.replacements[ControllerID::docTranslator] = [] {
            return new RecordingController("doc", true);
        };
        root.replacements[ControllerID::flowSelector] = [] {
            return new RecordingController("selector", true);
        };
        root.view();
        ViewController* text = root.currentFlowController();
        // Cleared after load, so that the journal holds only the switch.
        journal.clear();

        bool completed = false;
        // Without animation the completion runs before showFlow returns.
        root.showFlow(ActiveFlowType::docTranslator, false, [&] { completed = true; });
        QVERIFY(completed);
        // The bars hear of the new flow first (the text screen observes too
        // here), then the new screen is activated before the old one leaves.
        QCOMPARE(journal, (QStringList{"selector flow docTranslator", "text flow docTranslator",
                                       "doc attach", "text detach"}));
        QCOMPARE(root.layoutState()->activeFlowType, ActiveFlowType::docTranslator);
        // The old screen's view is unparented and its controller detached, but it stays in the
        // cache.
        QVERIFY(!text->viewIfLoaded()->parentWidget());
        QVERIFY(!text->parentController());
        QCOMPARE(root.controllerInCache(ControllerID::textTranslator), text); // kept for later
        QCOMPARE(root.currentFlowController()->view()->parentWidget(), root.flowContainer());
        // Interaction stays on, since no transition is running.
        QVERIFY(root.flowContainer()->isInteractionEnabled());

        // Switching back reuses the cached screen.
        root.showFlow(ActiveFlowType::textTranslator, false);
        // The text screen comes from the cache, so its build count stays 1.
        QCOMPARE(root.currentFlowController(), text);
        QCOMPARE(root.made.value(ControllerID::textTranslator), 1);

        // The active flow, or a screen that is not a flow, only completes.
        journal.clear();
        int calls = 0;
        // Asking for the active flow only runs the completion.
        root.showFlow(ActiveFlowType::textTranslator, false, [&] { ++calls; });
        QTest::ignoreMessage(QtWarningMsg,
                             "showFlow: settings has no screen in the main flow area");
        // A flow with no screen warns and completes; the journal shows that no hooks ran.
        root.showFlow(ActiveFlowType::settings, true, [&] { ++calls; });
        QCOMPARE(calls, 2);
        QCOMPARE(journal, QStringList());
        QCOMPARE(root.layoutState()->activeFlowType, ActiveFlowType::textTranslator);
    }

    void switchingWithAnimation() {
        RootViewController root;
        root.view()->resize(1000, 700);
        root.view()->show();
        ViewController* text = root.currentFlowController();
        auto* networkStatus = qobject_cast<NetworkStatusController*>(
            root.controllerInCache(ControllerID::networkStatus));

        int firstDone = 0;
        // A real root with real controllers and a real transition animation.
        root.showFlowAnimated(ActiveFlowType::docTranslator, [&] { ++firstDone; });
        ViewController* doc = root.currentFlowController();
        QVERIFY(qobject_cast<DocTranslatorController*>(doc));
        QVERIFY(root.transitionAnimator().isAnimating());
        // Interaction is off for the whole transition and comes back at its end.
        QVERIFY(!root.flowContainer()->isInteractionEnabled());
        // Bars hear of the new flow when the switch starts, not when it ends.
        QCOMPARE(networkStatus->activeFlow(), ActiveFlowType::docTranslator);
        // Until the end both screens are in the area, the old one still a
        // child of the root.
        QCOMPARE(text->view()->parentWidget(), root.flowContainer());
        QCOMPARE(text->parentController(), &root);
        QCOMPARE(doc->view()->parentWidget(), root.flowContainer());

        // Requests during the transition only complete.
        int laterDone = 0;
        // Both requests complete at once; the image screen is never built and the flow stays doc.
        root.showFlow(ActiveFlowType::imageTranslator, true, [&] { ++laterDone; });
        root.showFlow(ActiveFlowType::docTranslator, false, [&] { ++laterDone; });
        QCOMPARE(laterDone, 2);
        QCOMPARE(root.layoutState()->activeFlowType, ActiveFlowType::docTranslator);
        QVERIFY(!root.controllerInCache(ControllerID::imageTranslator));

        // The first completion waits for the end of the animation.
        QCOMPARE(firstDone, 0);
        QTRY_COMPARE(firstDone, 1);
        QVERIFY(!text->viewIfLoaded()->parentWidget());
        QVERIFY(!text->parentController());
        QVERIFY(doc->view()->isVisible());
        QVERIFY(root.flowContainer()->isInteractionEnabled());
        QVERIFY(!root.transitionAnimator().isAnimating());
    }

    void aTransitionCutShortByTheWindowGoingStillCompletes() {
        // Made on the heap so it can be deleted mid-transition.
        auto* root = new TestRoot;
        root->replacements[ControllerID::textTranslator] = [] {
            return new RecordingController("text", true);
        };
        root->view()->resize(800, 600);
        root->view()->show();
        int done = 0;
        root->showFlowAnimated(ActiveFlowType::docTranslator, [&] { ++done; });
        QVERIFY(root->transitionAnimator().isAnimating());
        journal.clear();
        // Deleting the root ends the transition: the completion runs once and the old screen is
        // detached.
        delete root;
        QCOMPARE(done, 1);
        QCOMPARE(journal, QStringList{"text detach"});
    }

    void saveStatePersistsTheCachedModels() {
        TestRoot root;
        root.replacements[ControllerID::textTranslator] = [] {
            return new RecordingController("text", true);
        };
        root.replacements[ControllerID::docTranslator] = [] {
            return new RecordingController("doc", true);
        };
        root.view();
        journal.clear();
        // Only the text model persists: the doc replacement was never built, so the cache holds no
        // document screen.
        root.saveState();
        // The document screen was never shown, so it has nothing to save.
        QCOMPARE(journal, QStringList{"text persist"});
        // saveState also stores the active flow's raw string.
        QCOMPARE(defaults().stringValue(kActiveFlowKey), std::optional<QString>("textTranslator"));
    }

    void theAutosaveTimerSaves() {
        RootViewController root;
        // 30 ms, so the test does not wait for the 600 s default.
        root.setAutosaveInterval(std::chrono::milliseconds(30));
        root.showFlow(ActiveFlowType::imageTranslator, false);
        // showFlow alone writes nothing; only saving does.
        QVERIFY(!defaults().contains(kActiveFlowKey)); // switching alone writes nothing
        // Polls until the timer has fired and saved the image flow.
        QTRY_COMPARE(defaults().stringValue(kActiveFlowKey),
                     std::optional<QString>("imageTranslator"));
    }

    void evictingTheCurrentScreenReplacesIt() {
        RootViewController root;
        root.view();
        QPointer<ViewController> text = root.currentFlowController();
        // Evicting the current screen builds a replacement, caches it and places it in the flow
        // area.
        root.evictController(ControllerID::textTranslator);
        ViewController* replacement = root.currentFlowController();
        QVERIFY(replacement && replacement != text);
        QCOMPARE(root.controllerInCache(ControllerID::textTranslator), replacement);
        QCOMPARE(replacement->view()->parentWidget(), root.flowContainer());
        // The old controller is destroyed later, hence the QPointer polling.
        QTRY_VERIFY(!text);

        // An evicted bar stays where it is.
        ViewController* infoBar = root.controllerInCache(ControllerID::infoBar);
        // Evicting a bar drops it from the cache but leaves its view where it was.
        root.evictController(ControllerID::infoBar);
        QVERIFY(!root.controllerInCache(ControllerID::infoBar));
        QCOMPARE(infoBar->view()->parentWidget(), root.containerView(ContainerID::botbot));
    }

    void barsArePlacedByTheirPlacement() {
        // With the side panel open, the flow area is narrower than the bars.
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
        TestRoot root;
        root.replacements[ControllerID::languageSwitch] = [] {
            // Fixed widths of 200 and 40 make the centring and right-alignment checks measurable.
            return new RecordingController("languages", true, 200);
        };
        root.replacements[ControllerID::historyToggle] = [] {
            return new RecordingController("history toggle", true, 40);
        };
        root.view()->resize(1400, 900);
        root.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.view()));

        // The horizontal centre of a widget, in root view coordinates.
        const auto centreX = [&](QWidget* widget) {
            return widget->mapTo(root.view(), QPointF(widget->width() / 2.0, 0)).x();
        };
        QWidget* bar = root.containerView(ContainerID::subtop);
        QWidget* languages = root.controllerInCache(ControllerID::languageSwitch)->view();
        // The language switch is centred on the flow area, which the open
        // side panel makes narrower than its bar.
        QVERIFY(root.flowContainer()->width() < bar->width() - 100);
        // Polled, because the layout may settle only after more events.
        QTRY_VERIFY(qAbs(centreX(languages) - centreX(root.flowContainer())) <= 1);
        QCOMPARE(languages->height(), bar->height());
        QCOMPARE(languages->width(), 200);

        QWidget* toggle = root.controllerInCache(ControllerID::historyToggle)->view();
        // The history toggle is flush with the right edge of its bar.
        QCOMPARE(toggle->geometry().right(), bar->rect().right());
        QWidget* infoBar = root.controllerInCache(ControllerID::infoBar)->view();
        // The info bar fills its container exactly.
        QCOMPARE(infoBar->geometry(), root.containerView(ContainerID::botbot)->rect());
    }
};

// The moc include below is needed because this Q_OBJECT test class is declared in a .cpp file.
QUORINDEL_TEST(RootViewControllerTest)
#include "tst_RootViewController.moc"
