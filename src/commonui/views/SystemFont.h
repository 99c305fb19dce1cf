#pragma once

#include <QFont>

// Fonts of the screens. Every size the screens are drawn to is a logical
// pixel, text sizes included: a font given in typographic points would be
// a third larger than the layout made for it.
namespace SystemFont {

// The size of ordinary text: labels, buttons, fields, lists.
constexpr qreal kRegularSize = 13;

// The desktop's font family at `size` logical pixels and `weight`.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);

// Makes the regular size in pixels the application's default font, so
// widgets that set no font of their own match the sizes around them.
// Called once the application object exists.
void applyToApplication();

} // namespace SystemFont
