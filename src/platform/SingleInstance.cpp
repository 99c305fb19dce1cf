#include "SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kOk = QByteArrayLiteral("ok");
// Longer than any request or reply of ours: a peer that sends more without
// a line end is cut off rather than buffered.
constexpr qint64 kMaxInstanceLine = 256;
// How often a waiting launch looks at the locks and for an answer.
constexpr int kStepMs = 50;
// A launch asks the copy that holds the folders again at most this often,
// and only once its earlier request's connection has gone.
constexpr int kAskAgainMs = 1000;
// What a lock file holds: the process id and the socket's path, a line each.
constexpr qsizetype kMaxLockFileSize = 4096;

// Whether a local socket can be bound at `path`: its name fits the address
// with a zero before and after it, as the local server wants (it leaves
// room for the abstract namespace).
bool fitsSocketAddress(const QString& path) {
    return QFile::encodeName(path).size() + 2 <= qsizetype(sizeof(sockaddr_un::sun_path));
}

// Whether a program answers on the socket at `path` right now.
bool someoneListens(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(500);
    probe.abort();
    return connected;
}

// True when `folder` is a real folder (not a link) of this user that nobody
// else may enter, list or write to: a socket found there was put there by us.
bool socketFolderIsOurs(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes `folder` (mode 0700) when missing, and says whether it is ours alone.
// The application's cache folder, which may hold one, is made as the
// application's folders are.
bool makeSocketFolder(const QString& folder) {
    const auto caches = AppPaths::appCachesFolder();
    if (caches && QFileInfo(folder).path() == *caches)
        AppPaths::makePrivateFolder(*caches);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return socketFolderIsOurs(folder);
}

// Whether the program at the other end of a connected local socket runs as
// this user.
bool peerIsThisUser(const QLocalSocket& socket) {
    const auto fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

// Connects to the copy at `path` and sends it one reopen request; null when
// nobody of this user listens there.
std::unique_ptr<QLocalSocket> askToReopen(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path) ||
        !socketFolderIsOurs(QFileInfo(path).absolutePath()))
        return {};
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(kStepMs) || !peerIsThisUser(*socket))
        return {};
    socket->write(QByteArrayLiteral("reopen\n"));
    if (!socket->waitForBytesWritten(kStepMs))
        return {};
    return socket;
}

// Opens (and makes, when it can) the lock file at `file`, without following
// a link in its place and without ever waiting on what stands there (a
// FIFO would block the open for good); -1 when there is none to be had. A
// folder the user keeps read-only still lends its existing lock file.
int openLockFile(const QString& file, bool& writable) {
    const QByteArray path = QFile::encodeName(file);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    writable = true;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | kFlags);
    }
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock file in one of the folders the running copy holds.
int openFolderLockFile(const QString& folder, bool& writable) {
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return -1;
    if (!AppPaths::existsOnDisk(folder))
        AppPaths::makePrivateFolder(folder);
    return openLockFile(folder + QLatin1Char('/') + QLatin1String(SingleInstance::kLockFileName),
                        writable);
}

// Takes `fd`'s lock without waiting: 0, or the error (EWOULDBLOCK when
// another holds it).
int tryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Whether `process` has the file `info` describes open. The list of locks
// names a file by its inode number and a device that is not always the one
// `stat` gives (a btrfs subvolume has a device of its own), and the same
// number may be another file on another device. Attributes are taken as
// cached, so a descriptor on a network file system that has gone never
// holds the look-up up.
bool hasFileOpen(qint64 process, const struct stat& info) {
    const QByteArray folder = "/proc/" + QByteArray::number(process) + "/fd/";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        struct statx file {};
        if (entry->d_name[0] == '.' ||
            ::statx(AT_FDCWD, QByteArray(folder + entry->d_name).constData(), AT_STATX_DONT_SYNC,
                    STATX_INO, &file) != 0)
            continue;
        if (file.stx_ino == info.st_ino &&
            ::makedev(file.stx_dev_major, file.stx_dev_minor) == info.st_dev) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// The process that holds the lock on `fd`'s file, as the system's list of
// locks tells and the process's open files confirm; none when no live
// process is known to hold it.
std::optional<qint64> processHoldingLock(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return std::nullopt;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a process waiting
    // for a lock has "->" after the number, and is no holder.
    const QByteArray inode = QByteArray::number(quint64(info.st_ino));
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" ||
            fields[5].mid(fields[5].lastIndexOf(':') + 1) != inode)
            continue;
        bool ok = false;
        const qint64 process = fields[4].toLongLong(&ok);
        if (ok && process > 0 && hasFileOpen(process, info))
            return process;
    }
    return std::nullopt;
}

