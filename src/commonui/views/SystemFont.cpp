/*
 * Makes pixel-sized copies of the application font and installs the regular one as the default.
 */
#include "commonui/views/SystemFont.h"

#include <QApplication>
#include <cmath>

namespace SystemFont {

QFont font(qreal size, QFont::Weight weight) {
    QFont result = QApplication::font();
    // Never below 1 pixel: 12.6 gives 13, 0.3 gives 1.
    result.setPixelSize(qMax(1, int(std::lround(size))));
    result.setWeight(weight);
    return result;
}

void applyToApplication() {
    QApplication::setFont(font(kRegularSize));
}

} // namespace SystemFont
