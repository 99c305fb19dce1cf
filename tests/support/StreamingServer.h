#pragma once

#include <QByteArray>
#include <QUrl>
#include <memory>
#include <optional>

class QTcpServer;

namespace testsupport {

// A loopback HTTP server that answers every request with its status and a body
// sent one slice at a time: a trickle of a few bytes now and then, or a body
// that never ends. Runs on the thread that owns it.
class StreamingServer {
public:
    struct Script {
        QByteArray slice = "x";
        // Between slices; 0 sends the next slice whenever the connection has
        // room for it.
        int intervalMs = 100;
        // The body ends (the connection closes) after this many bytes; -1
        // never.
        qint64 totalBytes = -1;
        // Sent as Content-Length when set (whatever the body really holds).
        std::optional<qint64> contentLength;
        int status = 200;
    };

    explicit StreamingServer(Script script);
    ~StreamingServer();
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    // "http://127.0.0.1:<port>"
    QUrl origin() const;
    // Body bytes handed to the connections so far.
    qint64 bytesSent() const { return *m_sent; }

private:
    Script m_script;
    std::unique_ptr<QTcpServer> m_server;
    std::shared_ptr<qint64> m_sent = std::make_shared<qint64>(0);
};

} // namespace testsupport
