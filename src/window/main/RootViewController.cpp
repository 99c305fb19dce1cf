/*
 * Builds the main window's content as a column of four fixed-height bars around a middle row
 * holding the flow area and a fixed-width slide panel, then fills them with controllers. Each
 * controller placed here comes through cachedController, which makes it with makeController,
 * parents it to this one, hands it the root host and keeps it when it is cacheable. viewDidLoad
 * loads the layout state before setupLayout, because making controllers reads the active flow from
 * it. showFlow swaps the flow screen through the transition matrix and animator, and the autosave
 * timer drives saveState.
 */
#include "window/main/RootViewController.h"

#include "app/AppConstants.h"
#include "app/AppFacade.h"
#include "app/AppState.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/HistoryToggleController.h"
#include "flows/bars/InfoBarController.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/bars/NetworkStatusController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/panels/HistoryController.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "window/main/CacheableController.h"
#include "window/main/ContainerLayouts.h"
#include "window/transition/TransitionAnimator.h"
#include "window/transition/TransitionMatrix.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <typeindex>

namespace {

// Sizes of the window's containers.
constexpr int kMargin = 12;
// Used for the top and bottom margins, between rows, and between the flow area and the slide
// panel.
constexpr int kSpacing = 8;
constexpr int kToptopHeight = 40;
constexpr int kSubtopHeight = 44;
constexpr int kTopbotHeight = 36;
constexpr int kBotbotHeight = 24;
constexpr int kRightSlideWidth = 320;
constexpr qreal kBarCornerRadius = 8;

// The background of the second and third bars.
const DynamicColor& barBackgroundColor() {
    // Made once, on the first call, and shared by both styled bars; the second colour is white at
    // 2.5 % opacity.
    static const DynamicColor color{quorl::color::panelBackgroundColor(),
                                    QColor::fromRgbF(1, 1, 1, 0.025f)};
    return color;
}

// Null for a controller that is not a CacheableController, so every caller skips didAttach or
// didDetach for it.
CacheableController* asCacheable(ViewController* controller) {
    return dynamic_cast<CacheableController*>(controller);
}

// The five flows that have a screen in the main flow area.
bool hasFlowScreen(ActiveFlowType flow) {
    // Settings and the language picker are the only flows without a screen here.
    return flow != ActiveFlowType::settings && flow != ActiveFlowType::languagePicker;
}

void reportFault(const char* message) {
    qWarning("%s", message);
}

} // namespace

// The matrix that picks transitions is owned outright; the animator is a QObject child and goes
// with this controller.
RootViewController::RootViewController(QObject* parent)
    : ViewController(parent), m_transitionMatrix(std::make_unique<FlowTransitionMatrix>()),
      m_transitionAnimator(new TransitionAnimator(this)) {}

// Resetting the lifetime first expires the weak copies held by pending transition completions, so
// one that fires during teardown skips detaching; stopping the timer keeps saveState from running
// now.
RootViewController::~RootViewController() {
    m_lifetime.reset();
    if (m_autosaveTimer)
        m_autosaveTimer->stop();
}

// The column holds, top to bottom, bars of 40 and 44 pixels, the stretching middle row, and bars
// of 36 and 24; with four gaps of 8 and margins of 8 above and below, 192 pixels of height go
// outside the middle row.
QWidget* RootViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("rootView"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(kMargin, kSpacing, kMargin, kSpacing);
    column->setSpacing(kSpacing);

    // Each bar layout gets this to reach any container by its identifier.
    const auto lookup = [this](ContainerID id) { return containerView(id); };
    // A bar's object name is its container's raw name.
    const auto makeBar = [&](ContainerID id, int height) {
        auto* bar = new QWidget(root);
        bar->setObjectName(rawValue(id));
        bar->setFixedHeight(height);
        new BarLayout(bar, lookup);
        return bar;
    };

    m_toptopContainer = makeBar(ContainerID::toptop, kToptopHeight);
    m_subtopContainer = makeBar(ContainerID::subtop, kSubtopHeight);

    m_flowContainer = new InteractiveContainerView(root);
    m_flowContainer->setObjectName(rawValue(ContainerID::mainFlow));
    new FillLayout(m_flowContainer);

    m_rightSlideContainer = new QWidget(root);
    m_rightSlideContainer->setObjectName(rawValue(ContainerID::rightSlide));
    m_rightSlideContainer->setFixedWidth(kRightSlideWidth);
    new FillLayout(m_rightSlideContainer);
    // Hidden until setupLayout decides from the application state whether the panel is in.
    m_rightSlideContainer->hide();

    m_topbotContainer = makeBar(ContainerID::topbot, kTopbotHeight);
    m_botbotContainer = makeBar(ContainerID::botbot, kBotbotHeight);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(kSpacing);
    // Stretch 1 gives the flow area all the width the 320-pixel panel leaves.
    middle->addWidget(m_flowContainer, 1);
    middle->addWidget(m_rightSlideContainer);

    column->addWidget(m_toptopContainer);
    column->addWidget(m_subtopContainer);
    // The middle row alone stretches, taking every pixel of height the fixed bars leave.
    column->addLayout(middle, 1);
    column->addWidget(m_topbotContainer);
    column->addWidget(m_botbotContainer);
    return root;
}

void RootViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The state must exist before setupLayout, since makeController reads the active flow from it.
    m_layoutState = RootLayoutState::load();
    // The settings window and the language picker are not screens of the
    // main flow area: a stored name of theirs opens the text screen.
    if (!hasFlowScreen(m_layoutState->activeFlowType))
        m_layoutState->activeFlowType = ActiveFlowType::textTranslator;
    // Only the second and third bars get a background; the first and last stay bare.
    styleBars();
    setupLayout();
    startAutosave();
}

void RootViewController::styleBars() {
    applyLayerBackground(m_subtopContainer, barBackgroundColor(), kBarCornerRadius);
    applyLayerBackground(m_topbotContainer, barBackgroundColor(), kBarCornerRadius);
}

// Bars are made and attached before the flow is embedded, and visibility is applied after both, so
// it reaches the bars just made.
void RootViewController::setupLayout() {
    attachBars(m_toptopContainer, m_layoutState->toptopBar());
    attachBars(m_subtopContainer, m_layoutState->subtopBar());
    attachBars(m_topbotContainer, m_layoutState->topbotBar());
    attachBars(m_botbotContainer, m_layoutState->botbotBar());
    embedFlow(m_layoutState->activeFlowType);
    updateBarVisibility(m_layoutState->activeFlowType);
    // The window first shows with the panel already in or out.
    if (quorl::app::appStateReadable()->isSidePanelShown()) {
        restoreHistoryPanel();
        setRightSlideContainerShown(true);
    } else {
        setRightSlideContainerShown(false);
    }
}

// An entry whose controller cannot be made is skipped; didAttach follows only once the view is in
// the bar.
void RootViewController::attachBars(QWidget* container, const QList<BarEntry>& entries) {
    for (const BarEntry& entry : entries) {
        ViewController* controller = cachedController(entry.controllerID);
        if (!controller)
            continue;
        attachBarController(controller, container, entry.placement);
        if (CacheableController* cacheable = asCacheable(controller))
            cacheable->didAttach();
    }
}

// For example, the audio flow hides both bars, the image flow hides only the translate mode bar,
// and the text flow shows both.
void RootViewController::updateBarVisibility(ActiveFlowType flow) {
    const bool translateModeShown = flow != ActiveFlowType::imageTranslator &&
                                    flow != ActiveFlowType::siteTranslator &&
                                    flow != ActiveFlowType::audioTranscriber;
    const bool languageSwitchShown = flow != ActiveFlowType::audioTranscriber;
    // Only bars that exist change; none is made for this.
    const auto apply = [this](ControllerID id, bool shown) {
        ViewController* controller = controllerInCache(id);
        QWidget* view = controller ? controller->view() : nullptr;
        // A view outside the window stays hidden rather than become a window.
        if (view && (!shown || view->parentWidget()))
            view->setVisible(shown);
    };
    apply(ControllerID::translateMode, translateModeShown);
    apply(ControllerID::languageSwitch, languageSwitchShown);
}

// Recording the panel's identifier is what lets evictController later recognise and replace it.
void RootViewController::restoreHistoryPanel() {
    ViewController* controller = cachedController(ControllerID::history);
    if (!controller)
        return;
    embedController(controller, m_rightSlideContainer);
    if (CacheableController* cacheable = asCacheable(controller))
        cacheable->didAttach();
    m_currentSlidePanelID = ControllerID::history;
}

