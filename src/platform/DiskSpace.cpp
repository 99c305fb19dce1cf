#include "platform/DiskSpace.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace platform {

qint64 availableDiskBytes(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0)
        return -1;
    return qint64(space.f_bavail) * qint64(space.f_frsize);
}

bool hasRoomFor(const QString& path, qint64 bytes, qint64 keepFree) {
    const qint64 available = availableDiskBytes(path);
    return available < 0 || available - bytes >= keepFree;
}

} // namespace platform
