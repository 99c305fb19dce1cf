/*
 * Renders test images of text lines in black on white RGB32 images with Qt's painter.
 */
#include "support/ImageFixtures.h"

#include <QFont>
#include <QPainter>

namespace testsupport::ImageFixtures {

QImage textLines(const QStringList& lines, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (lines.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Each line gets an equal band; for 1600x400 and three lines a band is 133 px, the font 79 px
    // and the left margin 80 px.
    const int band = size.height() / int(lines.size());
    font.setPixelSize(std::max(8, band * 6 / 10));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(size.width() / 20, i * band, size.width(), band),
                         Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    return image;
}

} // namespace testsupport::ImageFixtures
