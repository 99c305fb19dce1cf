/*
 * Turns hexadecimal text into colours and defines the application's fixed palette. colorFromHex
 * scans the digits itself. Each palette function builds its colour once through it and keeps it in
 * a function-local static. DynamicColor holds a light and a dark colour and picks one from the
 * platform appearance each time current() is called.
 */
#include "core/AppConstants.h"

#include "platform/Appearance.h"

#include <limits>

std::optional<QColor> colorFromHex(const std::optional<QString>& hex, double alpha) {
    if (!hex)
        return std::nullopt;
    // Removing every "#" and upper-casing the rest means "#6888c0" and "##68#88C0" both read as
    // 6888C0. From here on only A–F count as letter digits.
    const QString text = QString(*hex).remove(QLatin1Char('#')).toUpper();

    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // An optional "0X" prefix counts only when a hex digit follows it;
    // otherwise the "0" alone is the number.
    auto isHexDigit = [](QChar c) { return c.isDigit() || (c >= 'A' && c <= 'F'); };
    // i + 2 < size demands a character after the prefix. So "0X" alone, or "0XG", reads as the
    // single digit 0, which gives black.
    if (i + 2 < text.size() && text.mid(i, 2) == QLatin1String("0X") && isHexDigit(text.at(i + 2)))
        i += 2;

    quint64 number = 0;
    bool any = false;
    for (; i < text.size() && isHexDigit(text.at(i)); ++i) {
        const QChar c = text.at(i);
        const quint64 digit = c.isDigit() ? c.unicode() - '0' : c.unicode() - 'A' + 10;
        // Like the system scanner, an overflowing number saturates.
        number = number > (std::numeric_limits<quint64>::max() - digit) / 16
                     ? std::numeric_limits<quint64>::max()
                     : number * 16 + digit;
        any = true;
    }
    // With no digit at all (empty text, blanks only, or a text starting like "G1"), the result is
    // no colour rather than black.
    if (!any)
        return std::nullopt;

    QColor color;
    // Only the low 24 bits are used. "12345678" gives red 0x34, green 0x56 and blue 0x78, while a
    // short "FF" gives pure blue.
    color.setRgbF(float(((number >> 16) & 0xFF) / 255.0), float(((number >> 8) & 0xFF) / 255.0),
                  float((number & 0xFF) / 255.0), float(alpha));
    return color;
}

QColor DynamicColor::current() const {
    return resolve(platform::Appearance::instance().isDark());
}

namespace quorl::color {
namespace {
QColor fromHex(const char* text) {
    // The result is used without a check; every literal passed here starts with hex digits, so it
    // always holds a colour.
    return *colorFromHex(QString::fromLatin1(text));
}
} // namespace

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Function-local statics: built once on first use, safely from any thread.
const QColor& primaryColor() {
    static const QColor color = fromHex("#6888C0");
    return color;
}
const QColor& linkColor() {
    static const QColor color = fromHex("#4270C0");
    return color;
}
const QColor& warningColor() {
    static const QColor color = fromHex("#E8960C");
    return color;
}
const QColor& successColor() {
    static const QColor color = fromHex("#5BC77A");
    return color;
}
const QColor& primaryTintColor() {
    // Built from primaryColor, so it shares its RGB and differs only in alpha 0.15.
    static const QColor color = withAlpha(primaryColor(), 0.15);
    return color;
}
const QColor& panelBackgroundColor() {
    static const QColor color = fromHex("#F3F5F9");
    return color;
}
const DynamicColor& hoverOverlayColor() {
    // Light comes first: a black overlay on a light appearance, a white one on a dark appearance.
    static const DynamicColor color{withAlpha(Qt::black, 0.1), withAlpha(Qt::white, 0.1)};
    return color;
}
const DynamicColor& secondaryTextColor() {
    static const DynamicColor color{fromHex("#999999"), fromHex("#666666")};
    return color;
}
} // namespace quorl::color
