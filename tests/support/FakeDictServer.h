#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// A tiny dictionary server on 127.0.0.1 for tests: it greets each client
// with `banner` (nothing when empty, to let the client time out), records
// every command line it receives and answers a DEFINE with `defineReply`
// as given (CRLF line ends included), then closes when told to. QUIT is answered and closes.
class FakeDictServer {
public:
    QByteArray banner = "220 fake dictd <auth.mime> <1.2@localhost>\r\n";
    QByteArray defineReply = "552 no match [d/m/c = 0/0/0; 0.000r 0.000u 0.000s]\r\n";
    // Close the connection right after answering a DEFINE.
    bool closeAfterDefine = false;
    // Every line received, without its line end, over all connections.
    QList<QByteArray> commands;

    FakeDictServer() : m_server(std::make_unique<QTcpServer>()) {
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_server->serverPort(); }
    int defineCount() const {
        int count = 0;
        for (const QByteArray& line : commands)
            count += line.startsWith("DEFINE") ? 1 : 0;
        return count;
    }

    // A loopback port on which nothing listens.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    void serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!banner.isEmpty())
            socket->write(banner);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf("\r\n")) >= 0) {
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 2);
                commands.append(line);
                if (line.startsWith("DEFINE")) {
                    socket->write(defineReply);
                    if (closeAfterDefine) {
                        socket->disconnectFromHost();
                        return;
                    }
                } else if (line == "QUIT") {
                    socket->write("221 bye\r\n");
                    socket->disconnectFromHost();
                    return;
                } else {
                    socket->write("500 unknown command\r\n");
                }
            }
        });
    }

    std::unique_ptr<QTcpServer> m_server;
};
