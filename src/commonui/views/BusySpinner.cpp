/*
 * Draws a twelve-spoke spinner that an 80 ms timer advances one spoke per tick. The timer is
 * created lazily, and whether it exists is the animating state, so starting twice keeps one timer
 * and stopping deletes it.
 */
#include "commonui/views/BusySpinner.h"

#include <QPainter>
#include <QTimer>

BusySpinner::BusySpinner(QWidget* parent, int diameter) : QWidget(parent), m_diameter(diameter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    hide();
}

void BusySpinner::startAnimation() {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        m_timer->start();
    }
    show();
    raise();
}

void BusySpinner::stopAnimation() {
    delete m_timer;
    m_timer = nullptr;
    hide();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(width(), height()) / 2.0;
    QColor colour = palette().color(QPalette::WindowText);
    painter.translate(QRectF(rect()).center());
    for (int i = 0; i < 12; ++i) {
        // The spoke of the current step is the darkest; the others fade
        // behind it.
        const int age = (m_step - i + 12) % 12;
        // Alpha falls from 0.8 on the current spoke by a twelfth of that for each step behind it:
        // age 0 gives 0.8, age 6 gives 0.4 and age 11 about 0.07.
        colour.setAlphaF(float(1.0 - age / 12.0) * 0.8f);
        painter.setPen(QPen(colour, qMax(1.5, radius / 6), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}
