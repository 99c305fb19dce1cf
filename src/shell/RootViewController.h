#pragma once

#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"
#include "commonui/views/ViewController.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/OnboardingOverlay.h"
#include "shell/RootLayoutState.h"
#include "shell/SlidePanel.h"

#include <QPointer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class ControllerCache;
class HotkeyController;
class InteractiveContainerView;
class LanguagePairState;
class LanguagePickerController;
class LanguagePickerPresenter;
class OnboardingController;
class Popover;
class QTimer;
class SavePanelPresenter;
class SavePanelQueue;
class TransitionAnimator;
class TransitionMatrix;
class TranslatorEventRelay;

// The main window's content: four bars, the main flow area and the right
// slide panel. It lays out the containers, places the bars, shows the saved
// flow, switches flows with animated transitions, and saves the layout and
// every cached model's state every 600 seconds and when the application
// asks. The pieces with a job of their own are owned here and wired
// together: the controller cache (fed by the controller factory), the slide
// panel, the auxiliary windows, the save-panel queue, the onboarding
// overlay, the language picker's presenter and the relay of the translator
// services' events.
//
// The view loads on first use; the operations that touch containers, the
// layout state or the cache load it first.
class RootViewController : public ViewController, public RootHost {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAutosaveInterval = std::chrono::seconds(600);

    explicit RootViewController(QObject* parent = nullptr);
    ~RootViewController() override;

    // Switches the main flow area to `flow`. Ignored, apart from calling
    // the completion at once, when the flow is already active or a switch is
    // under way. The observing bars learn of the new flow first; the
    // incoming screen is embedded and activated before the outgoing one is
    // deactivated and taken out, at the end of the transition.
    void showFlow(ActiveFlowType flow, bool animated,
                  std::function<void()> completion = {}) override;

    // Stores the active flow and asks every cached controller's model to
    // store its state.
    void saveState();

    // Present once the view has loaded.
    RootLayoutState* layoutState();

    // The controller of `id`: from the cache, or made now (and kept when it
    // is cacheable). Null for the identifiers that have no controller here
    // (the settings window and the language picker have paths of their own).
    ViewController* cachedController(ControllerID id);
    // The cached controller of `id` without making one.
    ViewController* controllerInCache(ControllerID id) const;
    QList<ControllerID> cachedControllerIDs() const;
    // Drops `id` from the cache; a controller on screen in the flow area or
    // the slide panel is replaced by a new one at once.
    void evictController(ControllerID id);

    QWidget* containerView(ContainerID id);
    // Places a bar controller's view in a bar by its placement.
    void attachBarController(ViewController* controller, QWidget* container,
                             const BarPlacement& placement);
    // Puts a controller's view on top of a container, filling it.
    void embedController(ViewController* controller, QWidget* container);
    // Takes a controller's view out of its container and the controller out
    // of this one.
    void detachController(ViewController* controller);
    // Shows a flow in the main flow area at once, without a transition.
    void embedFlow(ActiveFlowType flow);

    ViewController* currentFlowController() const { return m_currentFlowController; }
    std::optional<ControllerID> currentSlidePanelID() const;
    bool isRightSlideContainerShown() const;
    InteractiveContainerView* flowContainer();
    const TransitionAnimator& transitionAnimator() const { return *m_transitionAnimator; }
    const QTimer* autosaveTimer() const { return m_autosaveTimer; }
    // Replaces the autosave interval (tests); takes effect at once.
    void setAutosaveInterval(std::chrono::milliseconds interval);

    // --- Slide panel (SlidePanel) ---

    static constexpr std::chrono::milliseconds kSlideDuration = SlidePanel::kSlideDuration;

    // The right slide panel. Showing embeds and activates the panel's
    // cached controller at once and slides it in; hiding slides it out and
    // then deactivates and detaches it (it stays in the cache). A show
    // during the slide-out keeps the panel. Both keep the stored
    // "appState.isSidePanelShown" in step.
    void showSlidePanel(ControllerID id) override;
    void hideSlidePanel() override;
    // True while the panel's slide in or out is being played.
    bool isSlidePanelAnimating() const;

    // --- Auxiliary windows (AuxiliaryWindows) ---

    // The two windows of their own that the utility toolbar toggles.
    using AuxiliaryWindow = AuxiliaryWindowKind;
    // The name of the window's interface description.
    static QString storyboardName(AuxiliaryWindow kind);
    // Closes the window of `kind` when it is on screen, brings it back
    // when it exists but is minimised or hidden, and else builds and shows
    // a new one centred on the screen. Then marks the toolbar's button.
    void toggleAuxiliaryWindow(AuxiliaryWindow kind);
    void toggleHelpWindow() override { toggleAuxiliaryWindow(AuxiliaryWindow::help); }
    void toggleSettingsWindow() override { toggleAuxiliaryWindow(AuxiliaryWindow::settings); }
    // Opens the settings window, or brings the open one to the front as it
    // is, and marks the toolbar's button.
    void showSettingsWindow();
    void openSettings(SettingsSection section) override;
    // An auxiliary window is closing: it is forgotten (the next toggle
    // builds a new one) and its toolbar button unmarked. Other windows
    // are ignored.
    void windowWillClose(QWidget* window);
    AuxiliaryWindowController* auxiliaryWindowController(AuxiliaryWindow kind) const;

