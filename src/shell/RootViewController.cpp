#include "shell/RootViewController.h"

#include "flows/popuptranslator/HotkeyController.h"

#include "core/AppConstants.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/Popover.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/HistoryToggleController.h"
#include "flows/bars/InfoBarController.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/bars/NetworkStatusController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/panels/HistoryController.h"
#include "flows/panels/LanguagePickerController.h"
#include "flows/settings/SettingsController.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Log.h"
#include "resources/Localizable.h"
#include "services/doc/DocTranslatorService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/flow/CacheableController.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerLayouts.h"
#include "flows/help/HelpController.h"
#include "commonui/views/SavePanelPresenter.h"
#include "commonui/views/SlidePanelOverlay.h"
#include "shell/RatingWindowController.h"
#include "commonui/transition/TransitionAnimator.h"
#include "shell/TransitionMatrix.h"
#include "platform/Updater.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <typeindex>
#include <utility>

namespace {

// Sizes of the window's containers.
constexpr int kMargin = 12;
constexpr int kSpacing = 8;
constexpr int kToptopHeight = 40;
constexpr int kSubtopHeight = 44;
constexpr int kTopbotHeight = 36;
constexpr int kBotbotHeight = 24;
constexpr int kRightSlideWidth = 320;
constexpr qreal kBarCornerRadius = 8;

// The background of the second and third bars.
const DynamicColor& barBackgroundColor() {
    static const DynamicColor color{quorl::color::panelBackgroundColor(),
                                    QColor::fromRgbF(1, 1, 1, 0.025f)};
    return color;
}

CacheableController* asCacheable(ViewController* controller) {
    return dynamic_cast<CacheableController*>(controller);
}

// The five flows that have a screen in the main flow area.
bool hasFlowScreen(ActiveFlowType flow) {
    return flow != ActiveFlowType::settings && flow != ActiveFlowType::languagePicker;
}

void reportFault(const char* message) {
    qWarning("%s", message);
}

} // namespace

RootViewController::RootViewController(QObject* parent)
    : ViewController(parent), m_transitionMatrix(std::make_unique<FlowTransitionMatrix>()),
      m_transitionAnimator(new TransitionAnimator(this)),
      m_savePanelPresenter(std::make_unique<FileDialogSavePanelPresenter>()) {}

RootViewController::~RootViewController() {
    m_lifetime.reset();
    if (const auto service = m_textTranslatorService.lock())
        service->unsubscribeEvents(m_textTranslatorEvents);
    if (m_imageEventsToken)
        if (const auto images = quorl::service::imageTranslatorService())
            images->unsubscribeEvents(*m_imageEventsToken);
    if (m_autosaveTimer)
        m_autosaveTimer->stop();
    // Nobody is left to show their panels: the waiting save requests are
    // answered with none, so the document service does not wait for ever.
    auto waiting = std::exchange(m_pendingSavePanelRequests, {});
    for (SavePanelRequest& request : waiting)
        if (request.completion)
            request.completion(std::nullopt);
}

QWidget* RootViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("rootView"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(kMargin, kSpacing, kMargin, kSpacing);
    column->setSpacing(kSpacing);

    const auto lookup = [this](ContainerID id) { return containerView(id); };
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
    m_rightSlideContainer->hide();

    m_topbotContainer = makeBar(ContainerID::topbot, kTopbotHeight);
    m_botbotContainer = makeBar(ContainerID::botbot, kBotbotHeight);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(kSpacing);
    middle->addWidget(m_flowContainer, 1);
    middle->addWidget(m_rightSlideContainer);

    column->addWidget(m_toptopContainer);
    column->addWidget(m_subtopContainer);
    column->addLayout(middle, 1);
    column->addWidget(m_topbotContainer);
    column->addWidget(m_botbotContainer);
    return root;
}

void RootViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    m_layoutState = RootLayoutState::load();
    // The settings window and the language picker are not screens of the
    // main flow area: a stored name of theirs opens the text screen.
    if (!hasFlowScreen(m_layoutState->activeFlowType))
        m_layoutState->activeFlowType = ActiveFlowType::textTranslator;
    styleBars();
    setupLayout();
    startAutosave();
    subscribeImageTranslator();
    subscribeTextTranslator();
    bindSaveDestination();
    showOnboardingIfNeeded();
    if (!isOnboardingShown())
        createHotkeyControllerIfNeeded();
}

