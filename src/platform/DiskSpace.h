#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Bytes an unprivileged user may still write on the disk that holds `path`
// (a file need not exist yet: its folder is asked), or -1 when the system
// cannot tell.
qint64 availableDiskBytes(const QString& path);

} // namespace platform
