/*
 * Runs the onboarding as a sequence of page controllers, each built on demand by a factory and
 * shown one at a time inside a root view that places the page area, navigation buttons, dots and
 * close button by hand. showPage builds the new page, attaches it and updates buttons, dots and
 * keyboard focus. It then cross-fades the old page out and deletes it, ignoring further navigation
 * while the fade runs. Back, next, skip and close all go through showPage or end; end sets
 * m_ended, after which no navigation or completion callback happens again. Analytics go through
 * the optional analytics service, and a flag in the user defaults limits the install event to one
 * send.
 */
#include "flows/onboarding/OnboardingController.h"

#include "core/AnalyticsService.h"
#include "commonui/views/TooltipPanel.h"
#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "resources/Localized.h"
#include "flows/onboarding/OnboardingAllowShortcutsController.h"
#include "flows/onboarding/OnboardingEnableShortcutsController.h"
#include "flows/onboarding/OnboardingReadyController.h"
#include "flows/onboarding/OnboardingUseShortcutsController.h"
#include "flows/onboarding/OnboardingWelcomeController.h"
#include "platform/Appearance.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPropertyAnimation>

namespace {

// Marks that the install was counted: "App Install" goes out once.
const QString kAppInstallSentKey = QStringLiteral("onboarding.appInstallSent");

// A page dot that asks its owner at every paint whether it is current, so it keeps no state of its
// own and updateDots only needs to schedule repaints.
class Dot : public QWidget {
public:
    Dot(const OnboardingController* owner, int index, QWidget* parent)
        : QWidget(parent), m_owner(owner), m_index(index) {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A non-current dot is translucent white on a dark palette and translucent black on a
        // light one, both at alpha 40.
        const bool dark = platform::Appearance::isDarkPalette(palette());
        const QColor separator = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40);
        painter.setBrush(m_owner->isDotCurrent(m_index) ? quorl::color::primaryColor()
                                                        : separator);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const OnboardingController* m_owner;
    int m_index;
};

// The onboarding's root: the page area across the whole width, 70 % of the
// height and vertically centred; the dots 24 pixels below it with back and
// next on their line, 32 pixels from the sides; close at the top right.
class OnboardingRootView : public QWidget {
public:
    QWidget* container = nullptr;
    QWidget* back = nullptr;
    QWidget* next = nullptr;
    QWidget* dots = nullptr;
    QWidget* close = nullptr;
    std::function<QWidget*()> mainControl;

