#include "platform/AtomicFile.h"

#include "platform/AppPaths.h"
#include "platform/DiskSpace.h"
#include "platform/Leftovers.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The state of a file on disk, to tell whether anything changed it.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState stateOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// How often the free space is looked at while saves wait for room.
constexpr auto kRoomCheckInterval = std::chrono::seconds(2);

// The free space a save tried again leaves beside its own bytes: as much
// again as the file, and at least this much.
constexpr qint64 kMinimumRoomMargin = 1024 * 1024;
qint64 roomMarginFor(qint64 size) {
    return std::max(size, kMinimumRoomMargin);
}

// A save that failed for a reason the user is told of, kept until the file
// is saved or removed; one that failed for lack of room is tried again.
struct FailedSave {
    // The path the owner named (a link is followed again when tried).
    QString path;
    QByteArray bytes;
    AtomicFile::Access access = AtomicFile::Access::ownerOnly;
    SaveProblem problem = SaveProblem::none;
    // Tells this failure from a later one of the same file.
    quint64 generation = 0;
    // The file as the failed save left it: untouched.
    FileState state;
    // The free space of its disk right after it failed for lack of room, or
    // -1 when unknown.
    qint64 availableAtFailure = -1;
};

// What the saves of every thread share. Never destroyed: a queue may still
// save a file while the process ends.
struct SaveRegistry {
    std::mutex mutex;
    // The files whose last save failed for a reason the user is told of, by
    // the path of the file itself (links followed).
    QHash<QString, FailedSave> failed;
    quint64 nextGeneration = 0;
    // Whether the retry queue looks at the free space for the saves that
    // wait for room, and what ends its wait early.
    bool watching = false;
    bool wakeWatcher = false;
    std::condition_variable watcherWake;
    // The files being saved or removed now: one at a time per file, so that
    // a save tried again never overtakes a newer one.
    QSet<QString> busy;
    std::condition_variable busyEnded;
};

SaveRegistry& registry() {
    static auto* saves = new SaveRegistry;
    return *saves;
}

