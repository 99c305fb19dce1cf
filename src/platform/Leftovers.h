#pragma once

#include <QString>
#include <QStringView>
#include <functional>

namespace platform {

// What an earlier run of the application left behind when it was killed
// mid-way: the temporary file of an atomic save, an unpacked folder or a
// partial download. Every temporary file and folder the application makes
// carries kMark in its name, and nothing without it is ever taken for a
// leftover: a copy the user made beside a kept file ("defaults.json.bak")
// stays whatever it is called. Each kind is recognised by its exact name in
// the folder that holds it; this run removes only entries that are no links,
// belong to this user and were last changed before it started, so nothing
// this run is writing is ever taken for one. Only the copy that holds the
// instance (SingleInstance) sweeps: it owns the folders.
namespace Leftovers {

// The application's mark on the names of its temporary files and folders:
// nobody names a file of their own so.
inline constexpr char kMark[] = "quorindel~tmp~";

// A fresh name for a temporary file or folder: `prefix`, the mark, a new
// UUID in upper case, then `suffix`.
QString newMarkedName(QStringView prefix = {}, QStringView suffix = {});
// Whether `name` is one newMarkedName(prefix, suffix) makes.
bool isMarkedName(QStringView name, QStringView prefix = {}, QStringView suffix = {});

enum class Kind { file, folder };

// Removes the entries directly in `folder` that are from an earlier run and
// whose names `isLeftover` accepts; folders go with what is in them, no link
// is ever followed. Does nothing when `folder` is a link or no folder.
// Answers how many entries went.
int remove(const QString& folder, Kind kind, const std::function<bool(const QString&)>& isLeftover);

// The name of the temporary file an atomic save of `kept` writes first:
// "defaults.json.quorindel~tmp~Ab12Cd", the kept file's name, a dot, the
// mark and six random letters or digits.
QByteArray saveTemporaryName(const QByteArray& kept);
// Whether `name` is one saveTemporaryName() makes.
bool isSaveLeftoverName(const QString& name);

// Removes the atomic saves' leftovers of earlier runs beside the kept files
// (the settings folder and the application's folder), on the worker pool.
void removeSaveLeftoversLater();

} // namespace Leftovers
} // namespace platform