// The socket path the lock file at `fd` names, when it names one: what the
// copy that wrote it said, not necessarily the copy holding it now.
QString recordedSocketPath(int fd) {
    char buffer[kMaxLockFileSize];
    const ssize_t size = fd < 0 ? -1 : ::pread(fd, buffer, sizeof buffer, 0);
    if (size <= 0)
        return {};
    const QString path = QFile::decodeName(QByteArray(buffer, size).split('\n').value(1));
    return QDir::isAbsolutePath(path) ? path : QString();
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

SingleInstance::SingleInstance(QStringList socketPaths, QStringList lockFolders, QObject* parent)
    : QObject(parent), m_paths(std::move(socketPaths)), m_lockFolders(std::move(lockFolders)) {
    m_paths.removeAll(QString());
    m_path = m_paths.value(0);
}

SingleInstance::SingleInstance(const QString& socketPath, QStringList lockFolders, QObject* parent)
    : SingleInstance(QStringList{socketPath}, std::move(lockFolders), parent) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // also removes the socket file
    if (m_keepLocks)
        return;
    for (const LockFile& file : m_lockFiles)
        ::close(file.fd); // and with it the lock
}

QStringList SingleInstance::defaultSocketPaths() {
    // One copy per user and settings folder: a copy started with a home of
    // its own keeps to itself instead of handing over to the user's copy.
    const QString name =
        QStringLiteral("quorindel-%1-%2.sock").arg(::geteuid()).arg(AppPaths::instanceKey());
    QStringList folders;
    // The session's runtime folder when it is a real one of ours (a relative
    // one would put the socket under the working folder).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && socketFolderIsOurs(runtime))
        folders << QDir::cleanPath(runtime);
    // Else a folder of ours in the temporary folder; anyone may make that
    // name first, so then one in the user's own cache folder. Last a folder
    // of ours in /tmp, where the name always fits.
    const QString ours = QStringLiteral("/quorindel-%1").arg(::geteuid());
    folders << QDir::tempPath() + ours;
    if (const auto caches = AppPaths::appCachesFolder())
        folders << *caches + QStringLiteral("/Instance");
    folders << QStringLiteral("/tmp") + ours;
    QStringList paths;
    for (const QString& folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (fitsSocketAddress(path) && !paths.contains(path))
            paths << path;
    }
    return paths;
}

QString SingleInstance::defaultSocketPath() {
    const QStringList paths = defaultSocketPaths();
    for (const QString& path : paths) {
        if (makeSocketFolder(QFileInfo(path).absolutePath()))
            return path;
    }
    qCWarning(lcApp, "No private folder for the single-instance socket");
    return {};
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) {
    if (m_path.isEmpty() || !socketFolderIsOurs(QFileInfo(m_path).absolutePath()))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    // Only a copy run by this user may tell us to step aside.
    if (!peerIsThisUser(socket)) {
        qCWarning(lcApp, "The single-instance socket %s belongs to another user",
                  qPrintable(m_path));
        return false;
    }
    socket.write(QByteArrayLiteral("reopen\n"));
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxInstanceLine || deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    const bool answered = socket.readLine(kMaxInstanceLine).trimmed() == kOk;
    socket.disconnectFromServer();
    return answered;
}