void RootViewController::styleBars() {
    applyLayerBackground(m_subtopContainer, barBackgroundColor(), kBarCornerRadius);
    applyLayerBackground(m_topbotContainer, barBackgroundColor(), kBarCornerRadius);
}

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

void RootViewController::restoreHistoryPanel() {
    ViewController* controller = cachedController(ControllerID::history);
    if (!controller)
        return;
    embedController(controller, m_rightSlideContainer);
    if (CacheableController* cacheable = asCacheable(controller))
        cacheable->didAttach();
    m_currentSlidePanelID = ControllerID::history;
}

void RootViewController::setRightSlideContainerShown(bool shown) {
    m_rightSlideShown = shown;
    m_rightSlideContainer->setVisible(shown);
}

void RootViewController::startAutosave() {
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setInterval(m_autosaveInterval);
    connect(m_autosaveTimer, &QTimer::timeout, this, &RootViewController::saveState);
    m_autosaveTimer->start();
}

void RootViewController::setAutosaveInterval(std::chrono::milliseconds interval) {
    m_autosaveInterval = interval;
    if (m_autosaveTimer)
        m_autosaveTimer->setInterval(interval);
}

void RootViewController::saveState() {
    if (!m_layoutState)
        return; // nothing was loaded, so nothing changed
    m_layoutState->save();
    for (const auto& [id, controller] : m_controllerCache)
        if (const auto* owner = dynamic_cast<const ModelOwner*>(controller.data()))
            if (PersistableModel* model = owner->persistableModel())
                model->persist();
}

RootLayoutState* RootViewController::layoutState() {
    view();
    return m_layoutState ? &*m_layoutState : nullptr;
}

InteractiveContainerView* RootViewController::flowContainer() {
    view();
    return m_flowContainer;
}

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

ViewController* RootViewController::makeController(ControllerID id) {
    // Bars and screens that follow the active flow take it as it is now.
    const ActiveFlowType activeFlow = layoutState()->activeFlowType;
    switch (id) {
    case ControllerID::flowSelector:
        return new FlowSelectorController(FlowSelectorModelFactory::make(activeFlow));
    case ControllerID::utilityToolbar:
        return new UtilityToolbarController(UtilityToolbarModelFactory::make());
    case ControllerID::languageSwitch: {
        // The pair of every flow that has one; a service not built has none.
        LanguageSwitchController::LanguagePairs pairs;
        const auto add = [&pairs](ActiveFlowType flow, std::shared_ptr<LanguagePairState> pair) {
            if (pair)
                pairs[flow] = std::move(pair);
        };
        add(ActiveFlowType::textTranslator, quorl::service::textTranslatorService());
        add(ActiveFlowType::docTranslator, quorl::service::docTranslatorService());
        add(ActiveFlowType::imageTranslator, quorl::service::imageTranslatorService());
        add(ActiveFlowType::siteTranslator, quorl::service::siteTranslatorService());
        return new LanguageSwitchController(std::move(pairs), activeFlow);
    }
    case ControllerID::historyToggle:
        return new HistoryToggleController;
    case ControllerID::translateMode:
        return new TranslateModeController;
    case ControllerID::infoBar:
        return new InfoBarController;
    case ControllerID::textTranslator:
        // Without a capture service the model offers no capture or dictation.
        return new TextTranslatorController(
            TextTranslatorModelFactory::make(quorl::service::textCaptureService()));
    case ControllerID::docTranslator:
        return new DocTranslatorController(DocTranslatorModelFactory::make());
    case ControllerID::imageTranslator:
        return new ImageTranslatorController;
    case ControllerID::siteTranslator:
        return new SiteTranslatorController(SiteTranslatorModelFactory::make());
    case ControllerID::audioTranscriber:
        return new AudioTranscriberController(AudioTranscriberModelFactory::make());
    case ControllerID::settings:
        reportFault("Settings is made from its storyboard in toggleAuxiliaryWindow");
        return nullptr;
    case ControllerID::languagePicker:
        reportFault("LanguagePicker is made directly in showLanguagePicker");
        return nullptr;
    case ControllerID::history:
        return new HistoryController;
    case ControllerID::networkStatus:
        return new NetworkStatusController(activeFlow);
    }
    return nullptr;
}

