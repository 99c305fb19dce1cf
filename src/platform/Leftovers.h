#pragma once

#include <QString>
#include <functional>

namespace platform {

// What an earlier run of the application left behind when it was killed
// mid-way: the temporary file of an atomic save, an unpacked folder or a
// partial download. Each kind is recognised by its exact name in the folder
// that holds it; this run removes only entries that are no links, belong to
// this user and were last changed before it started, so nothing this run is
// writing is ever taken for one. The application is single-instance: a sweep
// made after that check owns the folders.
namespace Leftovers {

enum class Kind { file, folder };

// Removes the entries directly in `folder` that are from an earlier run and
// whose names `isLeftover` accepts; folders go with what is in them, no link
// is ever followed. Does nothing when `folder` is a link or no folder.
// Answers how many entries went.
int remove(const QString& folder, Kind kind, const std::function<bool(const QString&)>& isLeftover);

// Whether `name` is the temporary file an atomic save of a kept file leaves
// ("defaults.json.Ab12Cd": the kept file's name, a dot and six letters or
// digits). Only the names of files the application keeps count: JSON
// documents, the token file, and a set-aside copy of either.
bool isSaveLeftoverName(const QString& name);

// Removes the atomic saves' leftovers of earlier runs beside the kept files
// (the settings folder and the application's folder), on the worker pool.
void removeSaveLeftoversLater();

} // namespace Leftovers
} // namespace platform
