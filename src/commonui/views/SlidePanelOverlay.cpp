/*
 * Animates a right-hand panel sliding in or out by painting a still snapshot of it in a
 * mouse-transparent child of the host, placed over the container. The constructor places and shows
 * the overlay, then starts an animation from 0 to 1 whose values are stored in m_progress and
 * repainted. paintEvent turns that value into a horizontal offset. A filter on the host keeps the
 * overlay over the container when the host resizes. At the end the overlay hides, schedules its
 * own deletion and calls the callback.
 */
#include "commonui/views/SlidePanelOverlay.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <utility>

namespace {

// The platform's ease-in-ease-out timing curve.
QEasingCurve slideEasing() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

SlidePanelOverlay::SlidePanelOverlay(QWidget* host, QWidget* container, QPixmap snapshot,
                                     Direction direction, std::chrono::milliseconds duration,
                                     std::function<void()> finished)
    : QWidget(host), m_container(container), m_snapshot(std::move(snapshot)),
      m_direction(direction), m_finished(std::move(finished)) {
    setObjectName(QStringLiteral("slidePanelOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sliding in, the overlay hides the real panel underneath until the
    // end; sliding out, what the panel uncovers shows through.
    if (direction == Direction::in) {
        setBackgroundRole(QPalette::Window);
        setAutoFillBackground(true);
    }
    host->installEventFilter(this);
    placeOverContainer();
    raise();
    show();

    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(slideEasing());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
        // std::exchange empties m_finished before the call, so it runs at most once; deleteLater
        // only posts the deletion, so the overlay still exists while the callback runs.
        if (const auto finishedCall = std::exchange(m_finished, nullptr))
            finishedCall();
    });
    animation->start();
}

void SlidePanelOverlay::placeOverContainer() {
    // mapTo needs the container to lie inside the host; once the container is destroyed the
    // QPointer is null and the geometry stays as it was.
    if (m_container && parentWidget())
        setGeometry(QRect(m_container->mapTo(parentWidget(), QPoint(0, 0)), m_container->size()));
}

bool SlidePanelOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeOverContainer();
    return false;
}

void SlidePanelOverlay::paintEvent(QPaintEvent*) {
    if (m_snapshot.isNull() || !parentWidget())
        return;
    // Far enough right that the panel starts or ends beyond the host's edge.
    const qreal travel = parentWidget()->width() - x();
    const qreal shown = m_direction == Direction::in ? m_progress : 1 - m_progress;
    QPainter painter(this);
    // Example: host 800 wide, overlay at x 500: travel is 300, so sliding in starts the snapshot
    // 300 to the right, its left edge at the host's right edge, and the eased progress brings it
    // to 0.
    painter.drawPixmap(QPointF((1 - shown) * travel, 0), m_snapshot);
}
