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

} // namespace LabelColors