ViewController* RootViewController::cachedController(ControllerID id) {
    if (ViewController* cached = controllerInCache(id)) {
        qCDebug(lcApp).noquote().nospace() << "hit " << rawValue(id);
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
        m_controllerCache[id] = controller;
        qCDebug(lcApp).noquote().nospace() << "miss+store " << rawValue(id);
    } else {
        qCDebug(lcApp).noquote().nospace() << "miss+skip " << rawValue(id);
    }
    return controller;
}

ViewController* RootViewController::controllerInCache(ControllerID id) const {
    const auto it = m_controllerCache.find(id);
    return it != m_controllerCache.end() ? it->second.data() : nullptr;
}

QList<ControllerID> RootViewController::cachedControllerIDs() const {
    QList<ControllerID> ids;
    for (const auto& [id, controller] : m_controllerCache)
        if (controller)
            ids << id;
    return ids;
}

void RootViewController::evictController(ControllerID id) {
    ViewController* removed = controllerInCache(id);
    m_controllerCache.erase(id);
    qCDebug(lcApp).noquote().nospace() << "evict " << rawValue(id);
    if (!removed)
        return;

    if (removed == m_currentFlowController) {
        if (CacheableController* cacheable = asCacheable(removed))
            cacheable->didDetach();
        detachController(removed);
        discardIfUnheld(removed);
        embedFlow(m_layoutState->activeFlowType);
        return;
    }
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

void RootViewController::detachController(ViewController* controller) {
    if (!controller)
        return;
    removeFromSuperview(controller->viewIfLoaded());
    controller->removeFromParentController();
}

void RootViewController::discardIfUnheld(ViewController* controller) {
    if (!controller || controller->parentController())
        return;
    for (const auto& [id, cached] : m_controllerCache)
        if (cached == controller)
            return;
    controller->deleteLater();
}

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
    const auto complete = [&completion] {
        if (completion)
            completion();
    };
    view();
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

    closeLanguagePicker();
    const QPointer<ViewController> outgoing = m_currentFlowController;
    m_layoutState->activeFlowType = flow;

    // The observing bars show the new flow from the start of the switch; a
    // controller made by this very switch is not told.
    QList<QPointer<ViewController>> observers;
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
    m_flowContainer->setInteractionEnabled(false);
    embedController(incoming, m_flowContainer);
    m_currentFlowController = incoming;
    if (CacheableController* cacheable = asCacheable(incoming))
        cacheable->didAttach();
    updateBarVisibility(flow);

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

    const std::optional<std::type_index> fromClass =
        outgoing ? std::optional<std::type_index>(typeid(*outgoing.data())) : std::nullopt;
    const TransitionAnimation animation =
        m_transitionMatrix->transition(fromClass, typeid(*incoming));
    const std::weak_ptr<int> alive = m_lifetime;
    m_transitionAnimator->animate(
        m_flowContainer, outgoing ? outgoing->viewIfLoaded() : nullptr, incoming->view(), animation,
        [this, alive, outgoing, completion = std::move(completion)](bool) {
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
            if (completion)
                completion();
        });
}

// --- Slide panel, auxiliary windows, save panels, onboarding and service
// events ---