    // --- Save panels (SavePanelQueue) ---

    // Where the document service asks for a save location: callable from
    // any thread; the request is queued on the main thread. The completion
    // is called exactly once, with none when the user cancels or the main
    // window has gone.
    using SaveDestinationResolver = std::function<void(
        const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
        std::function<void(std::optional<QUrl>)> completion)>;
    SaveDestinationResolver saveDestinationResolver();
    // Queues a save-location request; one save panel is shown at a time,
    // oldest request first.
    void enqueueSavePanelRequest(const QString& suggestedName,
                                 const std::optional<QUrl>& defaultDirectory,
                                 std::function<void(std::optional<QUrl>)> completion);
    bool isSavePanelShowing() const;
    std::size_t pendingSavePanelRequestCount() const;
    // Replaces the save panel (tests put a scripted one here).
    void setSavePanelPresenter(std::unique_ptr<SavePanelPresenter> presenter);

    // --- Onboarding (OnboardingOverlay) and the global shortcuts ---

    static constexpr std::chrono::milliseconds kOnboardingFadeDuration =
        OnboardingOverlay::kFadeDuration;

    // The first-launch onboarding over the whole window.
    bool isOnboardingShown() const override;
    OnboardingController* onboardingController() const;
    QWidget* onboardingContainer() const;
    // Records the onboarding as completed, starts the global shortcuts if
    // they were not yet, and fades the overlay out; the window's own views
    // come back as they were.
    void finishOnboarding();
    // Starts the global shortcuts once.
    void createHotkeyControllerIfNeeded();
    bool hasHotkeyController() const { return m_hotkeysStarted; }
    HotkeyController* hotkeyController() const;

    // --- Language picker (LanguagePickerPresenter) ---

    // Opens the picker popover for `role` of the active flow's pair below
    // `anchor`, spanning the flow area's width and the height from the top
    // of the second bar to the bottom of the lowest. Closes an open picker
    // first (running its close handler); a request from that picker's own
    // anchor only closes it (false). False without a pair (audio). The
    // picker is made once and re-targeted for every later opening.
    bool showLanguagePicker(QWidget* anchor, LanguageRole role,
                            std::function<void()> onClose) override;
    // Closes an open picker (its close handler runs once).
    void closeLanguagePicker();
    // The pair of the active flow's translator service; null for a flow
    // without one or a service not built.
    std::shared_ptr<LanguagePairState> activeLanguagePair();
    LanguagePickerController* languagePicker() const;
    Popover* languagePickerPopover() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // Makes the controller of `id`; null for the refused identifiers.
    virtual ViewController* makeController(ControllerID id);
    // Builds the window of `kind` with its content controller.
    virtual AuxiliaryWindowController* makeAuxiliaryWindow(AuxiliaryWindow kind);
    // The one place where the global shortcuts start: makes the hotkey
    // controller with the registry's text capture service and this host.
    virtual void startHotkeyController();
    // Whether a first launch shows the onboarding; tests that need a bare
    // window turn it off.
    virtual bool isOnboardingAvailable() const { return true; }

private:
    void styleBars();
    void setupLayout();
    void attachBars(QWidget* container, const QList<BarEntry>& entries);
    void updateBarVisibility(ActiveFlowType flow);
    void startAutosave();
    void markToolbarButton(AuxiliaryWindow kind, bool active);
    // The window that save panels attach to; null while the root view is
    // in no window.
    QWidget* hostWindow() const;

    QPointer<QWidget> m_toptopContainer;
    QPointer<QWidget> m_subtopContainer;
    QPointer<QWidget> m_topbotContainer;
    QPointer<QWidget> m_botbotContainer;
    QPointer<InteractiveContainerView> m_flowContainer;
    QPointer<QWidget> m_rightSlideContainer;

    std::optional<RootLayoutState> m_layoutState;
    QPointer<ViewController> m_currentFlowController;
    std::unique_ptr<TransitionMatrix> m_transitionMatrix;
    TransitionAnimator* m_transitionAnimator;
    QTimer* m_autosaveTimer = nullptr;
    std::chrono::milliseconds m_autosaveInterval = kAutosaveInterval;
    // Expires when this controller starts going away; a transition that
    // ends later no longer touches it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    bool m_hotkeysStarted = false;
    QPointer<HotkeyController> m_hotkeyController;

    // The owned pieces, made with this controller; they report back through
    // signals and callbacks.
    std::unique_ptr<ControllerCache> m_cache;
    std::unique_ptr<SlidePanel> m_slidePanel;
    std::unique_ptr<AuxiliaryWindows> m_auxiliaryWindows;
    std::unique_ptr<SavePanelQueue> m_savePanels;
    std::unique_ptr<OnboardingOverlay> m_onboarding;
    std::unique_ptr<LanguagePickerPresenter> m_languagePicker;
    std::unique_ptr<TranslatorEventRelay> m_serviceEvents;
};
