#pragma once

#include "commonui/transition/TransitionAnimation.h"

#include <QObject>
#include <QPointF>
#include <QTransform>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

// What one transition does to the two views, from its start to its end:
// each view's transform (in the container's coordinates, y pointing down)
// and opacity, and the black dimming drawn over a view. Transforms and
// values run from the first to the second with the eased progress.
struct TransitionPlan {
    QTransform incomingFrom, incomingTo;
    QTransform outgoingFrom, outgoingTo;
    qreal incomingOpacityFrom = 1, incomingOpacityTo = 1;
    qreal outgoingOpacityFrom = 1, outgoingOpacityTo = 1;
    // Opacity of the dimming over the incoming or the outgoing view.
    std::optional<std::pair<qreal, qreal>> incomingDimming;
    std::optional<std::pair<qreal, qreal>> outgoingDimming;
    // Whether the outgoing view is drawn above the incoming one.
    bool outgoingOnTop = false;
    double duration = 0;
};

// Plays one transition inside a container: the outgoing view (if any) and
// the incoming view, which the caller has already put into the container
// above the outgoing one. Widgets cannot be transformed, so the animation
// is drawn from snapshots of both views in an overlay above them, with the
// ease-in-ease-out curve; at the end the overlay goes, the outgoing view is
// taken out of the container and the real incoming view shows in its place.
// While one transition runs every further request is refused. Main thread
// only.
class TransitionAnimator : public QObject {
    Q_OBJECT
public:
    // Called exactly once: false when the request was refused, true when
    // the transition has finished.
    using Completion = std::function<void(bool finished)>;

    explicit TransitionAnimator(QObject* parent = nullptr);

    bool isAnimating() const { return m_isAnimating; }

    // `none` finishes before this returns. A refused request touches
    // neither view.
    void animate(QWidget* container, QWidget* from, QWidget* to,
                 const TransitionAnimation& animation, Completion completion);

    // The incoming view's start translation and the outgoing view's end
    // translation for a slide: one container size apart, so the content
    // travels in `direction`.
    static std::pair<QPointF, QPointF> slideOffsets(SlideDirection direction, qreal width,
                                                    qreal height);
    // A translation by the fraction `f` of the container size, with the
    // signs of the incoming view's start translation.
    static QPointF fractionalOffset(SlideDirection direction, qreal width, qreal height, qreal f);
    // Scaling by `scale` about the centre of a container-sized view,
    // followed by `translation`; the identity with neither.
    static QTransform effectTransform(std::optional<qreal> scale,
                                      std::optional<QPointF> translation, qreal width,
                                      qreal height);
    // What `animation` does in a container of the given size.
    static TransitionPlan plan(const TransitionAnimation& animation, qreal width, qreal height,
                               bool hasOutgoing);

private:
    bool m_isAnimating = false;
};
