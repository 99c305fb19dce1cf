/*
 * Paints a rounded 1-pixel border in the set colour; until a valid colour is set, nothing is
 * drawn.
 */
#include "flows/translators/audio/BorderedPanel.h"

#include <QPainter>

namespace audioscreen {

void BorderedPanel::setBorderColor(const QColor& color) {
    m_borderColor = color;
    update();
}

void BorderedPanel::paintEvent(QPaintEvent*) {
    if (!m_borderColor.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColor, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the antialiased line on whole pixels inside the widget instead of
    // clipping it at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

} // namespace audioscreen
