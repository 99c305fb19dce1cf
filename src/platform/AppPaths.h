#pragma once

#include <QFileDevice>
#include <QString>
#include <optional>

namespace platform {

// The application's folder name inside Application Support and Caches.
inline constexpr const char* kAppFolderName = "Quorindel Mac";

// The application's reverse-domain id: the name of its desktop entry, of its
// icon in the desktop's icon theme and of its autostart entry.
inline constexpr const char* kApplicationId = "com.harbevolde.quorindel";

// Where application data lives. Never answers a relative path: when the
// system cannot name a location the answer is nullopt and callers treat
// that as an error.
namespace AppPaths {

// The user's Application Support directory ($XDG_DATA_HOME, normally
// ~/.local/share).
std::optional<QString> applicationSupportDirectory();
// The user's Caches directory ($XDG_CACHE_HOME, normally ~/.cache).
std::optional<QString> cachesDirectory();
// The user's configuration directory ($XDG_CONFIG_HOME, normally ~/.config).
std::optional<QString> configDirectory();
// These three are nullopt when the folder lies in a home that is not known
// (HOME unset, or the file system's root) and the environment does not name
// it: the application then keeps nothing rather than write into "/".

// With HOME unset or empty, sets it to the user's home folder from the
// password database, as other programs find it, when that folder exists.
// Changes the environment: called first in main, before any thread starts.
void settleHomeFolder();

// "<Application Support>/Quorindel Mac" and "<Caches>/Quorindel Mac".
std::optional<QString> appSupportFolder();
std::optional<QString> appCachesFolder();

// Creates the folder when missing; nullopt when it cannot be made.
std::optional<QString> ensureAppSupportFolder();
// The path of the file `name` in the application's folder, that folder made
// private (when it cannot be made, reading or writing the file fails later);
// nullopt when there is no Application Support directory.
std::optional<QString> appSupportFile(const QString& name);

// The folder of the user-defaults file ($XDG_CONFIG_HOME/Quorindel), or
// nullopt when the config folder is unknown.
std::optional<QString> settingsFolder();

// The "share" folder of the prefix the program runs from: "<prefix>/share"
// for "<prefix>/bin/quorindel". The build stages the same files in
// "build/share", so a program run from the build tree ("build/src/quorindel")
// finds them there. Found from the program's location, never compiled in;
// nullopt when there is no such folder.
std::optional<QString> installedDataFolder();
std::optional<QString> installedDataFolder(const QString& programFolder);

// A short key (16 hex digits) of this copy's settings folder. Copies started
// with homes of their own keep their runtime files (the single-instance
// channel, temporary files) apart by it.
QString instanceKey();

// What the application keeps is its user's alone: folders it makes are 0700,
// files 0600 (files are saved through AtomicFile, which makes them so).
// Narrowing what is already there clears the group's and others' bits and
// never adds the owner's: a folder or file its user made read-only stays so.
//
// Makes `folder` and any missing parent with only the owner allowed in, and
// narrows `folder` itself when it was there already. False when it cannot
// be made.
bool makePrivateFolder(const QString& folder);
// Narrows the application's folders (Application Support, Caches and the
// settings folder) and everything in them that is already there, for data
// written before the application did so itself. Links are left alone; a
// folder that is already private is not walked again.
void restrictAppFolders();

inline constexpr auto kPrivateFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Whether something is at `path`: a file, a folder, or a link (even one
// that points nowhere).
bool existsOnDisk(const QString& path);

// Moves a file that could not be used out of the way, next to itself as
// "<path><suffix>" (or "<path><suffix>.N" when that name is taken), so that
// the next write never destroys it. Answers the new path, or nullopt when it
// could not be moved.
std::optional<QString> setAside(const QString& path, const QString& suffix = ".corrupt");

// Deletes `folder` with everything in it, but only when it is an absolute
// path whose last component is "Quorindel Mac". Returns whether something
// was deleted.
bool removeAppFolder(const QString& folder);

} // namespace AppPaths
} // namespace platform
