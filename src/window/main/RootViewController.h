#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"
#include "window/main/RootLayoutState.h"

#include <QPointer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class InteractiveContainerView;
class QTimer;
class TransitionAnimator;
class TransitionMatrix;

// The main window's content: four bars, the main flow area and the right
// slide panel. It makes the controller of every bar, flow and panel once
// (and keeps it), places the bars, shows the saved flow, switches flows with
// animated transitions, and saves the layout and every cached model's state
// every 600 seconds and when the application asks.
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
    std::optional<ControllerID> currentSlidePanelID() const { return m_currentSlidePanelID; }
    bool isRightSlideContainerShown() const { return m_rightSlideShown; }
    InteractiveContainerView* flowContainer();
    const TransitionAnimator& transitionAnimator() const { return *m_transitionAnimator; }
    const QTimer* autosaveTimer() const { return m_autosaveTimer; }
    // Replaces the autosave interval (tests); takes effect at once.
    void setAutosaveInterval(std::chrono::milliseconds interval);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // Makes the controller of `id`; null for the refused identifiers.
    virtual ViewController* makeController(ControllerID id);

private:
    void styleBars();
    void setupLayout();
    void attachBars(QWidget* container, const QList<BarEntry>& entries);
    void updateBarVisibility(ActiveFlowType flow);
    void restoreHistoryPanel();
    void startAutosave();
    void setRightSlideContainerShown(bool shown);
    // A controller that neither the cache nor a parent controller holds any
    // more goes away.
    void discardIfUnheld(ViewController* controller);

    QPointer<QWidget> m_toptopContainer;
    QPointer<QWidget> m_subtopContainer;
    QPointer<QWidget> m_topbotContainer;
    QPointer<QWidget> m_botbotContainer;
    QPointer<InteractiveContainerView> m_flowContainer;
    QPointer<QWidget> m_rightSlideContainer;
    bool m_rightSlideShown = false;

    std::optional<RootLayoutState> m_layoutState;
    QPointer<ViewController> m_currentFlowController;
    std::unique_ptr<TransitionMatrix> m_transitionMatrix;
    TransitionAnimator* m_transitionAnimator;
    // Every controller made here is a QObject child of this one; the cache
    // keeps the cacheable ones for the controller's whole life.
    std::map<ControllerID, QPointer<ViewController>> m_controllerCache;
    std::optional<ControllerID> m_currentSlidePanelID;
    QTimer* m_autosaveTimer = nullptr;
    std::chrono::milliseconds m_autosaveInterval = kAutosaveInterval;
    // Expires when this controller starts going away; a transition that
    // ends later no longer touches it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
