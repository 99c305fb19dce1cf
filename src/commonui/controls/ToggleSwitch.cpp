/*
 * Paints a checkable button as a pill track and a white knob, the track's colour worked out by
 * trackColour() from the palette and the checked and enabled states. The focus ring follows the
 * pill's half-height radius and is filled with the same track colour.
 */
#include "commonui/controls/ToggleSwitch.h"

#include "commonui/views/FocusRing.h"
#include "platform/Appearance.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and flipped with Space, like the desktop's switches.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::attach(this, sizeHint().height() / 2.0)->setFill([this] { return trackColour(); });
}

// Off uses the window text colour at 15% in light and 25% in dark; disabled halves the alpha, so a
// disabled off switch in light mode sits at 7.5%.
QColor ToggleSwitch::trackColour() const {
    const QPalette& colours = palette();
    const bool dark = platform::Appearance::isDarkPalette(colours);
    QColor colour = isChecked() ? colours.color(QPalette::Active, QPalette::Highlight)
                                : colours.color(QPalette::Active, QPalette::WindowText);
    if (!isChecked())
        colour.setAlphaF(dark ? 0.25f : 0.15f);
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.5f);
    return colour;
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill keeps its 32x18 size centred in a larger widget and is shrunk half a pixel on each
    // side to 31x17, with radius 8.5.
    QRectF track(QPointF(0, 0), QSizeF(sizeHint()));
    track.moveCenter(QRectF(rect()).center());
    track.adjust(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour());
    painter.drawRoundedRect(track, radius, radius);

    // The knob is 13 pixels across and sits 2 pixels in from the left end, or from the right end
    // while checked.
    const qreal knobDiameter = track.height() - 4;
    const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
    const QRectF knob(knobX, track.top() + 2, knobDiameter, knobDiameter);
    painter.setBrush(QColor(Qt::white));
    QColor rim = Qt::black;
    rim.setAlphaF(0.15f);
    painter.setPen(QPen(rim, 0.5));
    painter.drawEllipse(knob);
}