bool SingleInstance::listen() {
    if (m_server && m_server->isListening())
        return true;
    // A folder where no socket can be made (read-only, full, not ours)
    // is passed over for the next.
    for (const QString& path : std::as_const(m_paths)) {
        const Listening result = listenAt(path);
        if (result == Listening::failed)
            continue;
        m_path = path;
        return result == Listening::listening;
    }
    return false;
}

SingleInstance::Listening SingleInstance::listenAt(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeSocketFolder(folder)) {
        qCWarning(lcApp, "Not listening in %s: not a private folder of this user",
                  qPrintable(folder));
        return Listening::failed;
    }

    // A copy that answers keeps its socket; a file nobody answers on is left
    // over from a copy that ended without cleaning up.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        if (someoneListens(path))
            return Listening::answered;
        QLocalServer::removeServer(path);
    }

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qCWarning(lcApp, "Cannot listen on %s: %s", qPrintable(path),
                  qPrintable(server->errorString()));
        return Listening::failed;
    }
    QLocalServer* raw = server.get();
    connect(raw, &QLocalServer::newConnection, this, [this, raw] {
        while (QLocalSocket* client = raw->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            if (!peerIsThisUser(*client)) {
                qCWarning(lcApp, "Refused a single-instance request from another user");
                client->abort();
                client->deleteLater();
                continue;
            }
            client->setReadBufferSize(kMaxInstanceLine + 1);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                while (client->canReadLine()) {
                    if (client->readLine().trimmed() != kReopen)
                        continue;
                    client->write(QByteArrayLiteral("ok\n"));
                    client->flush();
                    Q_EMIT reopenRequested();
                }
                // A line that does not end within the limit is no request of ours.
                if (client->bytesAvailable() > kMaxInstanceLine) {
                    client->abort();
                    client->deleteLater();
                }
            });
        }
    });
    m_server = std::move(server);
    return Listening::listening;
}

void SingleInstance::stopListening() {
    if (m_server)
        m_server->close();
    m_server.reset();
}

void SingleInstance::holdLocksUntilExit() {
    m_keepLocks = true;
}

QStringList SingleInstance::defaultLockFolders() {
    QStringList folders;
    if (const auto settings = AppPaths::settingsFolder())
        folders << *settings;
    if (const auto data = AppPaths::appSupportFolder())
        folders << *data;
    return folders;
}

void SingleInstance::openLockFiles() {
    if (!m_lockFiles.empty())
        return;
    for (const QString& folder : std::as_const(m_lockFolders)) {
        LockFile file;
        file.fd = openFolderLockFile(folder, file.writable);
        if (file.fd >= 0)
            addLockFile(file);
    }
}

void SingleInstance::addLockFile(LockFile file) {
    // Two folders that are one (a link) lend one lock: a second lock of our
    // own on it would only ever wait for ourselves.
    const bool known =
        std::any_of(m_lockFiles.cbegin(), m_lockFiles.cend(),
                    [&](const LockFile& other) { return sameFile(other.fd, file.fd); });
    if (known)
        ::close(file.fd);
    else
        m_lockFiles.push_back(file);
}

// Where no folder lends a lock that can be taken (read-only with no lock
// file yet, something else standing in its place, a file system without
// locks), starts still queue on a lock beside the socket, in the first of
// its private folders that lends one.
bool SingleInstance::addLockBesideSocket() {
    for (QString path : std::as_const(m_paths)) {
        if (!makeSocketFolder(QFileInfo(path).absolutePath()))
            continue;
        if (path.endsWith(QLatin1String(".sock")))
            path.chop(5);
        LockFile file;
        file.fd = openLockFile(path + QLatin1String(".lock"), file.writable);
        if (file.fd < 0)
            continue;
        const auto before = m_lockFiles.size();
        addLockFile(file);
        return m_lockFiles.size() > before;
    }
    return false;
}

