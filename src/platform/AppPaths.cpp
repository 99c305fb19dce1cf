/*
 * Finds the user's data, cache and config folders and the app's folder inside each, refusing any
 * location that is relative or that a missing home would put under the file system's root.
 * absoluteLocation reads HOME on each call, so settleHomeFolder, which fills an empty HOME from
 * the password database, changes the answers of later lookups. makePrivateFolder builds a missing
 * folder from the top down with private permissions, and restrictAppFolders clears group and
 * others' bits on the app's existing folders and everything under them. Further helpers set a path
 * aside under a free suffixed name, remove only a folder bearing the app folder's name, and derive
 * a short key from the settings folder's path.
 */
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

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::AppPaths {
namespace {

void storageWarning(const QString& message) {
    qCWarning(lcStorage, "%s", qPrintable(message));
}

// A home folder the user's folders may be found in: an absolute path other
// than the file system's root.
bool isUsableHome(const QString& home) {
    return !home.isEmpty() && QDir::isAbsolutePath(home) &&
           QDir::cleanPath(home) != QDir::rootPath();
}

// The user's folder `location`, which the environment names in `variable`
// or which lies in the home folder. Without a home the system would answer
// a folder in the file system's root: only a folder the environment names
// itself is taken then.
std::optional<QString> absoluteLocation(QStandardPaths::StandardLocation location,
                                        const char* variable) {
    // An empty answer means the system knows no such location; a relative one is refused as well.
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty() || QDir::isRelativePath(path))
        return std::nullopt;
    // Without a usable HOME the location is kept only when the variable names the same folder once
    // both are cleaned, e.g. XDG_DATA_HOME=/data/ against an answer of /data.
    if (!isUsableHome(qEnvironmentVariable("HOME"))) {
        const QString named = qEnvironmentVariable(variable);
        if (named.isEmpty() || QDir::isRelativePath(named) ||
            QDir::cleanPath(named) != QDir::cleanPath(path))
            return std::nullopt;
    }
    return QDir::cleanPath(path);
}

// Clears the group's and others' bits of `path` (never a link), never adding
// the owner's. False when they could not be cleared.
bool narrowMode(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat rather than stat, so a link itself is inspected and refused instead of being followed.
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    // No group or others' bit is set, so this counts as success without calling chmod.
    if ((info.st_mode & 077) == 0)
        return true;
    // The mask 07700 keeps the setuid, setgid, sticky and owner bits and drops the file-type bits
    // of st_mode; e.g. mode 0755 becomes 0700.
    return ::chmod(native.constData(), info.st_mode & 07700) == 0;
}

std::optional<QString> appFolderIn(const std::optional<QString>& base) {
    if (!base)
        return std::nullopt;
    return *base + QLatin1Char('/') + QLatin1String(kAppFolderName);
}

} // namespace

std::optional<QString> applicationSupportDirectory() {
    return absoluteLocation(QStandardPaths::GenericDataLocation, "XDG_DATA_HOME");
}

std::optional<QString> cachesDirectory() {
    return absoluteLocation(QStandardPaths::GenericCacheLocation, "XDG_CACHE_HOME");
}

std::optional<QString> configDirectory() {
    return absoluteLocation(QStandardPaths::GenericConfigLocation, "XDG_CONFIG_HOME");
}

void settleHomeFolder() {
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return;
    // sysconf answers -1 when there is no fixed limit; the buffer then takes 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry or an entry without a home directory leaves HOME unset.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return;
    const QString home = QFile::decodeName(found->pw_dir);
    // Only an absolute, non-root path that is an existing directory goes into HOME, cleaned.
    if (isUsableHome(home) && QFileInfo(home).isDir())
        qputenv("HOME", QFile::encodeName(QDir::cleanPath(home)));
}

std::optional<QString> appSupportFolder() {
    return appFolderIn(applicationSupportDirectory());
}

std::optional<QString> appCachesFolder() {
    return appFolderIn(cachesDirectory());
}

std::optional<QString> ensureAppSupportFolder() {
    const auto folder = appSupportFolder();
    // None when the folder cannot be made; an existing folder that merely could not be narrowed is
    // still answered.
    if (!folder || !makePrivateFolder(*folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> appSupportFile(const QString& name) {
    const auto folder = appSupportFolder();
    if (!folder)
        return std::nullopt;
    // The result of making the folder is ignored: the file's path is answered either way.
    makePrivateFolder(*folder);
    return QDir(*folder).filePath(name);
}

std::optional<QString> settingsFolder() {
    const QString file = UserDefaults::standardFilePath();
    if (file.isEmpty())
        return std::nullopt;
    // The settings folder is the one holding the UserDefaults file.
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
    // The share folder beside the program's folder, e.g. /opt/q/bin gives /opt/q/share; it must
    // already exist.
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
        // A link to a directory is left as it is; its permissions are not touched.
        if (info.isSymLink())
            return true; // not ours to change
        if (!narrowMode(path))
            storageWarning(QStringLiteral("cannot narrow the folder ") + path);
        return true;
    }
    // The missing part of the path, made from the top down.
    QStringList missing;
    QString current = path;
    // Walks upward until a path exists (a dangling link counts); the root is its own parent, which
    // ends the walk.
    while (!existsOnDisk(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& step : std::as_const(missing)) {
        // A failed mkdir is tolerated when the folder is there after all; any other failure stops
        // the build.
        if (!QDir().mkdir(step, kPrivateFolderPermissions) && !QFileInfo(step).isDir()) {
            storageWarning(QStringLiteral("cannot make the folder ") + step);
            return false;
        }
    }
    // Success only when the requested folder is a directory at the end.
    return QFileInfo(path).isDir();
}

void restrictAppFolders() {
    // Missing locations, non-directories and linked top folders are skipped.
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
        narrowMode(*folder);
        QDirIterator it(*folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            // Links inside are never changed or followed; only plain files and folders are
            // narrowed.
            if (!entry.isSymLink() && (entry.isDir() || entry.isFile()))
                narrowMode(entry.filePath());
        }
    }
}

QString instanceKey() {
    // The first 16 hex characters of the SHA-256 of the settings folder's path, so each settings
    // folder gets its own key.
    const QString settings = QFileInfo(UserDefaults::standardFilePath()).absolutePath();
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(settings), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

bool existsOnDisk(const QString& path) {
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a dangling link would otherwise look absent and be
    // overwritten.
    return info.exists() || info.isSymLink();
}

std::optional<QString> setAside(const QString& path, const QString& suffix) {
    QString aside = path + suffix;
    // The first free name wins: path+suffix, then path+suffix.1, .2 and so on.
    for (int n = 1; existsOnDisk(aside); ++n)
        aside = path + suffix + QStringLiteral(".%1").arg(n);
    // None when the rename fails; the original then stays where it was.
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

bool removeAppFolder(const QString& folder) {
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return false;
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    // Only a path whose last part is the app folder's name may be removed, so a wrong folder
    // passed in is refused.
    if (info.fileName() != QLatin1String(kAppFolderName))
        return false;
    // A link named like our folder goes, never what it points at.
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.isDir())
        return false;
    // Deletes the folder with everything inside it.
    return QDir(path).removeRecursively();
}

} // namespace platform::AppPaths