    // Nothing is placed until loadView has handed over the widgets, which it assigns together.
    void place() {
        if (!container)
            return;
        // Example: a root 800 high gives a page area 560 high starting at y 120, so the dots start
        // at 120 + 560 + 24 = 704.
        const int pageHeight = int(height() * 0.7);
        container->setGeometry(0, (height() - pageHeight) / 2, width(), pageHeight);
        const QSize dotsSize = dots->sizeHint();
        const int dotsTop = container->geometry().bottom() + 1 + 24;
        dots->setGeometry((width() - dotsSize.width()) / 2, dotsTop, dotsSize.width(),
                          dotsSize.height());
        const int dotsCentre = dotsTop + dotsSize.height() / 2;
        // Back and Next are centred on the dots' middle line; expandedTo lets a minimum size win
        // over a smaller size hint.
        const QSize backSize = back->sizeHint().expandedTo(back->minimumSize());
        back->setGeometry(32, dotsCentre - backSize.height() / 2, backSize.width(),
                          backSize.height());
        const QSize nextSize = next->sizeHint().expandedTo(next->minimumSize());
        next->setGeometry(width() - 32 - nextSize.width(), dotsCentre - nextSize.height() / 2,
                          nextSize.width(), nextSize.height());
        const QSize closeSize = close->sizeHint();
        // Close sits 16 pixels from the top and right edges.
        close->setGeometry(width() - 16 - closeSize.width(), 16, closeSize.width(),
                           closeSize.height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // LayoutRequest is posted when a child's size hint changes, for example when the dots row
    // gains dots, so the manual layout is redone then as well as on resize.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
    // A focused control that goes (a page left, a button hidden) hands the
    // keyboard on to the page's main control rather than to the first
    // control of the window.
    bool focusNextPrevChild(bool next) override {
        const QWidget* focus = QApplication::focusWidget();
        // The redirect happens only when focus sits on a now-invisible widget inside this root and
        // a visible main control exists; otherwise the normal tab order applies.
        if (focus && !focus->isVisible() && isAncestorOf(focus) && mainControl) {
            if (QWidget* control = mainControl(); control && control->isVisible()) {
                control->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
        return QWidget::focusNextPrevChild(next);
    }
};

} // namespace

OnboardingController::OnboardingController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

QWidget* OnboardingController::loadView() {
    auto* root = new OnboardingRootView;
    root->setObjectName(QStringLiteral("onboarding"));

    // The page area: each page's view goes into cell 0,0 of this grid, so pages stack and the
    // newest one is raised on top.
    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("onboardingPages"));
    auto* fill = new QGridLayout(m_containerView);
    fill->setContentsMargins(0, 0, 0, 0);

    m_backButton = LayerButton::make(LayerButton::ButtonType::Clear, localized(Localizable::back()),
                                     root);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setSizing(80, 16);
    connect(m_backButton, &LayerButton::clicked, this, &OnboardingController::backPressed);

    m_nextButton = LayerButton::make(LayerButton::ButtonType::Clear, localized(Localizable::next()),
                                     root);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setSizing(80, 16);
    connect(m_nextButton, &LayerButton::clicked, this, &OnboardingController::nextPressed);

    m_pageIndicator = new QWidget(root);
    m_pageIndicator->setObjectName(QStringLiteral("pageIndicator"));
    auto* row = new QHBoxLayout(m_pageIndicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_closeButton = new TintedSymbolButton(SymbolName::xmark, 18, root);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    setCustomTooltip(m_closeButton, localized(Localizable::tooltipClose()));
    // The cast is needed because the member is stored as a QToolButton.
    static_cast<TintedSymbolButton*>(m_closeButton)->setTint(TintedSymbolButton::Tint::secondary);
    connect(m_closeButton, &QToolButton::clicked, this, &OnboardingController::closePressed);

    root->container = m_containerView;
    root->back = m_backButton;
    root->next = m_nextButton;
    root->dots = m_pageIndicator;
    root->close = m_closeButton;
    // The root asks the controller for the current main control at focus time, so its redirect
    // follows page changes.
    root->mainControl = [this] { return mainControl(); };
    // Lets eventFilter see the root's Show event and claim the keyboard.
    root->installEventFilter(this);
    return root;
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event) {
    // Shown with its window, the onboarding takes the keyboard unless a
    // control on screen has it already.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show && !m_ended) {
        const QWidget* focus = viewIfLoaded()->window()->focusWidget();
        if (!focus || !focus->isVisible())
            focusMainControl();
    }
    return ViewController::eventFilter(watched, event);
}

// isVisibleTo(root) judges visibility relative to the root, so the result holds before the window
// itself is shown; with no page-specific control it falls back to Next, or returns null if Next is
// hidden too.
QWidget* OnboardingController::mainControl() const {
    QWidget* root = viewIfLoaded();
    if (!root)
        return nullptr;
    const auto shown = [root](QWidget* control) -> QWidget* {
        return control && control->isVisibleTo(root) ? control : nullptr;
    };
    QWidget* control = nullptr;
    if (auto* welcome = qobject_cast<OnboardingWelcomeController*>(m_currentVC)) {
        control = shown(welcome->startButton());
    } else if (auto* permission = qobject_cast<OnboardingAllowShortcutsController*>(m_currentVC)) {
        control = shown(permission->openSettingsButton());
    } else if (auto* trial = qobject_cast<OnboardingUseShortcutsController*>(m_currentVC)) {
        // On the trial page the sample text takes over while its action button is hidden.
        control = shown(trial->actionButton());
        if (!control)
            control = shown(trial->demoTextView());
    } else if (auto* ready = qobject_cast<OnboardingReadyController*>(m_currentVC)) {
        control = shown(ready->getStartedButton());
    }
    return control ? control : shown(m_nextButton);
}

// True when nothing visible holds focus or when focus is inside this view; false before the view
// exists.
bool OnboardingController::holdsKeyboard() const {
    QWidget* root = viewIfLoaded();
    if (!root)
        return false;
    const QWidget* focus = root->window()->focusWidget();
    return !focus || !focus->isVisible() || root->isAncestorOf(focus);
}

void OnboardingController::focusMainControl() {
    if (QWidget* control = mainControl())
        control->setFocus(Qt::OtherFocusReason);
}

void OnboardingController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The callbacks hold a guarded pointer, so a page that asks for next or skip after the
    // controller is gone does nothing.
    const QPointer<OnboardingController> self(this);
    const auto next = [self] {
        if (self)
            self->goToNextPage();
    };
    // The list order is the page order: 0 welcome, 2 allow shortcuts, 3 trial, 4 ready; the second
    // page gets no onRequestNext. Each services capture is a copy taken when this list is built.
    m_pageFactories = {
        [next] {
            auto* page = new OnboardingWelcomeController;
            page->onRequestNext = next;
            return static_cast<ViewController*>(page);
        },
        [] { return static_cast<ViewController*>(new OnboardingEnableShortcutsController); },
        [next, self, services = m_services] {
            auto* page = new OnboardingAllowShortcutsController(services);
            page->onRequestNext = next;
            page->onRequestSkipToEnd = [self] {
                if (self)
                    self->skipToLastPage();
            };
            return static_cast<ViewController*>(page);
        },
        [next, services = m_services] {
            auto* page = new OnboardingUseShortcutsController(services);
            page->onRequestNext = next;
            return static_cast<ViewController*>(page);
        },
        [next] {
            auto* page = new OnboardingReadyController;
            page->onRequestNext = next;
            return static_cast<ViewController*>(page);
        },
    };
    // The dots need the factory count, so they are built after the list; page 0 appears without
    // animation because there is no outgoing page.
    buildDots();
    showPage(0, false);
}

void OnboardingController::buildDots() {
    // Any earlier dots are deleted first, so a rebuild never duplicates them.
    qDeleteAll(m_dots);
    m_dots.clear();
    for (int i = 0; i < pageCount(); ++i) {
        auto* dot = new Dot(this, i, m_pageIndicator);
        m_pageIndicator->layout()->addWidget(dot);
        m_dots << dot;
    }
}

void OnboardingController::capture(const QString& event, const QVariantMap& properties) {
    if (const auto analytics = m_services.analytics())
        analytics->capture(event, properties);
}

void OnboardingController::showPage(int index, bool animated) {
    // Calls during the 300 ms fade, after the end, or with an index outside the list are dropped,
    // not queued.
    if (m_isTransitioning || m_ended || index < 0 || index >= pageCount())
        return;
    // Going back to the welcome page counts the pop-up view again, but the install event goes out
    // only while the defaults flag is unset.
    if (index == 0) {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        if (!defaults.boolValue(kAppInstallSentKey)) {
            capture(QStringLiteral("App Install"));
            defaults.setBool(kAppInstallSentKey, true);
        }
        capture(QStringLiteral("Pop-Up: On-Boarding"));
    }
    capture(QStringLiteral("Onboarding Step View"), {{QStringLiteral("Onboarding Step"), index}});

    const QPointer<ViewController> outgoing = m_currentVC;
    // The keyboard moves to the new page's main control, unless it is on
    // Back and Back stays.
    const bool keyboardHere = holdsKeyboard();
    // Both are read before the swap, because the new view and the changed button visibility move
    // focus.
    const bool onBack = view()->window()->focusWidget() == m_backButton;
    m_currentIndex = index;
    // A fresh controller is built on each visit, so a page's state does not survive leaving it and
    // coming back.
    ViewController* page = m_pageFactories[std::size_t(index)]();
    // Owned here, so a page goes with the onboarding at the latest.
    page->setParent(this);
    m_currentVC = page;

    // Fires at most once per onboarding, before the page's view is attached.
    if (!m_didFireOnAllowShortcutsShown && qobject_cast<OnboardingAllowShortcutsController*>(page)) {
        m_didFireOnAllowShortcutsShown = true;
        if (onAllowShortcutsShown)
            onAllowShortcutsShown();
    }
    // The trial page is put back as it is left, before the next page is attached.
    restoreIfTrialPage(outgoing);

    addChildController(page);
    QWidget* pageView = page->view();
    static_cast<QGridLayout*>(m_containerView->layout())->addWidget(pageView, 0, 0);
    // Shown and raised so it sits above the outgoing view during the cross-fade.
    pageView->show();
    pageView->raise();

    updateNavigationButtons();
    updateDots();
    // Example: with focus on Back, going from page 2 to 1 keeps it there because Back still shows;
    // going to page 0 hides Back, so the main control takes the keyboard.
    if (keyboardHere && !(onBack && m_backButton->isVisibleTo(view())))
        focusMainControl();

    // Detaches the old page's view, unlinks the page from this controller and deletes it once
    // control returns to the event loop.
    const auto dropOutgoing = [](ViewController* old) {
        if (!old)
            return;
        removeFromSuperview(old->viewIfLoaded());
        old->removeFromParentController();
        old->deleteLater();
    };
    // When animated is false or there is no outgoing page, the old page is dropped at once and no
    // transition lock is taken.
    if (animated && outgoing) {
        // Set before the animation starts and cleared in its finished handler; showPage rejects
        // any call in between.
        m_isTransitioning = true;
        auto* fadeIn = new QGraphicsOpacityEffect(pageView);
        fadeIn->setOpacity(0);
        pageView->setGraphicsEffect(fadeIn);
        auto* fadeOut = new QGraphicsOpacityEffect(outgoing->view());
        fadeOut->setOpacity(1);
        outgoing->view()->setGraphicsEffect(fadeOut);
        auto* group = new QParallelAnimationGroup(this);
        auto* in = new QPropertyAnimation(fadeIn, "opacity", group);
        in->setDuration(kFadeMilliseconds);
        in->setEndValue(1.0);
        auto* out = new QPropertyAnimation(fadeOut, "opacity", group);
        out->setDuration(kFadeMilliseconds);
        out->setEndValue(0.0);
        group->addAnimation(in);
        group->addAnimation(out);
        const QPointer<OnboardingController> self(this);
        const QPointer<QWidget> incomingView(pageView);
        // The handler removes the incoming view's opacity effect so it paints normally again, then
        // drops the old page; the guards cover a view or controller deleted during the fade.
        connect(group, &QParallelAnimationGroup::finished, this,
                [self, outgoing, incomingView, dropOutgoing] {
                    if (incomingView)
                        incomingView->setGraphicsEffect(nullptr);
                    dropOutgoing(outgoing);
                    if (self)
                        self->m_isTransitioning = false;
                });
        // DeleteWhenStopped frees the group and both animations once it finishes.
        group->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        dropOutgoing(outgoing);
    }
}

void OnboardingController::restoreIfTrialPage(ViewController* page) {
    if (auto* trial = qobject_cast<OnboardingUseShortcutsController*>(page)) {
        trial->closeTrialPopup();
        trial->restoreSettings();
    }
}

void OnboardingController::goToNextPage() {
    if (m_ended)
        return;
    // On the last page, next completes the onboarding instead of showing another page.
    if (m_currentIndex + 1 == pageCount()) {
        capture(QStringLiteral("Onboarding Completed"));
        end();
        return;
    }
    showPage(m_currentIndex + 1, true);
}

void OnboardingController::skipToLastPage() {
    // Animated like any other step, and ignored in the same cases as showPage.
    showPage(pageCount() - 1, true);
}

void OnboardingController::backPressed() {
    // There is no page before index 0.
    if (m_currentIndex < 1)
        return;
    showPage(m_currentIndex - 1, true);
}

void OnboardingController::nextPressed() {
    goToNextPage();
}

void OnboardingController::closePressed() {
    if (m_ended)
        return;
    // Close reports the step it happened on, then puts back the trial page if it is current,
    // because no page change will do that now.
    capture(QStringLiteral("Onboarding Skipped"),
            {{QStringLiteral("Onboarding Step"), m_currentIndex}});
    restoreIfTrialPage(m_currentVC);
    end();
}

void OnboardingController::end() {
    // Set before the callback, so anything the host does in onComplete already sees the onboarding
    // as ended.
    m_ended = true;
    if (onComplete)
        onComplete();
}

void OnboardingController::updateNavigationButtons() {
    // Back shows on every page but the first; Next is hidden on index 0, on index 3 and on the
    // last page.
    m_backButton->setVisible(m_currentIndex != 0);
    const bool last = m_currentIndex + 1 == pageCount();
    m_nextButton->setVisible(m_currentIndex != 0 && m_currentIndex != 3 && !last);
}

void OnboardingController::updateDots() {
    // Repaint only: each dot reads isDotCurrent when it paints.
    for (QWidget* dot : std::as_const(m_dots))
        dot->update();
}
