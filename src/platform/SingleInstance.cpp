#include "SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kOk = QByteArrayLiteral("ok");
// Longer than any request or reply of ours: a peer that sends more without
// a line end is cut off rather than buffered.
constexpr qint64 kMaxInstanceLine = 256;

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
bool makeSocketFolder(const QString& folder) {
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

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // also removes the socket file
}

QString SingleInstance::defaultSocketPath() {
    // One copy per user and settings folder: a copy started with a home of
    // its own keeps to itself instead of handing over to the user's copy.
    const QString name =
        QStringLiteral("quorindel-%1-%2.sock").arg(::geteuid()).arg(AppPaths::instanceKey());
    // The session's runtime folder when it is a real one of ours (a relative
    // one would put the socket under the working folder).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && socketFolderIsOurs(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/') + name;
    // Else a folder of ours in the shared temporary folder. Anyone may make
    // that name first: a folder that is not ours alone is passed over for
    // the user's own cache folder.
    const QString temporary = QDir::tempPath() + QStringLiteral("/quorindel-%1").arg(::geteuid());
    if (makeSocketFolder(temporary))
        return temporary + QLatin1Char('/') + name;
    const auto caches = AppPaths::appCachesFolder();
    if (caches && AppPaths::makePrivateFolder(*caches) &&
        makeSocketFolder(*caches + QStringLiteral("/Instance")))
        return *caches + QStringLiteral("/Instance/") + name;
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
    if (m_path.isEmpty())
        return false;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makeSocketFolder(folder)) {
        qCWarning(lcApp, "Not listening in %s: not a private folder of this user",
                  qPrintable(folder));
        return false;
    }

    // A copy that answers keeps its socket; a file nobody answers on is left
    // over from a copy that ended without cleaning up.
    const QFileInfo existing(m_path);
    if (existing.exists() || existing.isSymLink()) {
        if (someoneListens(m_path))
            return false;
        QLocalServer::removeServer(m_path);
    }

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        qCWarning(lcApp, "Cannot listen on %s: %s", qPrintable(m_path),
                  qPrintable(server->errorString()));
        return false;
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
    return true;
}

} // namespace platform
