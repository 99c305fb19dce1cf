/*
 * Plays flow-area transitions by painting snapshots of the outgoing and incoming views in an
 * overlay widget above the container, since the widgets themselves cannot be transformed. animate
 * refuses a request while another runs and handles `none` by removing the outgoing view at once.
 * Any other case is turned into a TransitionPlan by plan and handed to a TransitionOverlay. The
 * overlay drives a 0-to-1 animation, repaints with the eased progress, and at the end removes the
 * outgoing view, deletes itself and reports back, which clears m_isAnimating.
 */
#include "commonui/transition/TransitionAnimator.h"

#include "commonui/views/ViewController.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// The platform's ease-in-ease-out timing curve.
QEasingCurve easeInEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QTransform translation(QPointF offset) {
    return QTransform::fromTranslate(offset.x(), offset.y());
}

qreal mix(qreal from, qreal to, qreal t) {
    return from + (to - from) * t;
}

// Translations and scales only, so the components can be mixed one by one.
QTransform mix(const QTransform& from, const QTransform& to, qreal t) {
    // Interpolating component by component is right only because the plans hold just translations
    // and scales, so m12 and m21 stay zero. Example: identity to a translation by (800,0) at t =
    // 0.5 gives dx = 400.
    return QTransform(mix(from.m11(), to.m11(), t), mix(from.m12(), to.m12(), t),
                      mix(from.m21(), to.m21(), t), mix(from.m22(), to.m22(), t),
                      mix(from.dx(), to.dx(), t), mix(from.dy(), to.dy(), t));
}

// Draws the transition over the container from snapshots of both views and
// finishes it when the animation ends.
class TransitionOverlay : public QWidget {
public:
    TransitionOverlay(QWidget* container, QWidget* from, QWidget* to, TransitionPlan plan,
                      std::function<void(bool viewsAlive)> onFinish)
        : QWidget(container), m_container(container), m_from(from), m_plan(std::move(plan)),
          m_finish(std::move(onFinish)) {
        // paintEvent fills the whole rectangle with the container's background first, so Qt need
        // not erase it beforehand.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(container->rect());
        // With no outgoing view m_fromImage stays null and paintEvent skips it.
        if (from)
            m_fromImage = from->grab();
        // The incoming view is sized to the container before the grab, so its snapshot matches the
        // final layout.
        to->setGeometry(container->rect());
        m_toImage = to->grab();
        // The filter keeps the overlay covering the container on resize; the snapshots are not
        // retaken.
        container->installEventFilter(this);
        // Raised above both real views, which stay hidden beneath the overlay for the whole run.
        raise();
        show();

        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // Seconds to whole milliseconds, rounded: 0.35 s gives 350.
        animation->setDuration(int(m_plan.duration * 1000.0 + 0.5));
        animation->setEasingCurve(easeInEaseOut());
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this] { finish(true); });
        animation->start();
    }

    // A no-op when the animation already finished, because finish cleared m_finish.
    ~TransitionOverlay() override {
        // The container went away before the end: the bookkeeping still
        // completes, the views are left to their owners.
        finish(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_container && event->type() == QEvent::Resize)
            setGeometry(m_container->rect());
        // Returning false lets the container still handle its own resize.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Wherever the snapshots have moved away, the container's background shows instead.
        painter.fillRect(rect(), m_container->palette().color(m_container->backgroundRole()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal t = m_progress;
        const auto draw = [&](const QPixmap& image, const QTransform& from, const QTransform& to,
                              qreal opacityFrom, qreal opacityTo,
                              const std::optional<std::pair<qreal, qreal>>& dimming) {
            if (image.isNull())
                return;
            painter.save();
            painter.setTransform(mix(from, to, t));
            painter.setOpacity(mix(opacityFrom, opacityTo, t));
            painter.drawPixmap(QPointF(0, 0), image);
            if (dimming) {
                // The dimming is a black rectangle under the same transform as the snapshot; its
                // opacity replaces the snapshot's opacity rather than multiplying it.
                painter.setOpacity(mix(dimming->first, dimming->second, t));
                painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), Qt::black);
            }
            painter.restore();
        };
        const auto drawOutgoing = [&] {
            draw(m_fromImage, m_plan.outgoingFrom, m_plan.outgoingTo, m_plan.outgoingOpacityFrom,
                 m_plan.outgoingOpacityTo, m_plan.outgoingDimming);
        };
        const auto drawIncoming = [&] {
            draw(m_toImage, m_plan.incomingFrom, m_plan.incomingTo, m_plan.incomingOpacityFrom,
                 m_plan.incomingOpacityTo, m_plan.incomingDimming);
        };
        // Only a reveal sets outgoingOnTop, so the outgoing view slides away above the incoming
        // one.
        if (m_plan.outgoingOnTop) {
            drawIncoming();
            drawOutgoing();
        } else {
            drawOutgoing();
            drawIncoming();
        }
    }

private:
    // The cleared m_finish makes this run once, whether reached from the animation's end or from
    // the destructor.
    void finish(bool viewsAlive) {
        if (!m_finish)
            return;
        const auto finishCall = std::move(m_finish);
        m_finish = nullptr;
        // When the overlay is being destroyed with its container, the views are not touched.
        if (viewsAlive) {
            removeFromSuperview(m_from);
            hide();
            // deleteLater, because this runs inside the animation's finished signal.
            deleteLater();
        }
        finishCall(viewsAlive);
    }

    // A plain pointer is enough: the overlay is the container's child and cannot outlive it.
    QWidget* m_container;
    QPointer<QWidget> m_from;
    TransitionPlan m_plan;
    std::function<void(bool)> m_finish;
    QPixmap m_fromImage, m_toImage;
    qreal m_progress = 0;
};

} // namespace

