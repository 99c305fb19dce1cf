#pragma once

#include <QString>
#include <optional>

namespace platform {

// Temporary files that only this user can reach: a folder of its own (mode
// 0700, owned by the user, never a link) under $XDG_RUNTIME_DIR or, without
// one, in the system's temporary folder, named after this copy's settings
// folder so that a copy with a home of its own never clears another's files.
// The runtime folder is held in memory and small: files that grow with the
// user's data go to diskFolder() instead.
namespace PrivateTemp {

// The user's private temporary folder, made when missing; nullopt when it
// cannot be made or is not safe (someone else's, a link, open to others).
std::optional<QString> baseFolder();
// A private folder named `name` inside baseFolder(), made when missing.
std::optional<QString> folder(const QString& name);
// The private temporary folder on disk, "Temporary" in the application's
// Caches folder, made when missing; nullopt as for baseFolder().
std::optional<QString> diskFolder();
// Makes a new private folder; fails when something is already there.
bool makeFolderExclusive(const QString& path);
// Creates a new file for writing (0600), never following a link and never
// opening one that exists; -1 on failure. The caller closes the descriptor.
int createFileExclusive(const QString& path);

} // namespace PrivateTemp
} // namespace platform