SingleInstance::Locks SingleInstance::takeLocks() {
    m_heldLock = -1;
    std::vector<int> taken;
    const auto held = [&](LockFile& file) {
        // All or none: a launch that waits holds nothing another waits for.
        for (const int fd : taken)
            ::flock(fd, LOCK_UN);
        file.seenHeld = true;
        m_heldLock = file.fd;
        return Locks::held;
    };
    for (LockFile& file : m_lockFiles) {
        const int error = tryLock(file.fd);
        if (error == 0)
            taken.push_back(file.fd);
        else if (error == EWOULDBLOCK)
            return held(file);
        // Any other failure: a file system without locks, which nobody can
        // hold. But a lock once seen held that cannot be asked about now (a
        // network file system's lock service gone, an input/output error)
        // is still held for all we know.
        else if (file.seenHeld)
            return held(file);
    }
    return taken.empty() ? Locks::none : Locks::taken;
}

// The lock files say who holds them and where to ask it: the process id and
// the socket's path, each on a line. Written once the locks are taken; a
// file this copy cannot write keeps what an earlier copy wrote, so what a
// lock file says is only a hint.
void SingleInstance::announce() {
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                            (m_server ? QFile::encodeName(m_path) : QByteArray()) + '\n';
    for (const LockFile& file : m_lockFiles) {
        if (!file.writable)
            continue;
        if (::ftruncate(file.fd, 0) != 0 ||
            ::pwrite(file.fd, text.constData(), size_t(text.size()), 0) != text.size())
            qCWarning(lcApp, "Could not write the instance's lock file");
    }
}

SingleInstance::Claim SingleInstance::claim(int patienceMs, const std::function<bool()>& stop) {
    openLockFiles();
    // A copy that holds no lock (an earlier build, one that could take
    // none, or any copy when nothing here can be locked) may still answer
    // on the socket: it is the one running.
    const auto becomePrimary = [this]() -> Claim {
        if (!listen() && notifyRunningInstance())
            return {Role::handedOver, std::nullopt};
        announce();
        return {Role::primary, std::nullopt};
    };
    Locks locks = takeLocks();
    if (locks == Locks::none && addLockBesideSocket())
        locks = takeLocks();
    if (locks != Locks::held)
        return becomePrimary();

    // Another copy holds the folders. It is asked once (again only when
    // that connection has gone) and answers once its event loop runs; until
    // then it may be busy, stopped or on its way out. Where its lock file
    // says it listens is asked first; when nobody answers there, the usual
    // sockets in turn (the file may be an earlier copy's that this one
    // could not rewrite).
    const QDeadlineTimer deadline(patienceMs);
    QDeadlineTimer askAgain(0);
    std::unique_ptr<QLocalSocket> request;
    const auto holder = [this] { return processHoldingLock(m_heldLock); };
    for (;;) {
        if (stop && stop())
            return {Role::interrupted, holder()};
        if (!request && askAgain.hasExpired()) {
            const QString recorded = recordedSocketPath(m_heldLock);
            if (!recorded.isEmpty())
                request = askToReopen(recorded);
            for (const QString& path : std::as_const(m_paths)) {
                if (request)
                    break;
                if (path != recorded)
                    request = askToReopen(path);
            }
            askAgain.setRemainingTime(kAskAgainMs);
        }
        if (request && request->state() == QLocalSocket::ConnectedState) {
            if (request->canReadLine() || request->waitForReadyRead(kStepMs)) {
                if (request->canReadLine()) {
                    if (request->readLine(kMaxInstanceLine).trimmed() == kOk)
                        return {Role::handedOver, holder()};
                    request.reset();
                } else if (request->bytesAvailable() > kMaxInstanceLine) {
                    request.reset();
                }
            }
        } else {
            request.reset();
            QThread::msleep(kStepMs);
        }
        // Only locks taken make this the running copy: once one was seen
        // held, failing to ask about it proves nothing.
        if (takeLocks() == Locks::taken)
            return becomePrimary();
        if (deadline.hasExpired())
            return {Role::notAnswering, holder()};
    }
}

} // namespace platform