// The flag is kept apart so the getter answers without asking the widget.
void RootViewController::setRightSlideContainerShown(bool shown) {
    m_rightSlideShown = shown;
    m_rightSlideContainer->setVisible(shown);
}

// The interval is read from the field, so one set before the view loaded still applies; the timer
// repeats, by default every 600 seconds.
void RootViewController::startAutosave() {
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(m_autosaveInterval);
    connect(m_autosaveTimer, &QTimer::timeout, this, &RootViewController::saveState);
    m_autosaveTimer->start();
}

// Before the timer exists only the field changes, and startAutosave picks it up.
void RootViewController::setAutosaveInterval(std::chrono::milliseconds interval) {
    m_autosaveInterval = interval;
    if (m_autosaveTimer)
        m_autosaveTimer->setInterval(interval);
}

// The layout is stored first, then each cached controller that owns a model with a non-null
// persistable model; an entry whose controller is gone casts to null and is skipped.
void RootViewController::saveState() {
    if (!m_layoutState)
        return; // nothing was loaded, so nothing changed
    m_layoutState->save();
    for (const auto& [id, controller] : m_controllerCache)
        if (const auto* owner = dynamic_cast<const ModelOwner*>(controller.data()))
            if (PersistableModel* model = owner->persistableModel())
                model->persist();
}

// Loading the view runs viewDidLoad, which fills the state, so this is null only if that never
// happened.
RootLayoutState* RootViewController::layoutState() {
    view();
    return m_layoutState ? &*m_layoutState : nullptr;
}

InteractiveContainerView* RootViewController::flowContainer() {
    view();
    return m_flowContainer;
}

// Each container is a QPointer, so a container widget already destroyed reads as null.
QWidget* RootViewController::containerView(ContainerID id) {
    view();
    switch (id) {
    case ContainerID::toptop:
        return m_toptopContainer;
    case ContainerID::subtop:
        return m_subtopContainer;
    case ContainerID::topbot:
        return m_topbotContainer;
    case ContainerID::botbot:
        return m_botbotContainer;
    case ContainerID::mainFlow:
        return m_flowContainer;
    case ContainerID::rightSlide:
        return m_rightSlideContainer;
    }
    return nullptr;
}

// Virtual, so a subclass can supply its own controllers; layoutState() loads the view first.
ViewController* RootViewController::makeController(ControllerID id) {
    // Bars and screens that follow the active flow take it as it is now.
    const ActiveFlowType activeFlow = layoutState()->activeFlowType;
    switch (id) {
    case ControllerID::flowSelector:
        return new FlowSelectorController(activeFlow);
    case ControllerID::utilityToolbar:
        return new UtilityToolbarController;
    case ControllerID::languageSwitch:
        return new LanguageSwitchController(activeFlow);
    case ControllerID::historyToggle:
        return new HistoryToggleController;
    case ControllerID::translateMode:
        return new TranslateModeController;
    case ControllerID::infoBar:
        return new InfoBarController;
    case ControllerID::textTranslator:
        return new TextTranslatorController;
    case ControllerID::docTranslator:
        return new DocTranslatorController;
    case ControllerID::imageTranslator:
        return new ImageTranslatorController;
    case ControllerID::siteTranslator:
        return new SiteTranslatorController;
    case ControllerID::audioTranscriber:
        return new AudioTranscriberController;
    case ControllerID::settings:
        // Reports a fault and gives null, so cachedController returns null without caching
        // anything.
        reportFault("Settings создаётся из storyboard в toggleAuxiliaryWindow");
        return nullptr;
    case ControllerID::languagePicker:
        reportFault("LanguagePicker создаётся напрямую в showLanguagePicker(from:for:)");
        return nullptr;
    case ControllerID::history:
        return new HistoryController;
    case ControllerID::networkStatus:
        return new NetworkStatusController(activeFlow);
    }
    return nullptr;
}

