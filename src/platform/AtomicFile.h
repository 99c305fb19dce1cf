#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace platform {

// Every file the application keeps is saved through here, whole or not at
// all. The new content goes to a temporary file in the same folder; each
// write, the flush to disk and the length are checked before that file takes
// the old one's name. On any failure the temporary file is removed and the
// old file stays exactly as it was.
namespace AtomicFile {

enum class Access {
    // Only the owner may read or write it (0600): what the application keeps.
    ownerOnly,
    // The mode the file has now, or the usual one (0666 less the umask)
    // for a new file.
    usual,
};

struct Result {
    // The system's error number of the step that failed; 0 when saved.
    int error = 0;
    // What failed and why, for the log.
    QString message;

    bool ok() const { return error == 0; }
    // Whether the file could not be saved for lack of room: the disk or the
    // user's quota is full, or the file would pass the largest size this
    // process may write.
    bool noSpace() const;
};

// Replaces the file at `path` with `bytes`. A link is followed: the new
// file is made next to the file it names and takes that file's place, so the
// link stays a link. With Access::ownerOnly the folder of `path` is made
// private first (see AppPaths::makePrivateFolder); the folder a link points
// into keeps its mode, as it is not the application's own.
//
// A save that fails for lack of room is tried again, with the same bytes,
// once another save succeeds (there is room again), unless the file was
// saved, removed through remove() or changed on disk in the meantime.
Result write(const QString& path, const QByteArray& bytes, Access access = Access::ownerOnly);

// Deletes the file at `path` (a link itself, never the file it names), for
// a file the application no longer keeps: a save of it that failed is
// neither tried again nor counted by StorageStatus any more. Succeeds when
// nothing is at `path` afterwards.
Result remove(const QString& path);

} // namespace AtomicFile

// Whether files could not be saved for lack of room, for the window to say
// so. A file counts from its failed save until it is saved again (by its
// owner, or tried again by AtomicFile once another save succeeds), removed
// through AtomicFile::remove, or found changed on disk when it was to be
// tried again.
// isOutOfSpace() may be asked from any thread; the signal comes on the main
// thread.
class StorageStatus : public QObject {
    Q_OBJECT
public:
    static StorageStatus& instance();

    bool isOutOfSpace() const;
    // Forgets every failure, after any save being tried again has ended (a
    // fresh home in the tests).
    static void resetForTesting();

Q_SIGNALS:
    void outOfSpaceChanged(bool outOfSpace);

private:
    StorageStatus() = default;
};

} // namespace platform
