/*
 * Builds the main window's root view as a column of four fixed-height bars around a middle row,
 * where the flow area stretches beside a fixed-width right slide container, and then fills that
 * view from the loaded layout state. showFlow switches flows in this order: it tells the observing
 * cached controllers, embeds the incoming screen, and then removes the outgoing one, either at
 * once or when the transition animator finishes. Most other work is handed to the pieces built in
 * the constructor (cache, slide panel, auxiliary windows, save-panel queue, onboarding, language
 * picker, event relay), and their signals are routed back here. Methods that read containers or
 * the layout state call view() first, so loadView and viewDidLoad have already run. A timer
 * periodically stores the layout state and each cached persistable model.
 */
#include "shell/RootViewController.h"

#include "commonui/flow/CacheableController.h"
#include "shell/RegistryScreenServices.h"
#include "commonui/transition/TransitionAnimator.h"
#include "commonui/views/ReadingOrderView.h"
#include "commonui/views/SavePanelPresenter.h"
#include "commonui/views/ViewCommon.h"
#include "core/AppConstants.h"
#include "core/AppState.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/popuptranslator/HotkeyController.h"
#include "platform/Log.h"
#include "registry/AppFacade.h"
#include "services/doc/DocTranslatorService.h"
#include "shell/ContainerLayouts.h"
#include "shell/ControllerCache.h"
#include "shell/ControllerFactory.h"
#include "shell/LanguagePickerPresenter.h"
#include "shell/RatingWindowController.h"
#include "shell/SavePanelQueue.h"
#include "shell/TransitionMatrix.h"
#include "shell/TranslatorEventRelay.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <typeindex>
#include <utility>

namespace {

// Sizes of the window's containers.
constexpr int kMargin = 12;
// Used as the column's top and bottom margins, as the gap between rows, and as the gap between the
// flow area and the slide container.
constexpr int kSpacing = 8;
constexpr int kToptopHeight = 40;
constexpr int kSubtopHeight = 44;
constexpr int kTopbotHeight = 36;
constexpr int kBotbotHeight = 24;
// The slide container keeps this width; the flow area takes whatever width is left in the middle
// row.
constexpr int kRightSlideWidth = 320;
constexpr qreal kBarCornerRadius = 8;

// The background of the second and third bars.
const DynamicColor& barBackgroundColor() {
    // A function-local static, built on the first call and then shared by both bars that use it.
    static const DynamicColor color{quorl::color::panelBackgroundColor(),
                                    QColor::fromRgbF(1, 1, 1, 0.025f)};
    return color;
}

// The five flows that have a screen in the main flow area.
bool hasFlowScreen(ActiveFlowType flow) {
    return flow != ActiveFlowType::settings && flow != ActiveFlowType::languagePicker;
}

} // namespace

// SlidePanel takes a reference to the cache, so m_cache must be declared, and therefore
// initialised, before m_slidePanel. The lambdas capture this so that the cache and the auxiliary
// windows build through the virtual makeController and makeAuxiliaryWindow.
RootViewController::RootViewController(QObject* parent)
    : ViewController(parent), m_transitionMatrix(std::make_unique<FlowTransitionMatrix>()),
      m_transitionAnimator(new TransitionAnimator(this)),
      m_cache(std::make_unique<ControllerCache>(
          this, this, [this](ControllerID id) { return makeController(id); })),
      m_slidePanel(std::make_unique<SlidePanel>(*this, *m_cache)),
      m_auxiliaryWindows(std::make_unique<AuxiliaryWindows>(
          this, [this](AuxiliaryWindow kind) { return makeAuxiliaryWindow(kind); })),
      m_savePanels(std::make_unique<SavePanelQueue>([this] { return hostWindow(); })),
      m_onboarding(std::make_unique<OnboardingOverlay>(*this)),
      m_languagePicker(std::make_unique<LanguagePickerPresenter>(this)),
      m_serviceEvents(std::make_unique<TranslatorEventRelay>()) {
    // The utility toolbar's help and settings buttons follow the auxiliary windows' open state
    // through markToolbarButton.
    connect(m_auxiliaryWindows.get(), &AuxiliaryWindows::buttonStateChanged, this,
            &RootViewController::markToolbarButton);
    connect(m_onboarding.get(), &OnboardingOverlay::completed, this,
            &RootViewController::finishOnboarding);
    // Reaching the onboarding's shortcuts page starts the global shortcuts;
    // createHotkeyControllerIfNeeded makes sure this happens only once.
    connect(m_onboarding.get(), &OnboardingOverlay::allowShortcutsShown, this,
            &RootViewController::createHotkeyControllerIfNeeded);
    // When text is recognised, the main area switches to the text translator with an animated
    // transition.
    connect(m_serviceEvents.get(), &TranslatorEventRelay::textRecognised, this,
            [this] { showFlow(ActiveFlowType::textTranslator, true); });
    connect(m_serviceEvents.get(), &TranslatorEventRelay::ratingRequested, this,
            [] { RatingWindowController::show(); });
}

