#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Bytes an unprivileged user may still write on the disk that holds `path`
// (a file need not exist yet: its folder is asked), or -1 when the system
// cannot tell.
qint64 availableDiskBytes(const QString& path);

// Whether the disk that holds `path` can take `bytes` more and still keep
// `keepFree` bytes free. A disk that cannot tell is taken at its word: a
// write that fails anyway is caught where it happens.
bool hasRoomFor(const QString& path, qint64 bytes, qint64 keepFree);

} // namespace platform
