/*
 * Turns a label level into a text colour from the palette, and measures colours the way the
 * accessibility guidelines do. `readableOn` uses `luminance` and `contrast` to search for a shade
 * of a colour that stands out enough from a background. `apply` stores the level on the widget and
 * repaints it through `paint`, now and after every appearance change.
 */
#include "commonui/views/LabelColors.h"

#include "platform/Appearance.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace LabelColors {

namespace {
// This dynamic property holds the level as an int. Its presence also marks a widget that is
// already connected to appearance changes.
const char* const kLevelProperty = "labelColorLevel";

// The level is read back from the property, so a repaint after an appearance change uses the
// latest level given to `apply`.
void paint(QWidget* widget) {
    const auto level = Level(widget->property(kLevelProperty).toInt());
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color(level));
    widget->setPalette(palette);
}

} // namespace

double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        // This is the sRGB linearisation of one channel. For example, 0.5 becomes about 0.214,
        // while values at or below the threshold are simply divided.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21, and a colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double least) {
    // Over the background as it is drawn.
    const double a = colour.alphaF();
    const auto over = [&](double c, double b) { return c * a + b * (1 - a); };
    // A translucent colour is first blended over the background, so the contrast is measured on
    // what is really drawn. Black at alpha 0.7 over white gives 0.3 in each channel.
    const QColor start = QColor::fromRgbF(float(over(colour.redF(), background.redF())),
                                          float(over(colour.greenF(), background.greenF())),
                                          float(over(colour.blueF(), background.blueF())));
    // This luminance threshold picks the direction of the search: brighter backgrounds get a
    // darker shade, darker ones a lighter shade.
    const bool darken = luminance(background) > 0.18;
    QColor shade = start;
    // Darkening scales the channels towards black, lightening mixes them
    // with white: either way the hue stays.
    for (int step = 1; step <= 50 && contrast(shade, background) < least; ++step) {
        // Each step moves from `start` by t (0.02, 0.04, … up to 1), not from the previous shade.
        // At step 50 the shade is pure black or white, and that is returned even if it still falls
        // short of `least`.
        const double t = step / 50.0;
        const auto move = [&](double c) { return darken ? c * (1 - t) : c + (1 - c) * t; };
        shade = QColor::fromRgbF(float(move(start.redF())), float(move(start.greenF())),
                                 float(move(start.blueF())));
    }
    // The result is opaque and rounded to 8-bit channels.
    return QColor::fromRgb(shade.rgb());
}

QColor color(Level level, const QPalette& palette) {
    const bool dark = platform::Appearance::isDarkPalette(palette);
    // Secondary and tertiary keep this colour's RGB and only lower its alpha, so they blend with
    // whatever lies behind the label.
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
        // The desktop's red, deepened on light windows and lightened on dark
        // ones so that a message in it reads at 4.5:1.
        return dark ? QColor(255, 125, 117) : QColor(191, 44, 36);
    }
    // This is reached only for a value outside the listed cases.
    return text;
}

QColor color(Level level) {
    return color(level, QApplication::palette());
}

void apply(QWidget* widget, Level level) {
    if (!widget)
        return;
    // The property is valid only after an earlier call. A repeat call replaces the level and
    // repaints, but makes no second connection. The widget is the connection's context, so the
    // connection ends when the widget is destroyed.
    const bool following = widget->property(kLevelProperty).isValid();
    widget->setProperty(kLevelProperty, int(level));
    paint(widget);
    if (!following)
        QObject::connect(&platform::Appearance::instance(), &platform::Appearance::changed, widget,
                         [widget] { paint(widget); });
}

} // namespace LabelColors
