// The document translation routes of the fake backend: the document socket,
// "parseImage" and the two static bases of translated files.
#include "FakeBackend.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>
#include <cstring>

namespace testsupport {

void FakeBackend::serveDocumentSocket() {
    serveDocumentSocket(DocumentScript{});
}

// Only the first call connects the two handlers below; later calls just replace the script, which
// the handlers read from m_documentScript when each event arrives, so a test can change the script
// between requests.
void FakeBackend::serveDocumentSocket(const DocumentScript& script) {
    const bool first = !m_documentScript.has_value();
    m_documentScript = script;
    if (!first)
        return;
    connect(this, &FakeBackend::socketConnected, this, [this](const SocketConnection& connection) {
        // Acts only when closeOnOpen is set and the new connection is on the document path; the
        // last entry of m_sockets is taken as the socket the signal is about.
        if (!m_documentScript || !m_documentScript->closeOnOpen ||
            connection.url.path() != documentSocketPath || m_sockets.isEmpty())
            return;
        const QPointer<QWebSocket> socket = m_sockets.last();
        if (!socket)
            return;
        // Reads no more than a little of the request, so the client is
        // still sending (held up by the full connection) when it ends.
        socket->setReadBufferSize(64 * 1024);
        const int code = *m_documentScript->closeOnOpen;
        // The socket is the timer's context, so the timer is dropped if the socket is destroyed
        // first; code 0 cuts the connection with no close frame.
        QTimer::singleShot(100, socket, [socket, code] {
            if (code == 0)
                socket->abort();
            else
                socket->close(QWebSocketProtocol::CloseCode(code));
        });
    });
    // Every message on a document-path connection gets a full answer; binary messages are read as
    // UTF-8 text.
    connect(this, &FakeBackend::socketMessageReceived, this, [this](const SocketMessage& message) {
        if (message.connection < 0 || message.connection >= m_socketConnections.size())
            return;
        if (m_socketConnections[message.connection].url.path() != documentSocketPath)
            return;
        answerDocument(message.connection,
                       message.binary ? QString::fromUtf8(message.data) : message.text);
    });
}

// Answers one request message by the script in force when it arrives.
void FakeBackend::answerDocument(int connection, const QString& text) {
    if (!m_documentScript)
        return;
    // Copied so that a delayed answer keeps this script even if serveDocumentSocket replaces it
    // meanwhile.
    const DocumentScript script = *m_documentScript;
    // value() yields a null pointer for an index past the list, and the QPointer is null once the
    // socket is gone.
    const QPointer<QWebSocket> socket = m_sockets.value(connection);
    if (!socket)
        return;

    // Decodes the base64 "image" field and serves it at the result path minus its first segment.
    // For example, "tmp/docs/translated.docx" becomes "docs/translated.docx" below
    // documentStaticPath, with "fileName" as the suggested name.
    if (script.echoDocument && script.result.isString()) {
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        QStringList pieces = script.result.toString().trimmed().split(u'/');
        pieces.removeFirst();
        const QString path = pieces.join(u'/').split(u'\n').first();
        const QByteArray body = QByteArray::fromBase64(
            request.value(QStringLiteral("image")).toString().toLatin1());
        serveDocumentResult(path, body, 200,
                            "attachment; filename=\"" +
                                request.value(QStringLiteral("fileName")).toString().toUtf8() +
                                "\"");
    }

    // Sends nothing once the socket has left the connected state, so frames after a close are
    // skipped.
    const auto send = [socket, script](const QString& frame) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (script.binaryFrames)
            socket->sendBinaryMessage(frame.toUtf8());
        else
            socket->sendTextMessage(frame);
    };
    const auto answer = [socket, script, send] {
        if (!socket)
            return;
        if (script.drop) {
            socket->abort();
            return;
        }
        // Progress frames are numbered from 1: "step 1", "step 2", "step 3" with the default of
        // three.
        for (int i = 0; i < script.progressFrames; ++i)
            send(QStringLiteral(R"({"type":"progressLog","message":"step %1"})").arg(i + 1));
        for (const QString& frame : script.extraFrames)
            send(frame);
        // Raw frames always go as binary, whatever binaryFrames says.
        for (const QByteArray& frame : script.rawFrames)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->sendBinaryMessage(frame);
        // An error replaces the final response: the {"err": ...} frame is the last one sent.
        if (script.err) {
            send(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("err"), *script.err}})
                                       .toJson(QJsonDocument::Compact)));
            return;
        }
        if (!script.sendFinal)
            return;
        QJsonObject final{{QStringLiteral("type"), QStringLiteral("finalResponse")}};
        if (!script.result.isUndefined())
            final.insert(QStringLiteral("result"), script.result);
        send(QString::fromUtf8(QJsonDocument(final).toJson(QJsonDocument::Compact)));
    };
    // Delayed answers use the socket as the timer's context, so nothing runs after the socket is
    // destroyed.
    if (script.delayMs > 0)
        QTimer::singleShot(script.delayMs, socket, answer);
    else
        answer();
}

// Messages that are not a JSON object still add an empty object, so indices stay in step with the
// document-path messages.
QList<QJsonObject> FakeBackend::documentMessages() const {
    QList<QJsonObject> messages;
    for (const SocketMessage& message : m_socketMessages) {
        if (message.connection < 0 || message.connection >= m_socketConnections.size() ||
            m_socketConnections[message.connection].url.path() != documentSocketPath)
            continue;
        messages << QJsonDocument::fromJson(message.binary ? message.data : message.text.toUtf8())
                        .object();
    }
    return messages;
}

void FakeBackend::serveParseImage(const QString& resultPath) {
    setReply(QStringLiteral("POST"), parseImagePath,
             Reply::json(QJsonDocument(QJsonObject{{QStringLiteral("result"), resultPath}})));
}