TransitionAnimator::TransitionAnimator(QObject* parent) : QObject(parent) {}

// Example, 800×600 container, left: the incoming view starts at (800,0) and the outgoing view ends
// at (-800,0).
std::pair<QPointF, QPointF> TransitionAnimator::slideOffsets(SlideDirection direction, qreal width,
                                                             qreal height) {
    // The y axis points down here: content travelling up comes from below.
    switch (direction) {
    case SlideDirection::left:
        return {{width, 0}, {-width, 0}};
    case SlideDirection::right:
        return {{-width, 0}, {width, 0}};
    case SlideDirection::up:
        return {{0, height}, {0, -height}};
    case SlideDirection::down:
        return {{0, -height}, {0, height}};
    }
    return {};
}

QPointF TransitionAnimator::fractionalOffset(SlideDirection direction, qreal width, qreal height,
                                             qreal f) {
    // Example: left, width 800, f = 0.3 gives (240,0), on the side the incoming content comes
    // from.
    return slideOffsets(direction, width * f, height * f).first;
}

QTransform TransitionAnimator::effectTransform(std::optional<qreal> scale,
                                               std::optional<QPointF> translation, qreal width,
                                               qreal height) {
    QTransform effect;
    // Scaling about the centre: scale 0.9 in an 800-wide view gives dx = 40, so the view spans 40
    // to 760.
    if (scale)
        effect =
            QTransform(*scale, 0, 0, *scale, (1 - *scale) * width / 2, (1 - *scale) * height / 2);
    if (translation)
        effect *= QTransform::fromTranslate(translation->x(), translation->y());
    return effect;
}

TransitionPlan TransitionAnimator::plan(const TransitionAnimation& animation, qreal width,
                                        qreal height, bool hasOutgoing) {
    // Identity transforms and full opacity by default, so each case sets only what changes; `none`
    // keeps a duration of 0.
    TransitionPlan plan;
    if (const auto* crossfade = std::get_if<transition::Crossfade>(&animation)) {
        plan.duration = crossfade->duration;
        plan.incomingOpacityFrom = 0;
        plan.outgoingOpacityTo = 0;
    } else if (const auto* slide = std::get_if<transition::Slide>(&animation)) {
        plan.duration = slide->duration;
        const auto [start, end] = slideOffsets(slide->direction, width, height);
        plan.incomingFrom = translation(start);
        plan.outgoingTo = translation(end);
    } else if (const auto* reveal = std::get_if<transition::Reveal>(&animation)) {
        plan.duration = reveal->duration;
        plan.outgoingOnTop = true;
        // The outgoing view leaves by a full container size. The incoming view starts scaled and
        // trailing by `drag`, then settles to the identity.
        plan.outgoingTo = translation(slideOffsets(reveal->direction, width, height).second);
        std::optional<QPointF> drag;
        if (reveal->drag)
            drag = fractionalOffset(reveal->direction, width, height, *reveal->drag);
        plan.incomingFrom = effectTransform(reveal->scale, drag, width, height);
        if (reveal->dimmingAlpha)
            plan.incomingDimming = std::pair<qreal, qreal>(*reveal->dimmingAlpha, 0);
    } else if (const auto* cover = std::get_if<transition::Cover>(&animation)) {
        plan.duration = cover->duration;
        plan.incomingFrom = translation(slideOffsets(cover->direction, width, height).first);
        // The outgoing view moves by `push` in the direction of travel.
        std::optional<QPointF> push;
        if (cover->push)
            push = fractionalOffset(cover->direction, width, height, -*cover->push);
        plan.outgoingTo = effectTransform(cover->scale, push, width, height);
        // Outgoing dimming is set only when there is an outgoing view to darken; it grows from 0
        // to dimmingAlpha.
        if (cover->dimmingAlpha && hasOutgoing)
            plan.outgoingDimming = std::pair<qreal, qreal>(0, *cover->dimmingAlpha);
    }
    return plan;
}

void TransitionAnimator::animate(QWidget* container, QWidget* from, QWidget* to,
                                 const TransitionAnimation& animation, Completion completion) {
    // A refused request reports false and leaves both views untouched.
    if (m_isAnimating || !container || !to) {
        if (completion)
            completion(false);
        return;
    }
    m_isAnimating = true;

    // `none` removes the outgoing view and reports true before returning.
    if (std::holds_alternative<transition::None>(animation)) {
        removeFromSuperview(from);
        m_isAnimating = false;
        if (completion)
            completion(true);
        return;
    }

    // The guard keeps a finishing overlay from writing into an animator that has already been
    // destroyed.
    const QPointer<TransitionAnimator> self(this);
    // The container parents the overlay, which deletes itself once the transition finishes.
    new TransitionOverlay(container, from, to,
                          plan(animation, container->width(), container->height(), from != nullptr),
                          [self, completion = std::move(completion)](bool) {
                              if (self)
                                  self->m_isAnimating = false;
                              if (completion)
                                  completion(true);
                          });
}
