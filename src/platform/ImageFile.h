#pragma once

#include <QImage>
#include <QString>

namespace platform {

// Reading image files the way the desktop's own viewers do: every format
// Qt's image plugins decode (decided by the content, not the name), plus
// HEIC and HEIF through libheif, which Qt does not read on Linux. The image
// is turned upright by its stored orientation.
namespace ImageFile {

// The decoded image, or a null image when the file cannot be read or
// decoded. Safe on any thread.
QImage read(const QString& path);

} // namespace ImageFile
} // namespace platform
