#include "commonui/views/LabelColors.h"

#include "platform/Appearance.h"

#include <QApplication>
#include <QWidget>

namespace LabelColors {

namespace {
const char* const kLevelProperty = "labelColorLevel";

void paint(QWidget* widget) {
    const auto level = Level(widget->property(kLevelProperty).toInt());
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color(level));
    widget->setPalette(palette);
}
} // namespace

QColor color(Level level, const QPalette& palette) {
    const bool dark = platform::Appearance::isDarkPalette(palette);
    QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    switch (level) {
    case Level::label:
        return text;
    case Level::secondary:
        // Still reads at 4.5:1 or more on the window and base colours.
        text.setAlphaF(dark ? 0.66f : 0.7f);
        return text;
    case Level::tertiary:
        text.setAlphaF(dark ? 0.25f : 0.26f);
        return text;
    case Level::systemRed:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    }
    return text;
}

QColor color(Level level) {
    return color(level, QApplication::palette());
}

void apply(QWidget* widget, Level level) {
    if (!widget)
        return;
    const bool following = widget->property(kLevelProperty).isValid();
    widget->setProperty(kLevelProperty, int(level));
    paint(widget);
    if (!following)
        QObject::connect(&platform::Appearance::instance(), &platform::Appearance::changed, widget,
                         [widget] { paint(widget); });
}

} // namespace LabelColors