namespace {

// Serves the body as an octet stream, adding Content-Disposition only when one is given.
FakeBackend::Reply fileReply(const QByteArray& body, int status,
                             const QByteArray& contentDisposition) {
    FakeBackend::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "application/octet-stream";
    if (!contentDisposition.isEmpty())
        reply.headers.append({"Content-Disposition", contentDisposition});
    return reply;
}

} // namespace

void FakeBackend::serveDocumentResult(const QString& path, const QByteArray& body, int status,
                                      const QByteArray& contentDisposition) {
    setReply(QStringLiteral("GET"), documentStaticPath(path),
             fileReply(body, status, contentDisposition));
}

void FakeBackend::serveImageResult(const QString& path, const QByteArray& body, int status,
                                   const QByteArray& contentDisposition) {
    setReply(QStringLiteral("GET"), staticFilePath(path),
             fileReply(body, status, contentDisposition));
}

namespace {

// One connection of the document sink: the opening handshake, then client
// frames read as they arrive, their payload counted and dropped.
class SinkConnection : public QObject {
public:
    // The connection is a child of its socket and is deleted with it once the socket disconnects
    // and is deleted later.
    explicit SinkConnection(QTcpSocket* socket) : QObject(socket), m_socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, &SinkConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead() {
        m_in += m_socket->readAll();
        if (!m_shookHands) {
            // Buffers input until the whole handshake header has arrived, then finds
            // Sec-WebSocket-Key case-insensitively; trimming removes the trailing carriage return
            // of each line.
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray key;
            for (const QByteArray& line : m_in.left(end).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
                    key = line.mid(colon + 1).trimmed();
            }
            m_in.remove(0, end + 4);
            // Builds the accept value the WebSocket standard requires: SHA-1 of the key plus the
            // fixed standard suffix, in base64.
            const QByteArray accept =
                QCryptographicHash::hash(QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                         QCryptographicHash::Sha1)
                    .toBase64();
            m_socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                            accept + "\r\n\r\n");
            m_shookHands = true;
        }
        readFrames();
    }

    void readFrames() {
        for (;;) {
            // Payload is counted and dropped as it arrives and never kept, so the buffer stays
            // small. A 200000-byte frame arriving in chunks just lowers m_payloadLeft on each read
            // until it reaches 0.
            if (m_payloadLeft > 0) {
                const qint64 take = std::min<qint64>(m_payloadLeft, m_in.size());
                m_received += take;
                m_payloadLeft -= take;
                m_in.remove(0, take);
                if (m_payloadLeft > 0)
                    return;
                frameDone();
                continue;
            }
            if (m_in.size() < 2)
                return;
            const auto* b = reinterpret_cast<const quint8*>(m_in.constData());
            // The low 7 bits give the length; 126 means a 16-bit length follows and 127 a 64-bit
            // one, both big-endian.
            quint64 length = b[1] & 0x7F;
            qsizetype at = 2;
            if (length == 126) {
                if (m_in.size() < 4)
                    return;
                length = (quint64(b[2]) << 8) | b[3];
                at = 4;
            } else if (length == 127) {
                if (m_in.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | b[2 + i];
                at = 10;
            }
            // A masked client frame carries a 4-byte key; it is skipped because the payload is
            // only counted, never unmasked.
            if (b[1] & 0x80)
                at += 4;
            // An incomplete header is left in the buffer and parsed again once more bytes arrive.
            if (m_in.size() < at)
                return;
            m_opcode = b[0] & 0x0F;
            m_fin = b[0] & 0x80;
            m_in.remove(0, at);
            m_payloadLeft = qint64(length);
            if (m_payloadLeft == 0)
                frameDone();
        }
    }

    void frameDone() {
        // A close frame is answered with a close frame, then the connection is ended.
        if (m_opcode == 0x8) {
            m_socket->write(QByteArray("\x88\x02\x03\xe8", 4));
            m_socket->disconnectFromHost();
            return;
        }
        // Other control frames and non-final fragments get no reply; one answer follows the final
        // fragment of each message, and m_received covers all its fragments.
        if (m_opcode > 0x2 || !m_fin)
            return;
        send(R"({"type":"progressLog"})");
        send(R"({"type":"finalResponse","result":"tmp/docs/sink.pdf"})");
        // Prints the byte count to standard output so it appears in the test's output, then resets
        // it for the next message.
        std::printf("SINK %lld bytes\n", static_cast<long long>(m_received));
        std::fflush(stdout);
        m_received = 0;
    }

    // Sends an unmasked final text frame with a one-byte length, which holds only for texts under
    // 126 bytes, as both fixed replies are.
    void send(const QByteArray& text) {
        QByteArray frame;
        frame.append(char(0x81));
        frame.append(char(text.size()));
        m_socket->write(frame + text);
    }

    QTcpSocket* m_socket;
    QByteArray m_in;
    bool m_shookHands = false;
    qint64 m_payloadLeft = 0;
    qint64 m_received = 0;
    quint8 m_opcode = 0;
    bool m_fin = false;
};

} // namespace

// The server is created once, and later calls return the same origin. The served "docs/sink.pdf"
// matches the "tmp/docs/sink.pdf" result once its first segment is dropped.
QUrl FakeBackend::startDocumentSink() {
    if (!m_documentSink) {
        m_documentSink = new QTcpServer(this);
        if (!m_documentSink->listen(QHostAddress::LocalHost, 0))
            return {};
        connect(m_documentSink, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_documentSink->nextPendingConnection())
                new SinkConnection(socket);
        });
        serveDocumentResult(QStringLiteral("docs/sink.pdf"), "translated", 200,
                            "attachment; filename=\"sink.pdf\"");
    }
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_documentSink->serverPort()));
}

} // namespace testsupport