// Holds one file for a save or a removal.
class FileTurn {
public:
    explicit FileTurn(QString file) : m_file(std::move(file)) {
        std::unique_lock lock(registry().mutex);
        registry().busyEnded.wait(lock, [this] { return !registry().busy.contains(m_file); });
        registry().busy.insert(m_file);
    }
    ~FileTurn() {
        {
            std::lock_guard lock(registry().mutex);
            registry().busy.remove(m_file);
        }
        registry().busyEnded.notify_all();
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

private:
    QString m_file;
};

// Failed saves are tried again here, off every owner's thread.
SerialQueue& retryQueue() {
    static auto* queue = new SerialQueue(QStringLiteral("AtomicFile.retry"));
    return *queue;
}

// Looks at the free space while saves wait for room, between its looks
// asleep; the saves themselves go to the retry queue, so that waiting for
// that queue never waits for room.
SerialQueue& roomQueue() {
    static auto* queue = new SerialQueue(QStringLiteral("AtomicFile.room"));
    return *queue;
}

// The problem shown, of all the files that failed; the registry's mutex held.
SaveProblem shownProblem() {
    SaveProblem shown = SaveProblem::none;
    for (const FailedSave& save : std::as_const(registry().failed))
        if (shown == SaveProblem::none || save.problem < shown)
            shown = save.problem;
    return shown;
}

// What the signal last told; main thread only.
SaveProblem announcedProblem = SaveProblem::none;

void announceStorageOnMain() {
    if (!QCoreApplication::instance())
        return;
    runOnMain([] {
        const SaveProblem now = StorageStatus::instance().problem();
        if (now == announcedProblem)
            return;
        announcedProblem = now;
        Q_EMIT StorageStatus::instance().problemChanged();
    });
}

void watchForRoom();

// Records how a save of `file` ended. A failure the user is told of keeps
// the bytes, those for lack of room to be tried again; a later failure of
// another kind keeps the newer bytes in its place and the reason shown.
void noteSaveOutcome(const QString& file, FailedSave save, const AtomicFile::Result& result) {
    const SaveProblem problem = result.problem();
    const FileState state = result.ok() ? FileState{} : stateOf(file);
    const qint64 available = problem == SaveProblem::diskFull ? availableDiskBytes(file) : -1;
    bool changed = false;
    bool startWatching = false;
    {
        std::lock_guard lock(registry().mutex);
        auto& failed = registry().failed;
        const SaveProblem before = shownProblem();
        if (result.ok()) {
            failed.remove(file);
        } else if (problem != SaveProblem::other || failed.contains(file)) {
            if (problem != SaveProblem::other)
                save.problem = problem;
            else
                save.problem = failed.value(file).problem;
            save.generation = ++registry().nextGeneration;
            save.state = state;
            save.availableAtFailure = available;
            failed.insert(file, std::move(save));
        }
        changed = before != shownProblem();
        if (failed.value(file).problem == SaveProblem::diskFull && !registry().watching) {
            registry().watching = true;
            registry().wakeWatcher = false;
            startWatching = true;
        }
    }
    if (startWatching)
        roomQueue().async(watchForRoom);
    if (changed)
        announceStorageOnMain();
}

void forgetFailedSave(const QString& file) {
    bool changed = false;
    {
        std::lock_guard lock(registry().mutex);
        const SaveProblem before = shownProblem();
        registry().failed.remove(file);
        changed = before != shownProblem();
    }
    if (changed)
        announceStorageOnMain();
}

// The file a link names, followed to its end, as a save replaces that file
// and keeps the link; `path` itself when it is no link (or a loop of them).
QString followFileLinks(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

// Named with the application's mark, so that only a file of this kind is
// ever swept as a killed save's leftover.
QByteArray temporarySibling(const QByteArray& target) {
    return Leftovers::saveTemporaryName(target);
}

AtomicFile::Result saveFailure(int error, const char* step, const QString& path) {
    return {error, QStringLiteral("cannot %1 %2: %3")
                       .arg(QLatin1String(step), path, qt_error_string(error))};
}

// Saved for good only once the folder's entry is on disk too; a folder that
// cannot be synced leaves the file saved all the same.
void syncFolderEntry(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Saves `finalPath`, the file `path` names (itself, or what its links lead
// to). Only the folder of `path` is the application's to narrow.
AtomicFile::Result writeWholeFile(const QString& path, const QString& finalPath,
                                  const QByteArray& bytes, AtomicFile::Access access) {
    using Access = AtomicFile::Access;
    const QString folder = QFileInfo(finalPath).absolutePath();
    if (access == Access::ownerOnly)
        AppPaths::makePrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(finalPath);

    // A file its user made read-only stays as it is.
    if (::access(target.constData(), W_OK) != 0 && errno != ENOENT)
        return saveFailure(errno, "write", finalPath);

    // The mode the new file gets: what it has now, for a private file less
    // the group's and others' bits; a new private file is the owner's alone.
    std::optional<mode_t> mode;
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0)
        mode = existing.st_mode & (access == Access::ownerOnly ? 0700 : 07777);
    else if (access == Access::ownerOnly)
        mode = S_IRUSR | S_IWUSR;

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporarySibling(target);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    access == Access::ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return saveFailure(errno, "create a file beside", finalPath);

    const auto fail = [&](int error, const char* step) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return saveFailure(error, step, finalPath);
    };
    // Before a byte is written, so that the content is never readable by
    // others, not even for a moment.
    if (mode && ::fchmod(fd, *mode) != 0)
        return fail(errno, "set the permissions of");

    const char* data = bytes.constData();
    qint64 remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written =
            ::write(fd, data, size_t(std::min<qint64>(remaining, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, "write");
        }
        if (written == 0)
            return fail(EIO, "write");
        data += written;
        remaining -= written;
    }
    // A file system that cannot sync this file (EINVAL) still had every
    // byte accepted; anything else means the data may not be on disk.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno, "write");
    struct stat onDisk {};
    if (::fstat(fd, &onDisk) != 0)
        return fail(errno, "write");
    if (onDisk.st_size != bytes.size())
        return fail(EIO, "write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno, "write");

    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno, "replace");
    syncFolderEntry(QFile::encodeName(folder));
    return {};
}

// Saves `file` for an owner, one save of it at a time.
AtomicFile::Result saveInTurn(const QString& file, const FailedSave& save) {
    FileTurn turn(file);
    const auto result = writeWholeFile(save.path, file, save.bytes, save.access);
    noteSaveOutcome(file, save, result);
    return result;
}

// Whether the disk now has room for a save that failed for lack of it: its
// bytes and a margin in proportion to them (kRoomMargin), so that a retry
// never takes the last bytes of a disk, yet a small file need not wait for
// the space a download keeps free. Should the last try have failed with that
// much free already (a quota, or no inode left, which the free space does
// not show), the disk must also have gained the file's size since.
bool hasRoomAgain(const QString& file, const FailedSave& save) {
    const qint64 available = availableDiskBytes(file);
    const qint64 size = save.bytes.size();
    return available >= 0 && available - size >= roomMarginFor(size) &&
           available - size >= save.availableAtFailure;
}

// Tries a save that failed for lack of room again, in a turn of its file,
// once there is room: a save that is newer, a removal or a change on disk
// since the failure wins. A file that still cannot be saved stays counted,
// with the reason of its last failure; one that fails for a reason nobody is
// told of, or whose folder is gone, is given up.
void retryWhenRoom(const QString& file, const FailedSave& save) {
    FileTurn turn(file);
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().failed.constFind(file);
        if (it == registry().failed.cend() || it->generation != save.generation)
            return;
    }
    const bool unchanged = followFileLinks(save.path) == file && stateOf(file) == save.state &&
                           QFileInfo(QFileInfo(save.path).absolutePath()).isDir();
    if (unchanged && !hasRoomAgain(file, save))
        return;
    AtomicFile::Result result;
    if (unchanged)
        result = writeWholeFile(save.path, file, save.bytes, save.access);
    if (!unchanged || result.problem() == SaveProblem::other) {
        qCInfo(lcStorage, "Gave up saving %s again: %s", qPrintable(file),
               unchanged ? qPrintable(result.message) : "it changed on disk");
        forgetFailedSave(file);
        return;
    }
    noteSaveOutcome(file, save, result);
}

// The saves waiting for room; the registry's mutex held.
QList<std::pair<QString, FailedSave>> savesWaitingForRoom() {
    QList<std::pair<QString, FailedSave>> waiting;
    for (auto it = registry().failed.cbegin(); it != registry().failed.cend(); ++it)
        if (it->problem == SaveProblem::diskFull)
            waiting.append({it.key(), it.value()});
    return waiting;
}

// One look: each waiting file saved on the retry queue if it fits now.
void retryWhereRoom(const QList<std::pair<QString, FailedSave>>& waiting) {
    retryQueue().sync([&waiting] {
        for (const auto& [file, save] : waiting)
            retryWhenRoom(file, save);
    });
}

// Runs on the room queue while saves wait for room: every few seconds has
// each file saved on the retry queue once it fits. Ends when none waits.
void watchForRoom() {
    for (;;) {
        QList<std::pair<QString, FailedSave>> waiting;
        {
            std::lock_guard lock(registry().mutex);
            waiting = savesWaitingForRoom();
            if (waiting.isEmpty()) {
                registry().watching = false;
                return;
            }
        }
        retryWhereRoom(waiting);
        std::unique_lock lock(registry().mutex);
        registry().watcherWake.wait_for(lock, kRoomCheckInterval,
                                        [] { return registry().wakeWatcher; });
        registry().wakeWatcher = false;
    }
}

} // namespace

