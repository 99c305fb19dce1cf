/*
 * Gives tests file systems they can break for real: a size-limited tmpfs that can be filled or
 * made read-only, and a bind mount that shows other contents at an existing file. Both only mount
 * once enterPrivateMountNamespace() has succeeded, which sets the shared flag they check.
 * Otherwise they record its error and stay inactive. Both undo their mount in the destructor. The
 * capability helpers remove root's file-mode overrides, either from one thread or from a child
 * before it runs its program.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {
namespace {

bool privateMounts = false;
// Kept as the reason given by SmallDisk and ReplacedFile when enterPrivateMountNamespace() was
// never called.
QString privateMountsError = QStringLiteral("the test program did not ask for it");

// All three are below 32, so they live in the first of the two capability words.
constexpr int kFileOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Version 3 of the capability interface spreads 64 bits over two structs; pid 0 means the calling
// thread.
bool readCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

} // namespace

bool enterPrivateMountNamespace() {
    // Making "/" recursively private keeps mounts made here from propagating back to the parent
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        privateMountsError = systemError();
        return false;
    }
    privateMounts = true;
    return true;
}

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(QDir::cleanPath(folder)) {
    if (!privateMounts) {
        m_error = QStringLiteral("no mount namespace of its own: ") + privateMountsError;
        return;
    }
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("cannot make ") + m_folder;
        return;
    }
    const QByteArray options = "mode=0700,size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        m_error = systemError();
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    // A lazy detach, so files still open under the folder do not make the unmount fail.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 SmallDisk::available() const {
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &space) != 0)
        return -1;
    // Blocks free to an unprivileged writer times the fragment size; -1 when statvfs fails.
    return qint64(space.f_bavail) * qint64(space.f_frsize);
}

bool SmallDisk::fill() {
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(64 * 1024, 'f');
    // Writes 64 KiB blocks until one comes up short, then halves the block (32 KiB, 16 KiB, ... 1
    // byte) to fill the last gap; halving 1 gives 0 and ends the loop.
    for (qint64 size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    }
    ::close(fd);
    return available() == 0;
}

bool SmallDisk::leaveFree(qint64 bytes) {
    const qint64 missing = bytes - available();
    if (missing <= 0)
        return true;
    const QString path = m_folder + QStringLiteral("/.filler");
    const qint64 page = 4096;
    // Shrinks the filler by the shortfall rounded up to whole pages: asking for 10000 bytes with 0
    // free gives back 12288. A filler smaller than that fails.
    const qint64 size = QFileInfo(path).size() - (missing + page - 1) / page * page;
    if (size < 0 || ::truncate(QFile::encodeName(path).constData(), size) != 0)
        return false;
    return available() >= bytes;
}

bool SmallDisk::setReadOnly(bool readOnly) {
    // A remount without MS_RDONLY makes it writable again.
    return ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
}

ReplacedFile::ReplacedFile(const QString& file, const QByteArray& contents) : m_file(file) {
    if (!privateMounts) {
        m_error = QStringLiteral("no mount namespace of its own: ") + privateMountsError;
        return;
    }
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/quorindel-replaced-XXXXXX"));
    copy.setAutoRemove(false);
    if (!copy.open() || copy.write(contents) != contents.size() || !copy.flush()) {
        m_error = QStringLiteral("cannot write the replacement");
        return;
    }
    m_copy = copy.fileName();
    copy.close();
    ::chmod(QFile::encodeName(m_copy).constData(), 0644);
    if (::mount(QFile::encodeName(m_copy).constData(), QFile::encodeName(m_file).constData(),
                nullptr, MS_BIND, nullptr) != 0) {
        m_error = systemError();
        return;
    }
    m_active = true;
}

ReplacedFile::~ReplacedFile() {
    if (m_active)
        ::umount2(QFile::encodeName(m_file).constData(), MNT_DETACH);
    // The copy is removed whenever it was written, even when the bind mount failed.
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
}

bool runAsPlainUser(const std::function<void()>& work) {
    bool dropped = false;
    // Capabilities belong to each thread: only this one loses them.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (!readCapabilities(data))
            return;
        for (int capability : kFileOverrides) {
            // Clearing permitted as well as effective means the thread cannot raise them again.
            data[0].effective &= ~(1u << capability);
            data[0].permitted &= ~(1u << capability);
        }
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    }).join();
    return dropped;
}

void dropFileOverridesForChild() {
    // Removing them from the bounding set keeps them from coming back after exec. This needs
    // CAP_SETPCAP, and the results are not checked.
    for (int capability : kFileOverrides)
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

bool canDropFileOverrides() {
    __user_cap_data_struct data[2]{};
    return readCapabilities(data) && (data[0].effective & (1u << CAP_SETPCAP));
}

} // namespace testsupport
