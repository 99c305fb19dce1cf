#pragma once

#include "platform/modules/ModuleApi.h"

#include <QImage>
#include <QString>

// The "heif" module: image files, with HEIC and HEIF through libheif.
struct HeifModule {
    QImage (*read)(const QString& path);
};