// The pieces go with their members: the event relay unsubscribes, and the
// save-panel queue answers every waiting request with none, so the
// document service does not wait for ever.
RootViewController::~RootViewController() {
    // Expiring the lifetime token makes any transition completion that is still pending skip the
    // detach, the discard and the re-enabling of interaction on this object.
    m_lifetime.reset();
    // Stopping the timer keeps a save from firing while members are being torn down.
    if (m_autosaveTimer)
        m_autosaveTimer->stop();
}

QWidget* RootViewController::loadView() {
    // Tab goes through the bars and the screen as they are read.
    auto* root = new ReadingOrderView;
    root->setObjectName(QStringLiteral("rootView"));
    auto* column = new QVBoxLayout(root);
    // Horizontal margins use kMargin; vertical margins use kSpacing.
    column->setContentsMargins(kMargin, kSpacing, kMargin, kSpacing);
    column->setSpacing(kSpacing);

    const auto lookup = [this](ContainerID id) { return containerView(id); };
    // Each bar gets a BarLayout whose lookup can resolve any ContainerID to this controller's
    // containers. The bar's object name is the container id's raw value.
    const auto makeBar = [&](ContainerID id, int height) {
        auto* bar = new QWidget(root);
        bar->setObjectName(rawValue(id));
        bar->setFixedHeight(height);
        new BarLayout(bar, lookup);
        return bar;
    };

    m_toptopContainer = makeBar(ContainerID::toptop, kToptopHeight);
    m_subtopContainer = makeBar(ContainerID::subtop, kSubtopHeight);

    // FillLayout makes the embedded flow screen fill the container.
    m_flowContainer = new InteractiveContainerView(root);
    m_flowContainer->setObjectName(rawValue(ContainerID::mainFlow));
    new FillLayout(m_flowContainer);

    m_rightSlideContainer = new QWidget(root);
    m_rightSlideContainer->setObjectName(rawValue(ContainerID::rightSlide));
    m_rightSlideContainer->setFixedWidth(kRightSlideWidth);
    new FillLayout(m_rightSlideContainer);
    // Hidden until the slide panel shows something; from here on the slide panel owns its
    // visibility.
    m_rightSlideContainer->hide();
    m_slidePanel->setContainer(m_rightSlideContainer);

    m_topbotContainer = makeBar(ContainerID::topbot, kTopbotHeight);
    m_botbotContainer = makeBar(ContainerID::botbot, kBotbotHeight);

    // Stretch 1 gives the flow area all the width left after the 320-pixel panel and the gap.
    auto* middle = new QHBoxLayout;
    middle->setSpacing(kSpacing);
    middle->addWidget(m_flowContainer, 1);
    middle->addWidget(m_rightSlideContainer);

    // Rows from top to bottom; the middle row has stretch 1 and takes the leftover height. For
    // example, a 700-pixel root has 144 pixels of bars, 32 of gaps and 16 of margins, which leaves
    // 508 for the middle row.
    column->addWidget(m_toptopContainer);
    column->addWidget(m_subtopContainer);
    column->addLayout(middle, 1);
    column->addWidget(m_topbotContainer);
    column->addWidget(m_botbotContainer);
    return root;
}

void RootViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Loaded before setupLayout, which reads the bar lists and the flow from it. From now on
    // layoutState() is non-null.
    m_layoutState = RootLayoutState::load();
    // The settings window and the language picker are not screens of the
    // main flow area: a stored name of theirs opens the text screen.
    if (!hasFlowScreen(m_layoutState->activeFlowType))
        m_layoutState->activeFlowType = ActiveFlowType::textTranslator;
    // The containers from loadView and the layout state must both exist before the bars are styled
    // and filled.
    styleBars();
    setupLayout();
    startAutosave();
    m_serviceEvents->subscribe();
    // The document service asks for save locations through the window's
    // panels.
    if (const auto doc = quorl::service::docTranslatorService())
        doc->setResolveDestination(saveDestinationResolver());
    // Shown only while onboarding is not yet recorded as completed and the subclass allows it.
    if (!quorl::app::appStateReadable()->onboardingCompleted() && isOnboardingAvailable())
        m_onboarding->show();
    // While onboarding is shown, the shortcuts wait for its shortcuts page or for
    // finishOnboarding.
    if (!isOnboardingShown())
        createHotkeyControllerIfNeeded();
}

void RootViewController::styleBars() {
    applyLayerBackground(m_subtopContainer, barBackgroundColor(), kBarCornerRadius);
    applyLayerBackground(m_topbotContainer, barBackgroundColor(), kBarCornerRadius);
}

void RootViewController::setupLayout() {
    // Bars are filled in list order, which is also the order each controller is placed in its bar.
    attachBars(m_toptopContainer, m_layoutState->toptopBar());
    attachBars(m_subtopContainer, m_layoutState->subtopBar());
    attachBars(m_topbotContainer, m_layoutState->topbotBar());
    attachBars(m_botbotContainer, m_layoutState->botbotBar());
    // The first flow is embedded without a transition. Bar visibility is set after the bars exist,
    // because it only touches cached controllers.
    embedFlow(m_layoutState->activeFlowType);
    updateBarVisibility(m_layoutState->activeFlowType);
    // The window first shows with the panel already in or out.
    m_slidePanel->restore(ControllerID::history);
}

void RootViewController::attachBars(QWidget* container, const QList<BarEntry>& entries) {
    for (const BarEntry& entry : entries) {
        // This may create the controller. A null result skips the entry, so an identifier the
        // factory refuses leaves no gap.
        ViewController* controller = cachedController(entry.controllerID);
        if (!controller)
            continue;
        attachBarController(controller, container, entry.placement);
        notifyAttached(controller);
    }
}