namespace {

QEasingCurve easeInEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Keeps the onboarding overlay over the whole root view.
class FillParentFilter : public QObject {
public:
    FillParentFilter(QWidget* parent, QWidget* child) : QObject(child), m_child(child) {
        parent->installEventFilter(this);
        child->setGeometry(parent->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        return false;
    }

private:
    QWidget* m_child;
};

} // namespace

void RootViewController::showSlidePanel(ControllerID id) {
    view();
    if (quorl::app::appStateReadable()->isSidePanelShown() && m_currentSlidePanelID == id)
        return; // already open
    ViewController* controller = cachedController(id);
    if (!controller)
        return;
    // Shown again while it slides out: it never left, so it is not
    // activated a second time.
    const bool stillAttached =
        m_currentSlidePanelID == id && controller->parentController() == this;
    embedController(controller, m_rightSlideContainer);
    if (!stillAttached)
        if (CacheableController* cacheable = asCacheable(controller))
            cacheable->didAttach();
    m_currentSlidePanelID = id;
    quorl::app::appStateWritable()->setIsSidePanelShown(true);
    setRightSlideContainerShown(true);
    playSlide(true, {});
}

bool RootViewController::isSlidePanelAnimating() const {
    return !m_slideOverlay.isNull();
}

void RootViewController::hideSlidePanel() {
    view();
    quorl::app::appStateWritable()->setIsSidePanelShown(false);
    const QPointer<RootViewController> self(this);
    playSlide(false, [self] {
        if (self)
            self->finishSlideOut();
    });
}

void RootViewController::playSlide(bool in, std::function<void()> finished) {
    // A slide still playing is cut short: its end is no longer wanted.
    delete m_slideOverlay.data();
    QPixmap snapshot;
    if (in) {
        setRightSlideContainerShown(true);
        if (QLayout* layout = view()->layout())
            layout->activate();
        snapshot = m_rightSlideContainer->grab();
    } else {
        if (m_rightSlideShown)
            snapshot = m_rightSlideContainer->grab();
        setRightSlideContainerShown(false);
    }
    m_slideOverlay = new SlidePanelOverlay(view(), m_rightSlideContainer, snapshot,
                                           in ? SlidePanelOverlay::Direction::in
                                              : SlidePanelOverlay::Direction::out,
                                           kSlideDuration, std::move(finished));
}

void RootViewController::finishSlideOut() {
    // The panel is kept when it was asked for again meanwhile.
    if (quorl::app::appStateReadable()->isSidePanelShown() || !m_currentSlidePanelID)
        return;
    ViewController* controller = controllerInCache(*m_currentSlidePanelID);
    if (controller && controller->parentController() == this) {
        if (CacheableController* cacheable = asCacheable(controller))
            cacheable->didDetach();
        detachController(controller); // kept in the cache for the next time
    }
    m_currentSlidePanelID.reset();
}

QString RootViewController::storyboardName(AuxiliaryWindow kind) {
    return kind == AuxiliaryWindow::help ? QStringLiteral("AppHelp")
                                         : QStringLiteral("AppSettings");
}

QPointer<AuxiliaryWindowController>& RootViewController::auxiliaryField(AuxiliaryWindow kind) {
    return kind == AuxiliaryWindow::help ? m_helpWindowController : m_settingsWindowController;
}

AuxiliaryWindowController*
RootViewController::auxiliaryWindowController(AuxiliaryWindow kind) const {
    return kind == AuxiliaryWindow::help ? m_helpWindowController.data()
                                         : m_settingsWindowController.data();
}

AuxiliaryWindowController* RootViewController::makeAuxiliaryWindow(AuxiliaryWindow kind) {
    if (kind == AuxiliaryWindow::help)
        return new AuxiliaryWindowController(new HelpController, QStringLiteral("Help"),
                                             QSize(640, 520));
    auto* settings = new SettingsController;
    connect(settings, &SettingsController::checkForUpdatesRequested, settings, [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            if (platform::Updater* updater = delegate->updaterController())
                updater->checkForUpdates();
    });
    return new AuxiliaryWindowController(
        settings, localized(Localizable::settings()),
        QSize(SettingsController::kWidth, SettingsController::kHeight));
}

void RootViewController::presentAuxiliaryWindow(AuxiliaryWindowController* controller) {
    if (!controller->parent())
        controller->setParent(this);
    connect(controller, &AuxiliaryWindowController::windowWillClose, this,
            &RootViewController::windowWillClose);
    controller->showAndActivate();
    controller->centreOnScreen();
}

void RootViewController::toggleAuxiliaryWindow(AuxiliaryWindow kind) {
    QPointer<AuxiliaryWindowController>& field = auxiliaryField(kind);
    QWidget* window = field ? field->window() : nullptr;
    if (window && window->isVisible() && !window->isMinimized()) {
        window->close(); // windowWillClose forgets it
    } else if (window) {
        // Minimised or hidden: the same window comes back, not a second.
        field->showAndActivate();
    } else {
        AuxiliaryWindowController* controller = makeAuxiliaryWindow(kind);
        if (!controller) {
            qCWarning(lcApp).noquote().nospace() << "[AuxiliaryWindow] No initial controller in "
                                                 << storyboardName(kind) << ".storyboard";
            return;
        }
        if (field)
            field->deleteLater();
        presentAuxiliaryWindow(controller);
        field = controller;
    }
    markToolbarButton(kind);
}

void RootViewController::openSettings(SettingsSection section) {
    const int index = static_cast<int>(section);
    if (m_settingsWindowController && m_settingsWindowController->window()) {
        if (auto* settings = qobject_cast<SettingsController*>(
                m_settingsWindowController->contentViewController()))
            settings->selectSection(index);
        m_settingsWindowController->showAndActivate();
        m_settingsWindowController->centreOnScreen();
        return;
    }
    AuxiliaryWindowController* controller = makeAuxiliaryWindow(AuxiliaryWindow::settings);
    if (!controller)
        return;
    presentAuxiliaryWindow(controller);
    m_settingsWindowController = controller;
    if (auto* settings = qobject_cast<SettingsController*>(controller->contentViewController()))
        settings->selectSection(index);
    if (auto* toolbar = qobject_cast<UtilityToolbarController*>(
            controllerInCache(ControllerID::utilityToolbar)))
        toolbar->setSettingsButtonActive(true);
}

void RootViewController::markToolbarButton(AuxiliaryWindow kind) {
    auto* toolbar =
        qobject_cast<UtilityToolbarController*>(controllerInCache(ControllerID::utilityToolbar));
    if (!toolbar)
        return;
    const AuxiliaryWindowController* controller = auxiliaryWindowController(kind);
    const bool visible = controller && controller->window() && controller->window()->isVisible();
    if (kind == AuxiliaryWindow::help)
        toolbar->setHelpButtonActive(visible);
    else
        toolbar->setSettingsButtonActive(visible);
}

void RootViewController::windowWillClose(QWidget* window) {
    if (!window)
        return;
    auto* toolbar =
        qobject_cast<UtilityToolbarController*>(controllerInCache(ControllerID::utilityToolbar));
    for (AuxiliaryWindow kind : {AuxiliaryWindow::help, AuxiliaryWindow::settings}) {
        QPointer<AuxiliaryWindowController>& field = auxiliaryField(kind);
        if (!field || field->window() != window)
            continue;
        // A closed window is never reused; it goes once its close is over.
        field->deleteLater();
        field = nullptr;
        if (toolbar) {
            if (kind == AuxiliaryWindow::help)
                toolbar->setHelpButtonActive(false);
            else
                toolbar->setSettingsButtonActive(false);
        }
        return;
    }
}

// A recognised image opens the text screen with the image flow's pair; the
// text screen's model takes the text when it becomes active. Failures are
// the image screen's to show.
void RootViewController::subscribeImageTranslator() {
    const auto images = quorl::service::imageTranslatorService();
    if (!images || m_imageEventsToken)
        return;
    const QPointer<RootViewController> self(this);
    m_imageEventsToken = images->subscribeEvents([self](const ImageTranslatorEvent& event) {
        if (!std::holds_alternative<ImageTranslatorEvent::ocrCompleted>(event.value))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->handleOCRCompleted();
            },
            Qt::QueuedConnection);
    });
}

