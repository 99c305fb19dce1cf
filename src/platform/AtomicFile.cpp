#include "platform/AtomicFile.h"

#include "platform/AppPaths.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The files whose last save failed for lack of room. Never destroyed: a
// queue may still save a file while the process ends.
std::mutex& outOfSpaceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
QSet<QString>& outOfSpaceFiles() {
    static auto* files = new QSet<QString>;
    return *files;
}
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

void noteSaveOutcome(const QString& path, const AtomicFile::Result& result) {
    bool changed = false;
    {
        std::lock_guard lock(outOfSpaceMutex());
        const bool before = !outOfSpaceFiles().isEmpty();
        if (result.noSpace())
            outOfSpaceFiles().insert(path);
        else if (result.ok())
            outOfSpaceFiles().remove(path);
        changed = before != !outOfSpaceFiles().isEmpty();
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

QByteArray temporarySibling(const QByteArray& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return name;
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

// Saves `finalPath`, a path that is no link.
AtomicFile::Result writeWholeFile(const QString& finalPath, const QByteArray& bytes,
                                  AtomicFile::Access access) {
    using Access = AtomicFile::Access;
    const QString folder = QFileInfo(finalPath).absolutePath();
    if (access == Access::ownerOnly)
        AppPaths::makePrivateFolder(folder);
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

} // namespace

namespace AtomicFile {

bool Result::noSpace() const {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

Result write(const QString& path, const QByteArray& bytes, Access access) {
    if (path.isEmpty() || QDir::isRelativePath(path))
        return saveFailure(EINVAL, "save", path);
    const QString finalPath = followFileLinks(path);
    const Result result = writeWholeFile(finalPath, bytes, access);
    noteSaveOutcome(finalPath, result);
    return result;
}

} // namespace AtomicFile

StorageStatus& StorageStatus::instance() {
    static StorageStatus* status = new StorageStatus;
    return *status;
}

bool StorageStatus::isOutOfSpace() const {
    std::lock_guard lock(outOfSpaceMutex());
    return !outOfSpaceFiles().isEmpty();
}

void StorageStatus::resetForTesting() {
    {
        std::lock_guard lock(outOfSpaceMutex());
        outOfSpaceFiles().clear();
    }
    if (isMainThread() && announcedOutOfSpace) {
        announcedOutOfSpace = false;
        Q_EMIT instance().outOfSpaceChanged(false);
    }
}

} // namespace platform
