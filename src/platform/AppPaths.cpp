#include "AppPaths.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform::AppPaths {
namespace {

void storageWarning(const QString& message) {
    qCWarning(lcStorage, "%s", qPrintable(message));
}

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
    if (!folder || !makePrivateFolder(*folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> appSupportFile(const QString& name) {
    const auto folder = appSupportFolder();
    if (!folder)
        return std::nullopt;
    makePrivateFolder(*folder);
    return QDir(*folder).filePath(name);
}

std::optional<QString> settingsFolder() {
    const QString file = UserDefaults::standardFilePath();
    if (file.isEmpty())
        return std::nullopt;
    return QFileInfo(file).absolutePath();
}

std::optional<QString> installedDataFolder() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    return installedDataFolder(QCoreApplication::applicationDirPath());
}

std::optional<QString> installedDataFolder(const QString& programFolder) {
    if (programFolder.isEmpty() || QDir::isRelativePath(programFolder))
        return std::nullopt;
    const QString share = QDir::cleanPath(programFolder + QLatin1String("/../share"));
    if (!QFileInfo(share).isDir())
        return std::nullopt;
    return share;
}

bool makePrivateFolder(const QString& folder) {
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return false;
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    if (info.isDir()) {
        if (info.isSymLink())
            return true; // not ours to change
        if (!QFile::setPermissions(path, kPrivateFolderPermissions))
            storageWarning(QStringLiteral("cannot narrow the folder ") + path);
        return true;
    }
    // The missing part of the path, made from the top down.
    QStringList missing;
    QString current = path;
    while (!existsOnDisk(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& step : std::as_const(missing)) {
        if (!QDir().mkdir(step, kPrivateFolderPermissions) && !QFileInfo(step).isDir()) {
            storageWarning(QStringLiteral("cannot make the folder ") + step);
            return false;
        }
    }
    return QFileInfo(path).isDir();
}

void restrictAppFolders() {
    for (const auto& folder : {appSupportFolder(), appCachesFolder(), settingsFolder()}) {
        if (!folder)
            continue;
        const QFileInfo top(*folder);
        if (!top.isDir() || top.isSymLink())
            continue;
        // A folder that is already the owner's alone was narrowed at an
        // earlier start, and nobody else can reach what lies inside it: the
        // walk is not repeated on every start.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (!(top.permissions() & others))
            continue;
        QFile::setPermissions(*folder, kPrivateFolderPermissions);
        QDirIterator it(*folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isSymLink())
                continue;
            if (entry.isDir())
                QFile::setPermissions(entry.filePath(), kPrivateFolderPermissions);
            else if (entry.isFile())
                QFile::setPermissions(entry.filePath(), kPrivateFilePermissions);
        }
    }
}

QString instanceKey() {
    const QString settings = QFileInfo(UserDefaults::standardFilePath()).absolutePath();
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(settings), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

bool existsOnDisk(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> setAside(const QString& path, const QString& suffix) {
    QString aside = path + suffix;
    for (int n = 1; existsOnDisk(aside); ++n)
        aside = path + suffix + QStringLiteral(".%1").arg(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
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