void RootViewController::handleOCRCompleted() {
    const auto images = quorl::service::imageTranslatorService();
    const std::optional<ImageOCRResult> result = images ? images->lastOCRResult() : std::nullopt;
    if (!result)
        return;
    if (const auto text = quorl::service::textTranslatorService())
        text->setLanguages(result->sourceLanguage, result->targetLanguage, false);
    showFlow(ActiveFlowType::textTranslator, true);
}

// The text translation service's one event asks for the rating window; it
// opens on a later turn of the main loop, while this controller still exists.
void RootViewController::subscribeTextTranslator() {
    const auto service = quorl::service::textTranslatorService();
    if (!service)
        return;
    const QPointer<RootViewController> self(this);
    m_textTranslatorEvents = service->subscribeEvents([self](TextTranslatorServiceEvent) {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    RatingWindowController::show();
            },
            Qt::QueuedConnection);
    });
    m_textTranslatorService = service;
}

// The document service asks for save locations through the window's panels.
void RootViewController::bindSaveDestination() {
    if (const auto doc = quorl::service::docTranslatorService())
        doc->setResolveDestination(saveDestinationResolver());
}

RootViewController::SaveDestinationResolver RootViewController::saveDestinationResolver() {
    const QPointer<RootViewController> self(this);
    return [self](const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
                  std::function<void(std::optional<QUrl>)> completion) {
        // Always through the main queue, also from the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, suggestedName, defaultDirectory, completion = std::move(completion)]() mutable {
                if (self)
                    self->enqueueSavePanelRequest(suggestedName, defaultDirectory,
                                                  std::move(completion));
                else if (completion)
                    completion(std::nullopt); // the window has gone: nobody will ask
            },
            Qt::QueuedConnection);
    };
}

