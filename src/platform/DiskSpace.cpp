/*
 * Reports the space an unprivileged user can still write on the disk holding a path, through
 * statvfs, unless a test has installed a replacement answer. It also checks a planned write
 * against that figure.
 */
#include "platform/DiskSpace.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <sys/statvfs.h>

namespace platform {
namespace {

using Answer = std::function<qint64(const QString&)>;

std::mutex& answerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<const Answer>& testAnswer() {
    static auto* answer = new std::shared_ptr<const Answer>;
    return *answer;
}

} // namespace

qint64 availableDiskBytes(const QString& path) {
    std::shared_ptr<const Answer> answer;
    {
        std::lock_guard lock(answerMutex());
        // The shared pointer is copied under the lock and called outside it, so a test that
        // replaces the answer meanwhile does not destroy the function in use.
        answer = testAnswer();
    }
    if (answer)
        return (*answer)(path);
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0)
        return -1;
    // For example, 1000 available blocks of 4096 bytes give 4,096,000 bytes.
    return qint64(space.f_bavail) * qint64(space.f_frsize);
}

bool hasRoomFor(const QString& path, qint64 bytes, qint64 keepFree) {
    const qint64 available = availableDiskBytes(path);
    // For example, with 100 MB available, a 60 MB write and 32 MB kept free, 40 >= 32 gives true.
    // An answer of -1 always gives true.
    return available < 0 || available - bytes >= keepFree;
}

void setAvailableDiskBytesForTesting(std::function<qint64(const QString& path)> answer) {
    std::lock_guard lock(answerMutex());
    testAnswer() = answer ? std::make_shared<const Answer>(std::move(answer)) : nullptr;
}

} // namespace platform
