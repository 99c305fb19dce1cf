/*
 * Lays the onboarding controller's view over the root view in a container kept at the root's full
 * size. show() hides the root's direct children, recording each one's hidden flag. fadeOut()
 * restores those flags, then animates the container's opacity to zero. The animation's end runs
 * endFade, which detaches and deletes both the onboarding controller and the container. Callbacks
 * from the onboarding controller become the completed and allowShortcutsShown signals.
 */
#include "shell/OnboardingOverlay.h"

#include "commonui/transition/TransitionAnimator.h"
#include "shell/RegistryScreenServices.h"
#include "commonui/views/ViewController.h"
#include "flows/onboarding/OnboardingController.h"
#include "shell/ContainerLayouts.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {

// Keeps the overlay over the whole root view.
class FillParentFilter : public QObject {
public:
    // Parented to the child, so the filter is deleted with the overlay container.
    FillParentFilter(QWidget* parent, QWidget* child) : QObject(child), m_child(child) {
        parent->installEventFilter(this);
        child->setGeometry(parent->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compares against the child's current parent, so resizes of other watched objects are
        // ignored.
        if (event->type() == QEvent::Resize && watched == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        // Never consumes the event; the parent still handles its own resize.
        return false;
    }

private:
    QWidget* m_child;
};

} // namespace

OnboardingOverlay::OnboardingOverlay(ViewController& parent) : m_parent(parent) {}

OnboardingOverlay::~OnboardingOverlay() = default;

void OnboardingOverlay::show() {
    QWidget* root = m_parent.view();
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("onboardingContainer"));
    // The window background of the palette, which follows the appearance.
    container->setBackgroundRole(QPalette::Window);
    container->setAutoFillBackground(true);

    // Saved states are collected before the container is parented below, so the container itself
    // is never hidden or recorded.
    m_savedHiddenStates.clear();
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        m_savedHiddenStates.insert(child, child->isHidden());
        child->hide();
    }

    container->setParent(root);
    new FillParentFilter(root, container);

    auto* onboarding = new OnboardingController(registryScreenServices(), &m_parent);
    // The callbacks may outlive the overlay; the guarded pointer turns them into no-ops once it is
    // gone.
    const QPointer<OnboardingOverlay> self(this);
    onboarding->onComplete = [self] {
        if (self)
            Q_EMIT self->completed();
    };
    onboarding->onAllowShortcutsShown = [self] {
        if (self)
            Q_EMIT self->allowShortcutsShown();
    };
    // The controller is found again later through the parent's child list; see controller().
    m_parent.addChildController(onboarding);
    new FillLayout(container);
    container->layout()->addWidget(onboarding->view());
    // Raised above the root's other children, so the overlay draws over them.
    container->raise();
    container->show();
    m_container = container;
}

// Returns the first OnboardingController among the parent's child controllers, or null once
// endFade has removed it.
OnboardingController* OnboardingOverlay::controller() const {
    for (ViewController* child : m_parent.childControllers())
        if (auto* onboarding = qobject_cast<OnboardingController*>(child))
            return onboarding;
    return nullptr;
}

void OnboardingOverlay::fadeOut() {
    // Guards against a second fade and against fading when show() never ran or the container is
    // gone.
    if (!m_container || m_fading)
        return;
    m_fading = true;
    // The window's own views come back under the fading overlay, so the
    // keyboard can go to them at once.
    restoreRootViews();
    auto* effect = new QGraphicsOpacityEffect(m_container);
    effect->setOpacity(1.0);
    m_container->setGraphicsEffect(effect);
    // Parented to the container, so deleting the container also deletes a running animation.
    auto* fade = new QPropertyAnimation(effect, "opacity", m_container);
    fade->setDuration(int(kFadeDuration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(easeInEaseOut());
    connect(fade, &QPropertyAnimation::finished, this, &OnboardingOverlay::endFade);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingOverlay::endFade() {
    // Read before m_container is cleared, so the container can still be hidden and deleted.
    QWidget* container = m_container;
    if (OnboardingController* onboarding = controller()) {
        removeFromSuperview(onboarding->viewIfLoaded());
        onboarding->removeFromParentController();
        onboarding->deleteLater();
    }
    if (container) {
        container->hide();
        container->deleteLater();
    }
    m_container = nullptr;
    m_fading = false;
}

void OnboardingOverlay::restoreRootViews() {
    for (QWidget* child : m_parent.view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child == m_container)
            continue;
        // Children with no recorded state, such as ones added after show(), are made visible.
        child->setHidden(m_savedHiddenStates.value(child, false));
    }
    m_savedHiddenStates.clear();
}