namespace AtomicFile {

bool Result::noSpace() const {
    const SaveProblem reason = problem();
    return reason == SaveProblem::diskFull || reason == SaveProblem::fileTooLarge;
}

SaveProblem Result::problem() const {
    switch (error) {
    case 0:
        return SaveProblem::none;
    case ENOSPC:
    case EDQUOT:
        return SaveProblem::diskFull;
    case EROFS:
        return SaveProblem::readOnly;
    case EACCES:
    case EPERM:
        return SaveProblem::noPermission;
    case ENOENT:
    case ENOTDIR:
        return SaveProblem::folderMissing;
    case EFBIG:
        return SaveProblem::fileTooLarge;
    default:
        return SaveProblem::other;
    }
}

Result write(const QString& path, const QByteArray& bytes, Access access) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return saveFailure(EINVAL, "save", path);
    const QString file = followFileLinks(path);
    FailedSave save;
    save.path = path;
    save.bytes = bytes;
    save.access = access;
    return saveInTurn(file, save);
}

Result remove(const QString& path) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return saveFailure(EINVAL, "remove", path);
    const QString file = followFileLinks(path);
    FileTurn turn(file);
    forgetFailedSave(file);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return saveFailure(errno, "remove", path);
    return {};
}

} // namespace AtomicFile

StorageStatus& StorageStatus::instance() {
    static StorageStatus* status = new StorageStatus;
    return *status;
}

SaveProblem StorageStatus::problem() const {
    std::lock_guard lock(registry().mutex);
    return shownProblem();
}

void StorageStatus::resetForTesting() {
    {
        std::lock_guard lock(registry().mutex);
        registry().failed.clear();
        registry().wakeWatcher = true;
    }
    registry().watcherWake.notify_all();
    roomQueue().sync([] {});
    retryQueue().sync([] {});
    if (isMainThread() && announcedProblem != SaveProblem::none) {
        announcedProblem = SaveProblem::none;
        Q_EMIT instance().problemChanged();
    }
}

void StorageStatus::lookForRoomNowForTesting() {
    QList<std::pair<QString, FailedSave>> waiting;
    {
        std::lock_guard lock(registry().mutex);
        waiting = savesWaitingForRoom();
    }
    retryWhereRoom(waiting);
}

} // namespace platform
