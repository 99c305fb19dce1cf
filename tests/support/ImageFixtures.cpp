#include "support/ImageFixtures.h"

#include <QFont>
#include <QFile>
#include <cstring>
#include <QPainter>

#include <libheif/heif.h>

namespace testsupport::ImageFixtures {

QImage textLines(const QStringList& lines, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (lines.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    const int band = size.height() / int(lines.size());
    font.setPixelSize(std::max(8, band * 6 / 10));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(size.width() / 20, i * band, size.width(), band),
                         Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    return image;
}

bool writeHeic(const QImage& image, const QString& path) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
                  heif_error_Ok &&
              heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                                heif_chroma_interleaved_RGB, &picture)
                      .code == heif_error_Ok &&
              heif_image_add_plane(picture, heif_channel_interleaved, rgb.width(), rgb.height(), 8)
                      .code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code ==
                 heif_error_Ok &&
             heif_context_write_to_file(context, QFile::encodeName(path).constData()).code ==
                 heif_error_Ok;
    }
    if (picture)
        heif_image_release(picture);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

} // namespace testsupport::ImageFixtures
