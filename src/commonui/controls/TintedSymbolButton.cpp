/*
 * Shows one named symbol as the button's whole face, rebuilt as an icon in the current tint colour
 * whenever the symbol, the tint or the palette changes. refreshIcon() is the single place that
 * builds the icon. paintEvent() only draws it centred at the icon size, in the disabled icon mode
 * when the button is disabled.
 */
#include "commonui/controls/TintedSymbolButton.h"

#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/ImageAssets.h"

#include <QEvent>
#include <QPainter>

TintedSymbolButton::TintedSymbolButton(const QString& symbolName, int iconSize, QWidget* parent)
    : QToolButton(parent), m_symbolName(symbolName) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(iconSize, iconSize));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Space or Enter; a click leaves the
    // keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this, 6);
    refreshIcon();
}

void TintedSymbolButton::setSymbol(const QString& symbolName) {
    m_symbolName = symbolName;
    refreshIcon();
}

void TintedSymbolButton::setTint(Tint tint) {
    m_tint = tint;
    refreshIcon();
}

// The accent comes from the Active group, so it is the same whether the window is active or not; a
// value outside the enum falls back to the window text colour.
QColor TintedSymbolButton::tintColor() const {
    const QPalette& colours = palette();
    switch (m_tint) {
    case Tint::label:
        return LabelColors::color(LabelColors::Level::label, colours);
    case Tint::secondary:
        return LabelColors::color(LabelColors::Level::secondary, colours);
    case Tint::accent:
        return colours.color(QPalette::Active, QPalette::Highlight);
    case Tint::red:
        return LabelColors::color(LabelColors::Level::systemRed, colours);
    }
    return colours.color(QPalette::WindowText);
}

// A 16-pixel icon gives a 24x24 button.
QSize TintedSymbolButton::sizeHint() const {
    return iconSize() + QSize(8, 8);
}

void TintedSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect target(QPoint(0, 0), iconSize());
    target.moveCenter(rect().center());
    icon().paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void TintedSymbolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void TintedSymbolButton::refreshIcon() {
    // An empty name gives a null icon, so nothing is painted.
    setIcon(m_symbolName.isEmpty() ? QIcon() : ImageAssets::symbol(m_symbolName, tintColor()));
}
