#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Contrast as a reader sees it, measured on grabbed pixels with the relative
// luminance and contrast ratio of the accessibility guidelines.
namespace testsupport {

inline double relativeLuminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of `area`: the background a text or mark stands on.
inline QColor dominantColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), best = it.key();
    return QColor::fromRgb(best);
}

// The strongest contrast any pixel of `area` makes with `background`: the
// ink of a text's stems or a mark's lines.
inline double inkContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrastRatio(QColor::fromRgb(image.pixel(x, y)), background));
    return best;
}

// The contrast that at least `pixels` pixels of `area` make with
// `background`: the strength of a thin mark's lines themselves. A mark whose
// lines are drawn faintly can still hold one strong pixel where two of them
// cross, which the strongest pixel alone would count as the whole mark.
inline double strokeContrast(const QImage& image, const QRect& area, const QColor& background,
                             int pixels) {
    std::vector<double> ratios;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ratios.push_back(contrastRatio(QColor::fromRgb(image.pixel(x, y)), background));
    if (ratios.size() < std::size_t(pixels) || pixels < 1)
        return 1;
    std::nth_element(ratios.begin(), ratios.begin() + (pixels - 1), ratios.end(),
                     std::greater<double>());
    return ratios[std::size_t(pixels - 1)];
}

} // namespace testsupport
