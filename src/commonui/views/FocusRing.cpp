#include "commonui/views/FocusRing.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <cmath>

namespace {

double focusRingLuminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double focusRingContrast(const QColor& a, const QColor& b) {
    const double la = focusRingLuminance(a);
    const double lb = focusRingLuminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

FocusRing::FocusRing(QWidget* control, qreal radius, Shown shown)
    : QWidget(control), m_control(control), m_radius(radius), m_shown(shown) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
}

FocusRing* FocusRing::attach(QWidget* control, qreal radius, Shown shown) {
    if (!control)
        return nullptr;
    if (FocusRing* ring = of(control)) {
        ring->m_radius = radius;
        ring->m_shown = shown;
        ring->update();
        return ring;
    }
    return new FocusRing(control, radius, shown);
}

FocusRing* FocusRing::of(const QWidget* control) {
    return control ? control->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

QColor FocusRing::color(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    const bool darkWindow = focusRingLuminance(window) < 0.18;
    for (int i = 0; i < 12 && focusRingContrast(ring, window) < 3.0; ++i)
        ring = darkWindow ? ring.lighter(115) : ring.darker(115);
    return QColor::fromRgb(ring.rgb());
}

void FocusRing::place() {
    setGeometry(m_control->rect());
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Focus given back with the window or after a menu shows the
            // ring only if it showed when the focus left; a window's first
            // focus and a click show none.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool returned =
                reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            if (m_shown == Shown::always ||
                (returned ? m_keptShown : reason != Qt::MouseFocusReason)) {
                place();
                show();
            }
            m_keptShown = false;
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            m_keptShown = isVisible() && (reason == Qt::ActiveWindowFocusReason ||
                                          reason == Qt::PopupFocusReason);
            hide();
            break;
        }
        case QEvent::Resize:
            if (isVisible())
                place();
            break;
        case QEvent::ChildAdded:
            // Stays above what the control adds later.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color(palette()));
    pen.setWidthF(kWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = qMax<qreal>(0, m_radius - half);
    painter.drawRoundedRect(box, radius, radius);
}
