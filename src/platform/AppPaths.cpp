#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::AppPaths {
namespace {

std::optional<QString> absoluteLocation(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty() || QDir::isRelativePath(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

std::optional<QString> appFolderIn(const std::optional<QString>& base) {
    if (!base)
        return std::nullopt;
    return *base + QLatin1Char('/') + QLatin1String(kAppFolderName);
}

} // namespace

std::optional<QString> applicationSupportDirectory() {
    return absoluteLocation(QStandardPaths::GenericDataLocation);
}

std::optional<QString> cachesDirectory() {
    return absoluteLocation(QStandardPaths::GenericCacheLocation);
}

std::optional<QString> appSupportFolder() {
    return appFolderIn(applicationSupportDirectory());
}

std::optional<QString> appCachesFolder() {
    return appFolderIn(cachesDirectory());
}

std::optional<QString> ensureAppSupportFolder() {
    const auto folder = appSupportFolder();
    if (!folder || !QDir().mkpath(*folder))
        return std::nullopt;
    return folder;
}

bool removeAppFolder(const QString& folder) {
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return false;
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    if (info.fileName() != QLatin1String(kAppFolderName))
        return false;
    // A link named like our folder goes, never what it points at.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.isDir())
        return false;
    return QDir(path).removeRecursively();
}

} // namespace platform::AppPaths
