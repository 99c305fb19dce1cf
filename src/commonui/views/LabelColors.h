#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The text colours of labels, from the current palette, so they follow the
// light or dark appearance.
namespace LabelColors {

enum class Level {
    label,     // ordinary text
    secondary, // muted: hints, captions
    tertiary,  // more muted: placeholders, disabled-looking marks
    systemRed, // failures
};

QColor color(Level level, const QPalette& palette);
// The colour for the application's current palette.
QColor color(Level level);

// Gives `widget` (a label) the text colour of `level`, again whenever the
// appearance changes. A later call replaces the level.
void apply(QWidget* widget, Level level);

// The relative luminance of `colour` (0 black, 1 white) and the contrast
// ratio of two colours (1 to 21), as the accessibility guidelines count them.
double luminance(const QColor& colour);
double contrast(const QColor& a, const QColor& b);

// `colour` darkened (on a light `background`) or lightened (on a dark one),
// its hue kept, until it stands out from `background` at `least`:1. Small
// text is drawn a little lighter than its colour, so callers ask for a
// margin above the 4.5:1 they need.
QColor readableOn(const QColor& colour, const QColor& background, double least);

} // namespace LabelColors