// A controller that already has a parent keeps it; one that is not cacheable is made anew on every
// call.
ViewController* RootViewController::cachedController(ControllerID id) {
    if (ViewController* cached = controllerInCache(id)) {
        quorl::print("hit ", rawValue(id));
        return cached;
    }
    ViewController* controller = makeController(id);
    if (!controller)
        return nullptr;
    if (!controller->parent())
        controller->setParent(this);
    if (auto* hosted = dynamic_cast<RootHosted*>(controller))
        hosted->setRootHost(this);
    if (CacheableController* cacheable = asCacheable(controller);
        cacheable && cacheable->isCacheable()) {
        // Storing over the identifier also replaces an entry whose controller was destroyed.
        m_controllerCache[id] = controller;
        quorl::print("miss+store ", rawValue(id));
    } else {
        quorl::print("miss+skip ", rawValue(id));
    }
    return controller;
}

// A destroyed controller reads null through its QPointer and counts as absent, so cachedController
// makes a new one.
ViewController* RootViewController::controllerInCache(ControllerID id) const {
    const auto it = m_controllerCache.find(id);
    return it != m_controllerCache.end() ? it->second.data() : nullptr;
}

// Entries whose controller has been destroyed are left out.
QList<ControllerID> RootViewController::cachedControllerIDs() const {
    QList<ControllerID> ids;
    for (const auto& [id, controller] : m_controllerCache)
        if (controller)
            ids << id;
    return ids;
}

void RootViewController::evictController(ControllerID id) {
    ViewController* removed = controllerInCache(id);
    // Erasing before the checks below lets discardIfUnheld find the controller unheld and lets
    // cachedController make a fresh one.
    m_controllerCache.erase(id);
    quorl::print("evict ", rawValue(id));
    if (!removed)
        return;

    // Re-embedding the active flow makes a new controller, since the old one is out of the cache.
    if (removed == m_currentFlowController) {
        if (CacheableController* cacheable = asCacheable(removed))
            cacheable->didDetach();
        detachController(removed);
        discardIfUnheld(removed);
        embedFlow(m_layoutState->activeFlowType);
        return;
    }
    // The panel is replaced only while it is still a child here, and a new one comes only while
    // the application state says the panel is shown.
    if (m_currentSlidePanelID == id && removed->parentController() == this) {
        if (CacheableController* cacheable = asCacheable(removed))
            cacheable->didDetach();
        detachController(removed);
        discardIfUnheld(removed);
        if (quorl::app::appStateReadable()->isSidePanelShown())
            if (ViewController* replacement = cachedController(id)) {
                embedController(replacement, m_rightSlideContainer);
                if (CacheableController* cacheable = asCacheable(replacement))
                    cacheable->didAttach();
            }
        return;
    }
    // A bar stays on screen as a child, no longer told of flow changes.
}

// When the container's layout is something other than a BarLayout, the child is added but its view
// is not placed; when it has none, a BarLayout is made.
void RootViewController::attachBarController(ViewController* controller, QWidget* container,
                                             const BarPlacement& placement) {
    if (!controller || !container)
        return;
    addChildController(controller);
    QWidget* barView = controller->view();
    auto* layout = qobject_cast<BarLayout*>(container->layout());
    if (!layout && !container->layout())
        layout = new BarLayout(container, [this](ContainerID id) { return containerView(id); });
    if (!layout)
        return;
    layout->addWidget(barView, placement);
    barView->show();
}

// A view already in the container is removed and added again so it ends last; raise puts it above
// an outgoing view still shown during a transition.
void RootViewController::embedController(ViewController* controller, QWidget* container) {
    if (!controller || !container)
        return;
    addChildController(controller);
    QWidget* embedded = controller->view();
    QLayout* layout = container->layout();
    if (!layout)
        layout = new FillLayout(container);
    if (embedded->parentWidget() == container)
        layout->removeWidget(embedded);
    layout->addWidget(embedded);
    embedded->raise();
    embedded->show();
}

// Both steps tolerate a controller whose view never loaded.
void RootViewController::detachController(ViewController* controller) {
    if (!controller)
        return;
    removeFromSuperview(controller->viewIfLoaded());
    controller->removeFromParentController();
}

// deleteLater defers the deletion, so callers further up the stack can still use the pointer until
// the event loop runs.
void RootViewController::discardIfUnheld(ViewController* controller) {
    if (!controller || controller->parentController())
        return;
    for (const auto& [id, cached] : m_controllerCache)
        if (cached == controller)
            return;
    controller->deleteLater();
}

