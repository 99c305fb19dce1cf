#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace platform {

// Why files could not be saved, as the window tells the user.
enum class SaveProblem {
    none,
    // The disk or the user's quota is full. Tried again once the disk has
    // room for the file and as much again beside it (at least 1 MiB).
    diskFull,
    // The file system is mounted read-only.
    readOnly,
    // The user does not let the program write there: a folder or a file
    // made read-only.
    noPermission,
    // The folder the file goes into is not there (a link into a folder that
    // is missing).
    folderMissing,
    // The file would pass the largest size this process may write ("ulimit
    // -f"), which does not lift while it runs.
    fileTooLarge,
    // Anything else (an input/output error): for the log only.
    other,
};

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
    // What kept the file from being saved; none when saved.
    SaveProblem problem() const;
};

// Replaces the file at `path` with `bytes`. A link is followed: the new
// file is made next to the file it names and takes that file's place, so the
// link stays a link; a link to a file not there yet makes that file. With
// Access::ownerOnly the folder of `path` is made private first (see
// AppPaths::makePrivateFolder) and the file loses the group's and others'
// bits; the folder a link points into keeps its mode, as it is not the
// application's own. A file the program may not write (made read-only by
// its user) is left as it is: the save fails with EACCES.
//
// A save that fails for lack of room is tried again, with the same bytes,
// once the disk has room for them and as much again (its free space
// is looked at every few seconds, nothing is written to find out), unless
// the file was saved, removed through remove() or changed on disk in the
// meantime. Saves that failed for any other reason are not tried again:
// room does not mend them.
Result write(const QString& path, const QByteArray& bytes, Access access = Access::ownerOnly);

// Deletes the file at `path` (a link itself, never the file it names), for
// a file the application no longer keeps: a save of it that failed is
// neither tried again nor counted by StorageStatus any more. Succeeds when
// nothing is at `path` afterwards.
Result remove(const QString& path);

} // namespace AtomicFile

// Whether files could not be saved, and why, for the window to say so. A
// file counts from a save that failed for a reason the user can see to
// (every SaveProblem but `other`) until it is saved again (by its owner, or
// tried again by AtomicFile once there is room), removed through
// AtomicFile::remove, or found changed on disk when it was to be tried
// again.
// problem() may be asked from any thread; the signal comes on the main
// thread.
class StorageStatus : public QObject {
    Q_OBJECT
public:
    static StorageStatus& instance();

    // What keeps files from being saved: none when nothing does. With files
    // failing for several reasons, the first of diskFull, readOnly,
    // noPermission, folderMissing and fileTooLarge.
    SaveProblem problem() const;
    // Forgets every failure, after any save being tried again has ended (a
    // fresh home in the tests).
    static void resetForTesting();
    // Looks for room now, as the next look of every few seconds would, and
    // waits until the saves it finds room for are done (tests).
    static void lookForRoomNowForTesting();

Q_SIGNALS:
    void problemChanged();

private:
    StorageStatus() = default;
};

} // namespace platform
