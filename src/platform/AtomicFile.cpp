#include "platform/AtomicFile.h"

#include "platform/AppPaths.h"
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

// A save that failed for lack of room, kept to be tried again.
struct FailedSave {
    // The path the owner named (a link is followed again when tried).
    QString path;
    QByteArray bytes;
    AtomicFile::Access access = AtomicFile::Access::ownerOnly;
    // Tells this failure from a later one of the same file.
    quint64 generation = 0;
    // The file as the failed save left it: untouched.
    FileState state;
};

// What the saves of every thread share. Never destroyed: a queue may still
// save a file while the process ends.
struct SaveRegistry {
    std::mutex mutex;
    // The files whose last save failed for lack of room, by the path of the
    // file itself (links followed).
    QHash<QString, FailedSave> failed;
    quint64 nextGeneration = 0;
    bool retryScheduled = false;
    // The files being saved or removed now: one at a time per file, so that
    // a save tried again never overtakes a newer one.
    QSet<QString> busy;
    std::condition_variable busyEnded;
};

SaveRegistry& registry() {
    static auto* saves = new SaveRegistry;
    return *saves;
}

// Failed saves are tried again here, off every owner's thread.
SerialQueue& retryQueue() {
    static auto* queue = new SerialQueue(QStringLiteral("AtomicFile.retry"));
    return *queue;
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

// What the signal last said; main thread only.
bool announcedOutOfSpace = false;

void announceStorageOnMain() {
    if (!QCoreApplication::instance())
        return;
    runOnMain([] {
        const bool now = StorageStatus::instance().isOutOfSpace();
        if (now == announcedOutOfSpace)
            return;
        announcedOutOfSpace = now;
        Q_EMIT StorageStatus::instance().outOfSpaceChanged(now);
    });
}

// Records how a save of `file` ended. A failure for lack of room keeps the
// bytes to be tried again; a later failure of another kind keeps the newer
// bytes in its place.
void noteSaveOutcome(const QString& file, FailedSave save, const AtomicFile::Result& result) {
    const FileState state = result.ok() ? FileState{} : stateOf(file);
    bool changed = false;
    {
        std::lock_guard lock(registry().mutex);
        auto& failed = registry().failed;
        const bool before = !failed.isEmpty();
        if (result.ok()) {
            failed.remove(file);
        } else if (result.noSpace() || failed.contains(file)) {
            save.generation = ++registry().nextGeneration;
            save.state = state;
            failed.insert(file, std::move(save));
        }
        changed = before != !failed.isEmpty();
    }
    if (changed)
        announceStorageOnMain();
}

void forgetFailedSave(const QString& file) {
    bool changed = false;
    {
        std::lock_guard lock(registry().mutex);
        changed = registry().failed.remove(file) && registry().failed.isEmpty();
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

    // The mode the new file gets: the owner's alone, or what it has now.
    std::optional<mode_t> mode;
    if (access == Access::ownerOnly) {
        mode = S_IRUSR | S_IWUSR;
    } else {
        struct stat existing {};
        if (::stat(target.constData(), &existing) == 0)
            mode = existing.st_mode & 07777;
    }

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

// Tries again every save that failed for lack of room, in a turn of its file:
// a save that is newer, a removal or a change on disk since the failure wins.
// A file that still cannot be saved for lack of room stays counted; one that
// fails for another reason, or whose folder is gone, is given up.
void retryFailedSaves() {
    QList<std::pair<QString, FailedSave>> round;
    {
        std::lock_guard lock(registry().mutex);
        registry().retryScheduled = false;
        for (auto it = registry().failed.cbegin(); it != registry().failed.cend(); ++it)
            round.append({it.key(), it.value()});
    }
    for (const auto& [file, save] : std::as_const(round)) {
        FileTurn turn(file);
        {
            std::lock_guard lock(registry().mutex);
            const auto it = registry().failed.constFind(file);
            if (it == registry().failed.cend() || it->generation != save.generation)
                continue;
        }
        const bool unchanged = followFileLinks(save.path) == file &&
                               stateOf(file) == save.state &&
                               QFileInfo(QFileInfo(save.path).absolutePath()).isDir();
        AtomicFile::Result result;
        if (unchanged)
            result = writeWholeFile(save.path, file, save.bytes, save.access);
        if (!unchanged || (!result.ok() && !result.noSpace())) {
            qCInfo(lcStorage, "Gave up saving %s again: %s", qPrintable(file),
                   unchanged ? qPrintable(result.message) : "it changed on disk");
            forgetFailedSave(file);
            continue;
        }
        noteSaveOutcome(file, save, result);
    }
}

// A save succeeded, so there may be room again for those that failed.
void scheduleRetryOfFailedSaves() {
    {
        std::lock_guard lock(registry().mutex);
        if (registry().failed.isEmpty() || registry().retryScheduled)
            return;
        registry().retryScheduled = true;
    }
    retryQueue().async(retryFailedSaves);
}

} // namespace

namespace AtomicFile {

bool Result::noSpace() const {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

Result write(const QString& path, const QByteArray& bytes, Access access) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return saveFailure(EINVAL, "save", path);
    const QString file = followFileLinks(path);
    const Result result = saveInTurn(file, FailedSave{path, bytes, access, 0, {}});
    if (result.ok())
        scheduleRetryOfFailedSaves();
    return result;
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

bool StorageStatus::isOutOfSpace() const {
    std::lock_guard lock(registry().mutex);
    return !registry().failed.isEmpty();
}

void StorageStatus::resetForTesting() {
    {
        std::lock_guard lock(registry().mutex);
        registry().failed.clear();
    }
    retryQueue().sync([] {});
    if (isMainThread() && announcedOutOfSpace) {
        announcedOutOfSpace = false;
        Q_EMIT instance().outOfSpaceChanged(false);
    }
}

} // namespace platform