void RootViewController::setSavePanelPresenter(std::unique_ptr<SavePanelPresenter> presenter) {
    m_savePanelPresenter = std::move(presenter);
}

void RootViewController::enqueueSavePanelRequest(
    const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
    std::function<void(std::optional<QUrl>)> completion) {
    m_pendingSavePanelRequests.push_back({suggestedName, defaultDirectory, std::move(completion)});
    if (!m_isSavePanelShowing)
        showNextSavePanel();
}

QWidget* RootViewController::hostWindow() const {
    QWidget* root = viewIfLoaded();
    if (!root)
        return nullptr;
    QWidget* window = root->window();
    // The root view standing alone, never shown, is in no window.
    if (window == root && !root->isVisible())
        return nullptr;
    return window;
}

void RootViewController::showNextSavePanel() {
    if (m_pendingSavePanelRequests.empty()) {
        m_isSavePanelShowing = false;
        return;
    }
    QWidget* window = hostWindow();
    if (!window || !m_savePanelPresenter) {
        auto waiting = std::exchange(m_pendingSavePanelRequests, {});
        m_isSavePanelShowing = false;
        for (SavePanelRequest& request : waiting)
            if (request.completion)
                request.completion(std::nullopt);
        return;
    }
    m_isSavePanelShowing = true;
    SavePanelRequest request = std::move(m_pendingSavePanelRequests.front());
    m_pendingSavePanelRequests.pop_front();
    SavePanelPresenter::Options options;
    options.suggestedName = request.suggestedName;
    options.defaultDirectory = request.defaultDirectory;
    options.canCreateDirectories = true;
    const QPointer<RootViewController> self(this);
    m_savePanelPresenter->present(
        window, options,
        [self, completion = std::move(request.completion)](std::optional<QUrl> url) {
            if (completion)
                completion(std::move(url));
            if (self)
                self->showNextSavePanel();
        });
}

void RootViewController::showOnboardingIfNeeded() {
    if (quorl::app::appStateReadable()->onboardingCompleted() || !isOnboardingAvailable())
        return;
    QWidget* root = view();
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("onboardingContainer"));
    // The window background of the palette, which follows the appearance.
    container->setBackgroundRole(QPalette::Window);
    container->setAutoFillBackground(true);

    m_savedSubviewHiddenStates.clear();
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        m_savedSubviewHiddenStates.insert(child, child->isHidden());
        child->hide();
    }

    container->setParent(root);
    new FillParentFilter(root, container);

    auto* onboarding = new OnboardingController(this);
    const QPointer<RootViewController> self(this);
    onboarding->onComplete = [self] {
        if (self)
            self->finishOnboarding();
    };
    onboarding->onAllowShortcutsShown = [self] {
        if (self)
            self->createHotkeyControllerIfNeeded();
    };
    addChildController(onboarding);
    new FillLayout(container);
    container->layout()->addWidget(onboarding->view());
    container->raise();
    container->show();
    m_onboardingContainer = container;
}

OnboardingController* RootViewController::onboardingController() const {
    for (ViewController* child : childControllers())
        if (auto* onboarding = qobject_cast<OnboardingController*>(child))
            return onboarding;
    return nullptr;
}

