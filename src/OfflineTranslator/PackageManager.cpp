#include "OfflineTranslator/PackageManager.h"

#include "OfflineTranslator/SafeUnzip.h"
#include "platform/Leftovers.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <shared_mutex>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <system_error>
#include <variant>

namespace OfflineTranslator {
namespace {

Error managerError(int code, const QString& message) {
    return Error{PackageManagerError::domain, code, message};
}

// Identifiers and language codes name folders and files, so they are kept
// to letters, digits, "_" and "-".
bool isSafeName(const QString& text) {
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'-';
    });
}

// The names in `folder`, "." and ".." left out, or the error of reading it.
std::variant<QStringList, Error> readFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return fileSystemError(errno, QStringLiteral("Can't read the folder ") + folder);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return fileSystemError(error, QStringLiteral("Can't read the folder ") + folder);
    return names;
}

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Removes `path` with everything in it. A link is removed itself, never what
// it points at, and nothing below `path` is followed either.
std::optional<Error> removeTree(const QString& path) {
    std::error_code error;
    std::filesystem::remove_all(nativePath(path), error);
    if (error)
        return fileSystemError(error.value(), QStringLiteral("Can't remove ") + path);
    return std::nullopt;
}

std::optional<Error> renamePath(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error)
        return fileSystemError(error.value(),
                               QStringLiteral("Can't move ") + from + QStringLiteral(" to ") + to);
    return std::nullopt;
}

bool existsOrIsLink(const QString& path) {
    std::error_code error;
    return std::filesystem::symlink_status(nativePath(path), error).type() !=
           std::filesystem::file_type::not_found;
}

// A package folder name: id+version+languageCode, further parts ignored.
std::optional<Package> packageFromFolderName(const QString& name) {
    const QStringList parts = name.split(u'+');
    if (parts.size() < 3)
        return std::nullopt;
    return Package(parts[0], parts[1], parts[2]);
}

// An unpacked or set-aside folder: the application's mark and a UUID, with
// no "+", so it is never listed as a package.
QString newTemporaryName() {
    return platform::Leftovers::newMarkedName();
}

bool isTemporaryName(const QString& name) {
    return platform::Leftovers::isMarkedName(name);
}

void deliver(const CompletionQueue& queue, const PackageManager::Completion& completion,
             std::optional<Error> error) {
    if (!completion)
        return;
    queue([completion, error = std::move(error)] { completion(error); });
}

// Installs the archive as package `id`; the error when that fails.
std::optional<Error> installWork(const QString& id, const QString& zipPath,
                                 const QString& versionText) {
    // The archive: a file at the given path, else our resource of that name.
    QString archive;
    bool archiveIsFile = false;
    if (QFileInfo(zipPath).isFile()) {
        archive = zipPath;
        archiveIsFile = true;
    } else {
        const QString resource = QStringLiteral(":/") + zipPath + QStringLiteral(".zip");
        if (zipPath.isEmpty() || !QFileInfo(resource).isFile())
            return PackageManagerError::canNotFindZip();
        archive = resource;
    }

    const QString packages = packagesFolder();
    if (packages.isEmpty())
        return PackageManagerError::canNotFindPackagesFolder();

    // Unpack and check the new version next to the installed ones, then move
    // it into place in one rename: until then the old version keeps working,
    // and a failure leaves nothing behind. The temporary name holds no "+",
    // so it is never listed.
    const QString temporary = packages + u'/' + newTemporaryName();
    const auto fail = [&temporary](Error error) {
        removeTree(temporary);
        return error;
    };
    if (auto error = safeUnzip(archive, temporary))
        return fail(*error);

    auto names = readFolder(temporary);
    if (auto* error = std::get_if<Error>(&names))
        return fail(*error);
    QStringList topLevel = std::get<QStringList>(names);
    // Listing order is the file system's; sorting makes the choice below the
    // same on every machine.
    topLevel.sort();
    const auto direction = std::find_if(topLevel.cbegin(), topLevel.cend(), [](const QString& n) {
        return n.startsWith(QLatin1String("en_"));
    });
    if (direction == topLevel.cend())
        return fail(PackageManagerError::wrongPackage());
    const QString languageCode = direction->mid(3);
    if (!isSafeName(languageCode))
        return fail(PackageManagerError::wrongPackage());

    const Package package(id, versionText, languageCode);
    if (!package.hasModelFilesIn(temporary))
        return fail(PackageManagerError::invalidPackage());

    // Something already at the target (the same version installed in the
    // meantime) is set aside first and restored if the move fails. No
    // direction is loaded from the packages while they change.
    std::unique_lock filesLock(packageFilesLock());
    const QString target = packages + u'/' + package.folderName();
    QString setAside;
    if (existsOrIsLink(target)) {
        setAside = packages + u'/' + newTemporaryName();
        if (auto error = renamePath(target, setAside))
            return fail(*error);
    }
    if (auto error = renamePath(temporary, target)) {
        if (!setAside.isEmpty())
            renamePath(setAside, target);
        return fail(*error);
    }
    if (!setAside.isEmpty())
        removeTree(setAside);

    // The new version is in place; other versions of this package go.
    if (auto all = readFolder(packages); std::holds_alternative<QStringList>(all)) {
        for (const QString& name : std::get<QStringList>(all)) {
            const auto other = packageFromFolderName(name);
            if (other && other->id() == id && name != package.folderName())
                removeTree(packages + u'/' + name);
        }
    }

    if (archiveIsFile)
        QFile::remove(archive);
    return std::nullopt;
}

