/*
 * Serves scripted HTTP bodies on loopback. The constructor listens on a free port and waits for
 * each connection's request head. startBody() then writes the status line and headers and streams
 * slices, either on a timer or whenever the socket's queue runs low. A shared counter adds up body
 * bytes across all connections for bytesSent().
 */
#include "support/StreamingServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {
namespace {

// Bytes kept queued on a connection when slices go as fast as it drains.
constexpr qint64 kQueuedBytes = 256 * 1024;

void startBody(QTcpSocket* socket, const StreamingServer::Script& script,
               const std::shared_ptr<qint64>& sent) {
    // Any status other than 200 gets the reason text "Error".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) +
                      (script.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: application/octet-stream\r\n";
    if (script.contentLength)
        head += "Content-Length: " + QByteArray::number(*script.contentLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    auto written = std::make_shared<qint64>(0);
    // Writes one slice; false once the body is complete.
    auto sendSlice = [socket, script, sent, written]() -> bool {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return false;
        QByteArray slice = script.slice;
        // The last slice is cut to what remains: with slice "abc" and totalBytes 7, the slices are
        // 3, 3 and 1 bytes, then an empty one closes the connection.
        if (script.totalBytes >= 0)
            slice.truncate(qsizetype(std::min<qint64>(slice.size(), script.totalBytes - *written)));
        // An empty slice (body complete, or an empty script slice) ends the body by disconnecting.
        if (slice.isEmpty()) {
            socket->disconnectFromHost();
            return false;
        }
        socket->write(slice);
        *written += slice.size();
        *sent += slice.size();
        return true;
    };
    if (script.intervalMs > 0) {
        // Parented to the socket, so the timer goes when the socket is deleted after it
        // disconnects.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [timer, sendSlice] {
            if (!sendSlice())
                timer->stop();
        });
        timer->start(script.intervalMs);
        return;
    }
    auto fill = [socket, sendSlice] {
        // Keeps up to kQueuedBytes queued; each bytesWritten tops it up again, so the body flows
        // as fast as the client reads.
        while (socket->bytesToWrite() < kQueuedBytes)
            if (!sendSlice())
                return;
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    fill();
}

} // namespace

StreamingServer::StreamingServer(Script script)
    : m_script(std::move(script)), m_server(std::make_unique<QTcpServer>()) {
    // Port 0 lets the system pick a free port, which origin() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket, request, script = m_script, sent = m_sent] {
                                 // Checked before appending, so the body starts once per
                                 // connection, even if more request bytes arrive later.
                                 const bool started = request->contains("\r\n\r\n");
                                 request->append(socket->readAll());
                                 if (!started && request->contains("\r\n\r\n"))
                                     startBody(socket, script, sent);
                             });
        }
    });
}

StreamingServer::~StreamingServer() = default;

QUrl StreamingServer::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

} // namespace testsupport