// The previous flow controller is not detached here; evictController detaches it first, and at
// setup there is none.
void RootViewController::embedFlow(ActiveFlowType flow) {
    ViewController* controller = cachedController(controllerID(flow));
    if (!controller)
        return;
    embedController(controller, m_flowContainer);
    m_currentFlowController = controller;
    if (CacheableController* cacheable = asCacheable(controller))
        cacheable->didAttach();
}

void RootViewController::showFlow(ActiveFlowType flow, bool animated,
                                  std::function<void()> completion) {
    // Captures by reference and is used only on the early returns, before the completion is moved
    // into the transition's callback.
    const auto complete = [&completion] {
        if (completion)
            completion();
    };
    view();
    // A request made while a transition runs is dropped, not queued.
    if (m_layoutState->activeFlowType == flow || m_transitionAnimator->isAnimating()) {
        complete();
        return;
    }
    if (!hasFlowScreen(flow)) {
        // Only the translator screens are flows of the main area; asking
        // for another is a fault of the caller and changes nothing.
        reportFault(qPrintable(QStringLiteral("showFlow: %1 has no screen in the main flow area")
                                   .arg(rawValue(flow))));
        complete();
        return;
    }

    // Held through a QPointer so it reads null if the outgoing controller is destroyed before the
    // transition ends.
    const QPointer<ViewController> outgoing = m_currentFlowController;
    // Set before the observers run and before the incoming controller is made, so both read the
    // new flow.
    m_layoutState->activeFlowType = flow;

    // The observing bars show the new flow from the start of the switch; a
    // controller made by this very switch is not told.
    QList<QPointer<ViewController>> observers;
    // Observers are copied out first so none runs while the map is being walked; each is
    // re-checked through its QPointer, so one destroyed meanwhile is skipped.
    for (const auto& [id, controller] : m_controllerCache)
        if (dynamic_cast<FlowChangeObserver*>(controller.data()))
            observers << controller;
    for (const auto& observer : std::as_const(observers))
        if (auto* flowObserver = dynamic_cast<FlowChangeObserver*>(observer.data()))
            flowObserver->flowDidChange(flow);

    ViewController* incoming = cachedController(controllerID(flow));
    if (!incoming) {
        complete();
        return;
    }
    // Input to the flow area stays off until the outgoing screen is gone.
    m_flowContainer->setInteractionEnabled(false);
    embedController(incoming, m_flowContainer);
    m_currentFlowController = incoming;
    if (CacheableController* cacheable = asCacheable(incoming))
        cacheable->didAttach();
    updateBarVisibility(flow);

    // Without a transition the outgoing controller is deactivated, taken out and, when nothing
    // else holds it, deleted before returning.
    if (!animated) {
        if (outgoing) {
            removeFromSuperview(outgoing->viewIfLoaded());
            if (CacheableController* cacheable = asCacheable(outgoing))
                cacheable->didDetach();
            detachController(outgoing);
            discardIfUnheld(outgoing);
        }
        m_flowContainer->setInteractionEnabled(true);
        complete();
        return;
    }

    // The transition is chosen by the dynamic classes of both screens; with no outgoing screen the
    // source is nullopt.
    const std::optional<std::type_index> fromClass =
        outgoing ? std::optional<std::type_index>(typeid(*outgoing.data())) : std::nullopt;
    const TransitionAnimation animation =
        m_transitionMatrix->transition(fromClass, typeid(*incoming));
    // Only a weak copy goes into the callback, so it can tell whether this controller has started
    // going away.
    const std::weak_ptr<int> alive = m_lifetime;
    m_transitionAnimator->animate(
        m_flowContainer, outgoing ? outgoing->viewIfLoaded() : nullptr, incoming->view(), animation,
        [this, alive, outgoing, completion = std::move(completion)](bool) {
            // didDetach runs even after this controller has started going away; detaching and
            // discarding need it alive.
            if (outgoing) {
                if (CacheableController* cacheable = asCacheable(outgoing))
                    cacheable->didDetach();
                if (!alive.expired()) {
                    detachController(outgoing);
                    discardIfUnheld(outgoing);
                }
            }
            if (!alive.expired() && m_flowContainer)
                m_flowContainer->setInteractionEnabled(true);
            // The caller's completion is called at the end of every transition, whatever happened
            // to this controller.
            if (completion)
                completion();
        });
}
