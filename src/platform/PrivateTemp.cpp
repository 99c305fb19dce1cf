/*
 * Finds or makes per-user folders for temporary files and checks each one before handing back its
 * path. Every folder is made with mkdir 0700 and then inspected with lstat: it must be a real
 * directory owned by the current user, and any group or other bits are removed. Callers then
 * create entries inside with makeFolderExclusive and createFileExclusive, which fail rather than
 * reuse something already there.
 */
#include "platform/PrivateTemp.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::PrivateTemp {

namespace {

// True when `path` is a real folder of ours that nobody else may enter;
// a folder of ours that is too open is narrowed (the owner's bits stay).
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    // lstat does not follow links, so a symlink fails S_ISDIR below and is refused.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // Keeps the owner and special bits and drops the rest: mode 0755 becomes 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), info.st_mode & 07700) != 0)
        return false;
    return true;
}

bool ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST still goes through the checks below, so a folder that someone else made, or a link,
    // is refused.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(native);
}

} // namespace

std::optional<QString> baseFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString base;
    // The runtime folder itself must be ours and closed to others before anything is put in it.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime)) &&
        isPrivateFolder(runtime)) {
        base = QFile::decodeName(runtime) + QStringLiteral("/Quorindel-") + AppPaths::instanceKey();
    } else {
        // The uid in the name keeps users apart in the shared temporary folder: uid 1000 gives
        // quorindel-1000- followed by the instance key.
        base = QDir::tempPath() +
               QStringLiteral("/quorindel-%1-%2").arg(::getuid()).arg(AppPaths::instanceKey());
    }
    if (!ensurePrivateFolder(base))
        return std::nullopt;
    return base;
}

std::optional<QString> folder(const QString& name) {
    const auto base = baseFolder();
    if (!base)
        return std::nullopt;
    const QString path = *base + QLatin1Char('/') + name;
    if (!ensurePrivateFolder(path))
        return std::nullopt;
    return path;
}

std::optional<QString> diskFolder() {
    const auto caches = AppPaths::appCachesFolder();
    if (!caches || !AppPaths::makePrivateFolder(*caches))
        return std::nullopt;
    const QString path = *caches + QStringLiteral("/Temporary");
    if (!ensurePrivateFolder(path))
        return std::nullopt;
    return path;
}

bool makeFolderExclusive(const QString& path) {
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

int createFileExclusive(const QString& path) {
    return ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace platform::PrivateTemp