std::optional<Error> uninstallWork(const QString& givenId) {
    const QString id = normalizedId(givenId);
    const QString packages = packagesFolder();
    if (packages.isEmpty())
        return PackageManagerError::canNotFindPackagesFolder();
    auto names = readFolder(packages);
    if (auto* error = std::get_if<Error>(&names))
        return *error;
    for (const QString& name : std::get<QStringList>(names)) {
        const auto package = packageFromFolderName(name);
        if (package && package->id() == id) {
            // `name` was read from the packages folder, so this never leaves it.
            std::unique_lock filesLock(packageFilesLock());
            return removeTree(packages + u'/' + name);
        }
    }
    return PackageManagerError::canNotFindPackage();
}

} // namespace

Error PackageManagerError::emptyId() {
    return managerError(0, QStringLiteral("Empty Id"));
}
Error PackageManagerError::versionAlreadyInstalled() {
    return managerError(1, QStringLiteral("Version Already Installed"));
}
Error PackageManagerError::canNotFindZip() {
    return managerError(2, QStringLiteral("Can't Find Zip"));
}
Error PackageManagerError::canNotFindPackagesFolder() {
    return managerError(3, QStringLiteral("Can't Find Packages Folder"));
}
Error PackageManagerError::canNotFindPackage() {
    return managerError(4, QStringLiteral("Can't Find Package"));
}
Error PackageManagerError::wrongUrlString(const QString& s) {
    return managerError(5, QStringLiteral("Wrong Url String - ") + s);
}
Error PackageManagerError::wrongPackage() {
    return managerError(6, QStringLiteral("Wrong Package"));
}
Error PackageManagerError::invalidPackage() {
    return managerError(7, QStringLiteral("Invalid Package"));
}
Error PackageManagerError::invalidId() {
    return managerError(8, QStringLiteral("Invalid Id"));
}

QList<Package> PackageManager::installed() {
    QList<Package> result;
    const QString packages = packagesFolder();
    if (!packages.isEmpty()) {
        auto names = readFolder(packages);
        if (auto* list = std::get_if<QStringList>(&names)) {
            for (const QString& name : *list) {
                if (auto package = packageFromFolderName(name))
                    result.append(*package);
            }
        }
    }
    result.append(Package::english());
    return result;
}

std::optional<Package> PackageManager::packageWithId(const QString& id) {
    const QString wanted = normalizedId(id);
    for (const Package& package : installed()) {
        if (package.id() == wanted)
            return package;
    }
    return std::nullopt;
}

void PackageManager::install(const QString& id, const QString& zipPath, const QString& version,
                             CompletionQueue queue, Completion completion) {
    const QString normalized = normalizedId(id);
    if (normalized.isEmpty()) {
        deliver(queue, completion, PackageManagerError::emptyId());
        return;
    }
    if (!isSafeName(normalized)) {
        deliver(queue, completion, PackageManagerError::invalidId());
        return;
    }
    const Package candidate(normalized, version, QString());
    for (const Package& package : installed()) {
        if (package.isEqual(candidate)) {
            deliver(queue, completion, PackageManagerError::versionAlreadyInstalled());
            return;
        }
    }
    offlineTranslatorQueue().async([normalized, zipPath, version, queue = std::move(queue),
                                    completion = std::move(completion)] {
        deliver(queue, completion, installWork(normalized, zipPath, version));
    });
}

void PackageManager::removeLeftovers(std::function<bool(const QString&)> isOwnFile) {
    offlineTranslatorQueue().async([isOwnFile = std::move(isOwnFile)] {
        const QString packages = packagesFolder();
        if (packages.isEmpty())
            return;
        using platform::Leftovers::Kind;
        platform::Leftovers::remove(packages, Kind::folder, isTemporaryName);
        if (isOwnFile)
            platform::Leftovers::remove(packages, Kind::file, isOwnFile);
    });
}

void PackageManager::uninstall(const QString& id, CompletionQueue queue, Completion completion) {
    offlineTranslatorQueue().async(
        [id, queue = std::move(queue), completion = std::move(completion)] {
            deliver(queue, completion, uninstallWork(id));
        });
}

} // namespace OfflineTranslator
