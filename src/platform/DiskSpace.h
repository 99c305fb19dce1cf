#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace platform {

// Free space a large write (a download, an unpacked package) leaves on its
// disk for everything else.
inline constexpr qint64 kKeptFreeDiskBytes = 32 * 1024 * 1024;

// Bytes an unprivileged user may still write on the disk that holds `path`
// (a file need not exist yet: its folder is asked), or -1 when the system
// cannot tell.
qint64 availableDiskBytes(const QString& path);

// Whether the disk that holds `path` can take `bytes` more and still keep
// `keepFree` bytes free. A disk that cannot tell is taken at its word: a
// write that fails anyway is caught where it happens.
bool hasRoomFor(const QString& path, qint64 bytes, qint64 keepFree);

// While set, answers availableDiskBytes() in place of the system, from any
// thread (tests); an empty function gives the system's answer back.
void setAvailableDiskBytesForTesting(std::function<qint64(const QString& path)> answer);

} // namespace platform
