#pragma once

#include "OfflineTranslator/OfflineError.h"
#include "OfflineTranslator/OfflineQueue.h"
#include "OfflineTranslator/Package.h"

#include <QList>
#include <functional>
#include <optional>

namespace OfflineTranslator {

// Errors of the package store, domain "PackageManagerErrorDomain"; the code
// is the case's position.
struct PackageManagerError {
    static Error emptyId();                        // 0 "Empty Id"
    static Error versionAlreadyInstalled();        // 1 "Version Already Installed"
    static Error canNotFindZip();                  // 2 "Can't Find Zip"
    static Error canNotFindPackagesFolder();       // 3 "Can't Find Packages Folder"
    static Error canNotFindPackage();              // 4 "Can't Find Package"
    static Error wrongUrlString(const QString& s); // 5 "Wrong Url String - " + s
    static Error wrongPackage();                   // 6 "Wrong Package"
    // The unpacked archive lacks model files the engine needs.
    static Error invalidPackage(); // 7 "Invalid Package"
    // The identifier holds more than letters, digits, "_" and "-".
    static Error invalidId(); // 8 "Invalid Id"
    static inline const QString domain = QStringLiteral("PackageManagerErrorDomain");
};

// The installed language packages on disk. Stateless: listing, lookup and
// validation run on the caller's thread; install and uninstall run on the
// "offlineTranslator" queue and report on the given completion queue.
class PackageManager {
public:
    using Completion = std::function<void(std::optional<Error>)>;

    // Every well-formed package folder, then English, always last.
    static QList<Package> installed();
    static std::optional<Package> packageWithId(const QString& id);

    // Installs the archive at `zipPath` (or the application resource of that
    // name) as package `id` at `version`. Returns at once.
    static void install(const QString& id, const QString& zipPath, const QString& version,
                        CompletionQueue queue, Completion completion = {});
    static void uninstall(const QString& id, CompletionQueue queue, Completion completion = {});

    // Removes what installs of an earlier run left in the packages folder
    // when the program was killed (their temporary and set-aside folders),
    // and the files there that `isOwnFile` names (a download's partial
    // archive). Runs on the "offlineTranslator" queue, so never beside an
    // install; returns at once.
    static void removeLeftovers(std::function<bool(const QString& name)> isOwnFile = {});
};

} // namespace OfflineTranslator
