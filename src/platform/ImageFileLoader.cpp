// The program's side of platform::ImageFile: reading lives in the "heif"
// module (ImageFile.cpp with libheif), loaded on the first image read.
// Without the module, images are read by Qt's plugins alone (no HEIC or
// HEIF).

#include "platform/modules/HeifModule.h"
#include "platform/EngineModule.h"
#include "platform/ImageFile.h"

#include <QImageReader>

namespace platform::ImageFile {

QImage read(const QString& path) {
    if (const auto* module = EngineModule::api<HeifModule>("heif"))
        return module->read(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace platform::ImageFile
