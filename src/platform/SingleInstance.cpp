#include "SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kOk = QByteArrayLiteral("ok");

// Whether a program answers on the socket at `path` right now.
bool someoneListens(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(500);
    probe.abort();
    return connected;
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
        QStringLiteral("quorindel-%1-%2.sock").arg(::getuid()).arg(AppPaths::instanceKey());
    const QString fallback = QDir::tempPath() + QLatin1Char('/') + name;
    // Qt would create a relative runtime folder under the working folder; not ours to use.
    const QString variable = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!variable.isEmpty() && QDir::isRelativePath(variable))
        return fallback;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || QDir::isRelativePath(runtime) || !QFileInfo(runtime).isDir())
        return fallback;
    return QDir::cleanPath(runtime) + QLatin1Char('/') + name;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(QByteArrayLiteral("reopen\n"));
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    const bool answered = socket.readLine().trimmed() == kOk;
    socket.disconnectFromServer();
    return answered;
}

bool SingleInstance::listen() {
    if (m_server && m_server->isListening())
        return true;
    if (m_path.isEmpty())
        return false;

    // A copy that answers keeps its socket; a file nobody answers on is left
    // over from a copy that ended without cleaning up.
    const QFileInfo existing(m_path);
    if (existing.exists() || existing.isSymLink()) {
        if (someoneListens(m_path))
            return false;
        QLocalServer::removeServer(m_path);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());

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
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                while (client->canReadLine()) {
                    if (client->readLine().trimmed() != kReopen)
                        continue;
                    client->write(QByteArrayLiteral("ok\n"));
                    client->flush();
                    Q_EMIT reopenRequested();
                }
            });
        }
    });
    m_server = std::move(server);
    return true;
}

} // namespace platform
