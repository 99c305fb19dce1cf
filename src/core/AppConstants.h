#pragma once

#include <QColor>
#include <QString>
#include <optional>

// A colour read from a hexadecimal text such as "#6888C0": every "#" is
// dropped, the rest is read as one hexadecimal number from its start
// (leading blanks and a "0X" prefix allowed, reading stops at the first
// other character), and its low 24 bits give red, green and blue. Nothing
// readable gives no colour.
std::optional<QColor> colorFromHex(const std::optional<QString>& hex, double alpha = 1.0);

// A colour that depends on whether it is drawn in a light or a dark
// appearance; resolved at each use.
struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
    // Resolved against the application's current appearance.
    QColor current() const;
};

// The application's brand and state colours.
namespace quorl::color {
const QColor& primaryColor();
const QColor& linkColor();
const QColor& warningColor();
const QColor& successColor();
const QColor& primaryTintColor();
const QColor& panelBackgroundColor();
const DynamicColor& hoverOverlayColor();
const DynamicColor& secondaryTextColor();

// `color` with its alpha set to `alpha` (0…1).
QColor withAlpha(QColor color, double alpha);
} // namespace quorl::color