void RootViewController::finishOnboarding() {
    if (!m_onboardingContainer || m_onboardingFading)
        return;
    m_onboardingFading = true;
    quorl::app::appStateWritable()->setOnboardingCompleted(true);
    // Closing the onboarding before its shortcuts page still turns the
    // global shortcuts on.
    createHotkeyControllerIfNeeded();

    auto* effect = new QGraphicsOpacityEffect(m_onboardingContainer);
    effect->setOpacity(1.0);
    m_onboardingContainer->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_onboardingContainer);
    fade->setDuration(int(kOnboardingFadeDuration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(easeInEaseOut());
    const QPointer<RootViewController> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self] {
        if (self)
            self->endOnboardingFade();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RootViewController::endOnboardingFade() {
    QWidget* container = m_onboardingContainer;
    if (OnboardingController* onboarding = onboardingController()) {
        removeFromSuperview(onboarding->viewIfLoaded());
        onboarding->removeFromParentController();
        onboarding->deleteLater();
    }
    if (container) {
        container->hide();
        container->deleteLater();
    }
    m_onboardingContainer = nullptr;
    m_onboardingFading = false;
    for (QWidget* child : view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child == container)
            continue;
        child->setHidden(m_savedSubviewHiddenStates.value(child, false));
    }
    m_savedSubviewHiddenStates.clear();
}

HotkeyController* RootViewController::hotkeyController() const {
    return m_hotkeyController.data();
}

void RootViewController::startHotkeyController() {
    m_hotkeyController =
        new HotkeyController(quorl::service::textCaptureService(), this, this, this);
}

void RootViewController::createHotkeyControllerIfNeeded() {
    if (m_hotkeysStarted)
        return;
    m_hotkeysStarted = true;
    startHotkeyController();
}

// --- Language picker ---

LanguagePickerController* RootViewController::languagePicker() const {
    return m_cachedLanguagePicker;
}

Popover* RootViewController::languagePickerPopover() const {
    return m_languagePickerPopover;
}

std::shared_ptr<LanguagePairState> RootViewController::activeLanguagePair() {
    switch (layoutState()->activeFlowType) {
    case ActiveFlowType::textTranslator:
        return quorl::service::textTranslatorService();
    case ActiveFlowType::docTranslator:
        return quorl::service::docTranslatorService();
    case ActiveFlowType::imageTranslator:
        return quorl::service::imageTranslatorService();
    case ActiveFlowType::siteTranslator:
        return quorl::service::siteTranslatorService();
    case ActiveFlowType::audioTranscriber:
    case ActiveFlowType::settings:
    case ActiveFlowType::languagePicker:
        return nullptr;
    }
    return nullptr;
}

bool RootViewController::showLanguagePicker(QWidget* anchor, LanguageRole role,
                                            std::function<void()> onClose) {
    const bool sameAnchor = anchor && anchor == m_languagePickerAnchor;
    if (m_languagePickerPopover && m_languagePickerPopover->isShown()) {
        closeLanguagePicker();
        if (sameAnchor)
            return false;
    }
    const std::shared_ptr<LanguagePairState> pair = activeLanguagePair();
    if (!pair || !anchor)
        return false;

    view();
    const QWidget* root = view();
    const int top = m_subtopContainer->mapTo(root, QPoint(0, 0)).y();
    const int bottom = m_botbotContainer->mapTo(root, QPoint(0, m_botbotContainer->height())).y();
    const QSize size(m_flowContainer->width(), qAbs(bottom - top));

    if (m_cachedLanguagePicker) {
        m_cachedLanguagePicker->configure(role, pair);
    } else {
        m_cachedLanguagePicker =
            new LanguagePickerController(LanguagePickerModelFactory::make(role, pair), this);
    }

    // A new popover for every opening; an earlier one that is still going
    // away no longer reaches this controller.
    if (m_languagePickerPopover)
        m_languagePickerPopover->deleteLater();
    auto* popover = new Popover(this);
    popover->setContentSize(size);
    popover->setContentWidget(m_cachedLanguagePicker->view());
    const QPointer<Popover> weakPopover(popover);
    const QPointer<RootViewController> self(this);
    popover->setOnDidClose([self, weakPopover] {
        if (self)
            self->languagePickerDidClose(weakPopover);
    });
    m_cachedLanguagePicker->onDismiss = [self, weakPopover] {
        if (self) {
            if (auto callback = std::exchange(self->m_languagePickerOnClose, {}))
                callback();
        }
        if (weakPopover)
            weakPopover->close();
    };
    m_languagePickerPopover = popover;
    m_languagePickerAnchor = anchor;
    m_languagePickerOnClose = std::move(onClose);
    popover->show(anchor, anchor->rect(), Popover::Edge::bottom);
    return true;
}

void RootViewController::closeLanguagePicker() {
    if (m_languagePickerPopover && m_languagePickerPopover->isShown())
        m_languagePickerPopover->close();
}

void RootViewController::languagePickerDidClose(Popover* popover) {
    // A popover that was already replaced is none of ours any more.
    if (!popover || popover != m_languagePickerPopover)
        return;
    m_languagePickerPopover = nullptr;
    m_languagePickerAnchor = nullptr;
    popover->deleteLater();
    if (auto callback = std::exchange(m_languagePickerOnClose, {}))
        callback();
}