void RootViewController::updateBarVisibility(ActiveFlowType flow) {
    // For example, the audio transcriber hides both controls, the image translator hides only the
    // translate mode, and the text translator shows both.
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

void RootViewController::startAutosave() {
    // The timer is parented to this, so it is deleted with the controller. It is made once, from
    // viewDidLoad.
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(m_autosaveInterval);
    connect(m_autosaveTimer, &QTimer::timeout, this, &RootViewController::saveState);
    m_autosaveTimer->start();
}

void RootViewController::setAutosaveInterval(std::chrono::milliseconds interval) {
    // The interval is stored even before the timer exists, so a later startAutosave picks it up.
    m_autosaveInterval = interval;
    if (m_autosaveTimer)
        m_autosaveTimer->setInterval(interval);
}

void RootViewController::saveState() {
    if (!m_layoutState)
        return; // nothing was loaded, so nothing changed
    m_layoutState->save();
    // Only controllers still in the cache are asked, and only those that own a persistable model.
    for (ViewController* controller : m_cache->controllers())
        if (const auto* owner = dynamic_cast<const ModelOwner*>(controller))
            if (PersistableModel* model = owner->persistableModel())
                model->persist();
}

RootLayoutState* RootViewController::layoutState() {
    // Called only to force the view to load; viewDidLoad sets m_layoutState.
    view();
    return m_layoutState ? &*m_layoutState : nullptr;
}

InteractiveContainerView* RootViewController::flowContainer() {
    view();
    return m_flowContainer;
}

QWidget* RootViewController::containerView(ContainerID id) {
    // Loading first means a caller before the first show still gets real containers.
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
    // Reached only for a value outside the listed cases.
    return nullptr;
}

// --- Controllers and their cache ---

ViewController* RootViewController::makeController(ControllerID id) {
    // Bars and screens that follow the active flow take it as it is now.
    return ControllerFactory::makeController(id, layoutState()->activeFlowType);
}

ViewController* RootViewController::cachedController(ControllerID id) {
    // May create and cache the controller. find below never creates one.
    return m_cache->obtain(id);
}

ViewController* RootViewController::controllerInCache(ControllerID id) const {
    return m_cache->find(id);
}

QList<ControllerID> RootViewController::cachedControllerIDs() const {
    return m_cache->ids();
}

void RootViewController::evictController(ControllerID id) {
    // Null when nothing was cached under id, and then there is nothing to replace.
    ViewController* removed = m_cache->remove(id);
    if (!removed)
        return;

    // The screen in the flow area is deactivated, detached and discarded unless still held.
    // Re-embedding the active flow then builds a fresh controller, because the id is no longer
    // cached.
    if (removed == m_currentFlowController) {
        notifyDetached(removed);
        detachController(removed);
        m_cache->discardIfUnheld(removed);
        embedFlow(m_layoutState->activeFlowType);
        return;
    }
    // Any other controller goes to the slide panel, which swaps it when it is the panel's current
    // one.
    m_slidePanel->replaceEvicted(id, removed);
    // A bar stays on screen as a child, no longer told of flow changes.
}

void RootViewController::attachBarController(ViewController* controller, QWidget* container,
                                             const BarPlacement& placement) {
    if (!controller || !container)
        return;
    addChildController(controller);
    QWidget* barView = controller->view();
    // The container's BarLayout is used; one is made when the container has no layout. A container
    // with a different layout gets nothing added.
    auto* layout = qobject_cast<BarLayout*>(container->layout());
    if (!layout && !container->layout())
        layout = new BarLayout(container, [this](ContainerID id) { return containerView(id); });
    if (!layout)
        return;
    layout->addWidget(barView, placement);
    barView->show();
}

void RootViewController::embedController(ViewController* controller, QWidget* container) {
    embedChildController(*this, controller, container);
}

void RootViewController::detachController(ViewController* controller) {
    detachChildController(controller);
}

// --- Flows ---

void RootViewController::embedFlow(ActiveFlowType flow) {
    // A null controller from the cache leaves the flow area as it was.
    ViewController* controller = cachedController(controllerID(flow));
    if (!controller)
        return;
    embedController(controller, m_flowContainer);
    m_currentFlowController = controller;
    notifyAttached(controller);
}

void RootViewController::showFlow(ActiveFlowType flow, bool animated,
                                  std::function<void()> completion) {
    // Captures completion by reference, so it is used only on the synchronous paths. The animated
    // path moves completion into the animator callback.
    const auto complete = [&completion] {
        if (completion)
            completion();
    };
    view();
    // A request made during a transition is dropped rather than queued; the caller only gets its
    // completion.
    if (m_layoutState->activeFlowType == flow || m_transitionAnimator->isAnimating()) {
        complete();
        return;
    }
    if (!hasFlowScreen(flow)) {
        // Only the translator screens are flows of the main area; asking
        // for another is a fault of the caller and changes nothing.
        qCWarning(lcApp, "showFlow: %s has no screen in the main flow area",
                  qPrintable(rawValue(flow)));
        complete();
        return;
    }

    // The picker targets the old flow's language pair, so it is closed before the switch.
    closeLanguagePicker();
    // A QPointer, so the outgoing controller reads as null if it is destroyed during the switch.
    const QPointer<ViewController> outgoing = m_currentFlowController;
    // Set before the observers are told and before the incoming controller is made, because
    // makeController reads the active flow.
    m_layoutState->activeFlowType = flow;

    // The observing bars show the new flow from the start of the switch; a
    // controller made by this very switch is not told.
    QList<QPointer<ViewController>> observers;
    // The observers are captured as QPointers before any is called. A callback that destroys a
    // controller leaves a null entry, and dynamic_cast of null skips it.
    for (ViewController* controller : m_cache->controllers())
        if (dynamic_cast<FlowChangeObserver*>(controller))
            observers << controller;
    for (const auto& observer : std::as_const(observers))
        if (auto* flowObserver = dynamic_cast<FlowChangeObserver*>(observer.data()))
            flowObserver->flowDidChange(flow);

    ViewController* incoming = cachedController(controllerID(flow));
    if (!incoming) {
        complete();
        return;
    }
    // Input is blocked while two screens share the container; both paths below turn it back on.
    m_flowContainer->setInteractionEnabled(false);
    embedController(incoming, m_flowContainer);
    m_currentFlowController = incoming;
    notifyAttached(incoming);
    updateBarVisibility(flow);

    if (!animated) {
        if (outgoing) {
            // Without animation, the old screen leaves in this order: taken off screen,
            // deactivated, detached, then discarded unless still held.
            removeFromSuperview(outgoing->viewIfLoaded());
            notifyDetached(outgoing);
            detachController(outgoing);
            m_cache->discardIfUnheld(outgoing);
        }
        m_flowContainer->setInteractionEnabled(true);
        complete();
        return;
    }

    // The animation is chosen from the dynamic types of both controllers; fromClass is empty when
    // there is no outgoing screen.
    const std::optional<std::type_index> fromClass =
        outgoing ? std::optional<std::type_index>(typeid(*outgoing.data())) : std::nullopt;
    const TransitionAnimation animation =
        m_transitionMatrix->transition(fromClass, typeid(*incoming));
    // A weak copy lets the callback tell whether this controller has begun destruction.
    const std::weak_ptr<int> alive = m_lifetime;
    m_transitionAnimator->animate(
        m_flowContainer, outgoing ? outgoing->viewIfLoaded() : nullptr, incoming->view(), animation,
        [this, alive, outgoing, completion = std::move(completion)](bool) {
            if (outgoing) {
                notifyDetached(outgoing);
                // Detaching and discarding touch this controller and its cache, so they happen
                // only while it is alive.
                if (!alive.expired()) {
                    detachController(outgoing);
                    m_cache->discardIfUnheld(outgoing);
                }
            }
            if (!alive.expired() && m_flowContainer)
                m_flowContainer->setInteractionEnabled(true);
            // The caller's completion runs even after this controller is gone.
            if (completion)
                completion();
        });
}

// --- Slide panel ---

std::optional<ControllerID> RootViewController::currentSlidePanelID() const {
    return m_slidePanel->currentID();
}

bool RootViewController::isRightSlideContainerShown() const {
    return m_slidePanel->isContainerShown();
}

void RootViewController::showSlidePanel(ControllerID id) {
    m_slidePanel->show(id);
}

void RootViewController::hideSlidePanel() {
    m_slidePanel->hide();
}

bool RootViewController::isSlidePanelAnimating() const {
    return m_slidePanel->isAnimating();
}

// --- Auxiliary windows ---

QString RootViewController::storyboardName(AuxiliaryWindow kind) {
    return AuxiliaryWindows::storyboardName(kind);
}

AuxiliaryWindowController* RootViewController::makeAuxiliaryWindow(AuxiliaryWindow kind) {
    return ControllerFactory::makeAuxiliaryWindow(kind);
}

AuxiliaryWindowController*
RootViewController::auxiliaryWindowController(AuxiliaryWindow kind) const {
    return m_auxiliaryWindows->controller(kind);
}

void RootViewController::toggleAuxiliaryWindow(AuxiliaryWindow kind) {
    m_auxiliaryWindows->toggle(kind);
}

void RootViewController::showSettingsWindow() {
    m_auxiliaryWindows->show(AuxiliaryWindow::settings);
}

void RootViewController::openSettings(SettingsSection section) {
    // The section is passed to the auxiliary windows as its integer value.
    m_auxiliaryWindows->openSettings(static_cast<int>(section));
}

void RootViewController::windowWillClose(QWidget* window) {
    m_auxiliaryWindows->windowWillClose(window);
}

void RootViewController::markToolbarButton(AuxiliaryWindow kind, bool active) {
    // When the toolbar is not cached, no button is marked.
    auto* toolbar =
        qobject_cast<UtilityToolbarController*>(controllerInCache(ControllerID::utilityToolbar));
    if (!toolbar)
        return;
    // Any kind other than help marks the settings button.
    if (kind == AuxiliaryWindow::help)
        toolbar->setHelpButtonActive(active);
    else
        toolbar->setSettingsButtonActive(active);
}

// --- Save panels ---

RootViewController::SaveDestinationResolver RootViewController::saveDestinationResolver() {
    return m_savePanels->resolver();
}

void RootViewController::enqueueSavePanelRequest(
    const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
    std::function<void(std::optional<QUrl>)> completion) {
    m_savePanels->enqueue(suggestedName, defaultDirectory, std::move(completion));
}

bool RootViewController::isSavePanelShowing() const {
    return m_savePanels->isShowing();
}

std::size_t RootViewController::pendingSavePanelRequestCount() const {
    return m_savePanels->pendingCount();
}

void RootViewController::setSavePanelPresenter(std::unique_ptr<SavePanelPresenter> presenter) {
    m_savePanels->setPresenter(std::move(presenter));
}

QWidget* RootViewController::hostWindow() const {
    // Does not load the view, so this is null before the first load.
    QWidget* root = viewIfLoaded();
    if (!root)
        return nullptr;
    // window() returns the root itself when it has no parent.
    QWidget* window = root->window();
    // The root view standing alone, never shown, is in no window.
    if (window == root && !root->isVisible())
        return nullptr;
    return window;
}

// --- Onboarding and the global shortcuts ---

bool RootViewController::isOnboardingShown() const {
    return m_onboarding->isShown();
}

OnboardingController* RootViewController::onboardingController() const {
    return m_onboarding->controller();
}

QWidget* RootViewController::onboardingContainer() const {
    return m_onboarding->container();
}

void RootViewController::finishOnboarding() {
    // Acts once per showing: repeat calls while the overlay is fading, or when it is not shown, do
    // nothing.
    if (!m_onboarding->isShown() || m_onboarding->isFading())
        return;
    quorl::app::appStateWritable()->setOnboardingCompleted(true);
    // Closing the onboarding before its shortcuts page still turns the
    // global shortcuts on.
    createHotkeyControllerIfNeeded();
    m_onboarding->fadeOut();
    // The keyboard goes to the screen at once, where typing starts, as on a
    // start without the onboarding.
    if (auto* flow = dynamic_cast<CacheableController*>(m_currentFlowController.data()))
        flow->takeFocus();
}

HotkeyController* RootViewController::hotkeyController() const {
    return m_hotkeyController.data();
}

void RootViewController::startHotkeyController() {
    // Parented to this; the QPointer clears if the hotkey controller is deleted elsewhere.
    m_hotkeyController =
        new HotkeyController(registryScreenServices(), this, this, this);
}

void RootViewController::createHotkeyControllerIfNeeded() {
    // The flag is set before starting, so a call made during the start does not create a second
    // controller. It stays set afterwards.
    if (m_hotkeysStarted)
        return;
    m_hotkeysStarted = true;
    startHotkeyController();
}

// --- Language picker ---

LanguagePickerController* RootViewController::languagePicker() const {
    return m_languagePicker->picker();
}

Popover* RootViewController::languagePickerPopover() const {
    return m_languagePicker->popover();
}

std::shared_ptr<LanguagePairState> RootViewController::activeLanguagePair() {
    return ControllerFactory::languagePair(layoutState()->activeFlowType);
}

bool RootViewController::showLanguagePicker(QWidget* anchor, LanguageRole role,
                                            std::function<void()> onClose) {
    // True means the request came from the open picker's own anchor, which has just been closed.
    if (m_languagePicker->closeForRequestFrom(anchor))
        return false;
    const std::shared_ptr<LanguagePairState> pair = activeLanguagePair();
    if (!pair || !anchor)
        return false;

    // The flow area's width, from the top of the second bar to the bottom
    // of the lowest.
    const QWidget* root = view();
    // For example, the second bar's top is 8 + 40 + 8 = 56. In a 700-pixel root, the lowest bar's
    // bottom is at 692, so the picker is 636 pixels high; qAbs keeps the size positive.
    const int top = m_subtopContainer->mapTo(root, QPoint(0, 0)).y();
    const int bottom = m_botbotContainer->mapTo(root, QPoint(0, m_botbotContainer->height())).y();
    const QSize size(m_flowContainer->width(), qAbs(bottom - top));
    m_languagePicker->open(anchor, role, pair, size, std::move(onClose));
    return true;
}

void RootViewController::closeLanguagePicker() {
    m_languagePicker->close();
}
