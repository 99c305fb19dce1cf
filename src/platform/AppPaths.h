#pragma once

#include <QString>
#include <optional>

namespace platform {

// The application's folder name inside Application Support and Caches.
inline constexpr const char* kAppFolderName = "Quorindel Mac";

// Where application data lives. Never answers a relative path: when the
// system cannot name a location the answer is nullopt and callers treat
// that as an error.
namespace AppPaths {

// The user's Application Support directory ($XDG_DATA_HOME, normally
// ~/.local/share).
std::optional<QString> applicationSupportDirectory();
// The user's Caches directory ($XDG_CACHE_HOME, normally ~/.cache).
std::optional<QString> cachesDirectory();

// "<Application Support>/Quorindel Mac" and "<Caches>/Quorindel Mac".
std::optional<QString> appSupportFolder();
std::optional<QString> appCachesFolder();

// Creates the folder when missing; nullopt when it cannot be made.
std::optional<QString> ensureAppSupportFolder();

// Deletes `folder` with everything in it, but only when it is an absolute
// path whose last component is "Quorindel Mac". Returns whether something
// was deleted.
bool removeAppFolder(const QString& folder);

} // namespace AppPaths
} // namespace platform
