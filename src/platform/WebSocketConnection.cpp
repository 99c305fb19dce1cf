/*
 * Implements a client WebSocket as a state machine over one QTcpSocket or QSslSocket. open()
 * connects, onConnected() writes the HTTP upgrade request, and onReadyRead() collects bytes in
 * m_in, which readHandshake() and then readFrames() consume; any incomplete tail waits for the
 * next read. Outgoing frames sit in m_out, paired entry for entry with m_outIsData, until the
 * connection is open; writeMore() then hands them to the socket in 256 KiB slices and pulls source
 * payloads through refill(). One single-shot timer bounds the handshake, each idle stretch and the
 * wait for the server's close reply. Errors go through fail(), which aborts and queues at most one
 * failed() signal.
 */
#include "platform/WebSocketConnection.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

namespace platform {

namespace {

// Opcodes sit in the low four bits of the first header byte; readFrames tests the continuation
// opcode, 0, directly.
constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;
// The largest piece writeMore passes to one write and refill asks a source for, and also the
// socket backlog at which writeMore stops.
constexpr qint64 kSliceBytes = 256 * 1024;

// Masks `size` bytes that start `phase` bytes into the payload.
void maskInPlace(char* data, qsizetype size, quint32 key, qint64 phase = 0) {
    quint8 keyBytes[4];
    // The key's bytes are taken in memory order, the same order frameHeader writes them, so the
    // masking matches the key on the wire.
    std::memcpy(keyBytes, &key, 4);
    quint8 bytes[4];
    // Rotates the key by the phase: with phase 5, masking starts at keyBytes[1], so a slice that
    // begins partway into the payload continues the pattern.
    for (int i = 0; i < 4; ++i)
        bytes[i] = keyBytes[(i + phase) % 4];
    quint64 wide = 0;
    for (int i = 0; i < 8; ++i)
        wide |= quint64(bytes[i % 4]) << (8 * i);
    qsizetype i = 0;
    // XORs eight bytes per step with the key repeated twice; the tail loop masks the last 0–7
    // bytes. With size 13, one word goes first and then bytes 8–12 use bytes[0..3,0], the same
    // pattern, because 8 is a multiple of 4.
    for (; i + 8 <= size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= wide;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < size; ++i)
        data[i] = char(quint8(data[i]) ^ bytes[i % 4]);
}

// The header of a masked client frame for `length` payload bytes.
QByteArray frameHeader(quint8 opcode, quint64 length, quint32 key) {
    QByteArray header;
    // 0x80 is FIN: each frame made here is a whole message.
    header.append(char(0x80 | opcode));
    // The second byte carries the mask bit plus the length: up to 125 inline, then 126 with 16
    // bits, then 127 with 64 bits, big-endian. For 300 bytes the header holds 0xFE, 0x01, 0x2C.
    if (length < 126) {
        header.append(char(0x80 | length));
    } else if (length < 65536) {
        header.append(char(0x80 | 126));
        header.append(char(length >> 8));
        header.append(char(length & 0xFF));
    } else {
        header.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((length >> shift) & 0xFF));
    }
    header.append(reinterpret_cast<const char*>(&key), 4);
    return header;
}

quint32 randomKey() {
    return QRandomGenerator::system()->generate();
}

} // namespace

// MARK: - The connection

WebSocketConnection::WebSocketConnection(QObject* parent) : QObject(parent) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // In closing, a timeout means the server never answered our close frame, so the connection
    // ends quietly instead of failing.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::closing)
            finishClosing();
        else
            fail(QStringLiteral("The request timed out."));
    });
}

WebSocketConnection::~WebSocketConnection() {
    if (m_socket) {
        // Disconnects first so that the socket's abort signals do not reach slots of an object
        // being destroyed; nothing is reported.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void WebSocketConnection::open(const QUrl& url, const HttpHeaders& headers, int timeoutMs) {
    // The state never returns to idle, so each object opens only once.
    if (m_state != State::idle)
        return;
    m_url = url;
    m_headers = headers;
    m_timeoutMs = timeoutMs;
    const bool secure = url.scheme() == QLatin1String("wss");
    QTcpSocket* socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, &WebSocketConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &WebSocketConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &WebSocketConnection::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &WebSocketConnection::onSocketError);
    m_state = State::connecting;
    // A timeout of zero or less leaves the timer off.
    if (timeoutMs > 0)
        m_timer->start(timeoutMs);
    // Uses the URL's port when it has one, else 443 for wss and 80 otherwise.
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &WebSocketConnection::onConnected);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        connect(socket, &QTcpSocket::connected, this, &WebSocketConnection::onConnected);
        // Written bytes go straight to the system instead of through a
        // second buffer of ours. Such a socket tells of the peer's close
        // only through a read (see onReadyRead).
        socket->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

void WebSocketConnection::onConnected() {
    if (m_state != State::connecting)
        return;
    m_state = State::handshaking;
    // 16 random bytes, which become 24 base64 characters; m_key is kept so that readHandshake can
    // check the server's answer.
    QByteArray nonce(16, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i)
        nonce[i] = char(QRandomGenerator::system()->bounded(256));
    m_key = nonce.toBase64();
    QByteArray target = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray request = "GET " + target + " HTTP/1.1\r\n";
    QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
    // The Host header carries a port only when the URL names one.
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    request += "Host: " + host + "\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + m_key + "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : std::as_const(m_headers))
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    m_socket->write(request);
}

bool WebSocketConnection::readHandshake() {
    // Waits for the blank line that ends the headers; more than 16384 bytes without one fails the
    // handshake.
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_in.size() > 16384)
            fail(QStringLiteral("Invalid handshake response"));
        return false;
    }
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    // Bytes after the headers stay in m_in; they may already be frames, and onReadyRead goes on to
    // read them.
    m_in.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // "HTTP/1.1 101 Switching Protocols" splits so that status[1] is "101"; any other code fails,
    // and the message names it.
    if (status.size() < 2 || status[1] != "101") {
        fail(QStringLiteral("The server refused the connection (HTTP %1)")
                 .arg(QString::fromLatin1(status.value(1))));
        return false;
    }
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray(m_key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                 QCryptographicHash::Sha1)
            .toBase64();
    bool accepted = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // The header name is compared without regard to case; when there are several, the last one
        // decides.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-accept")
            accepted = line.mid(colon + 1).trimmed() == expected;
    }
    if (!accepted) {
        fail(QStringLiteral("Invalid handshake response"));
        return false;
    }
    m_state = State::open;
    restartIdleTimer();
    Q_EMIT opened();
    // A slot connected to opened() may have closed or aborted the connection; then nothing is
    // written.
    if (m_state != State::open)
        return false;
    // Sends the frames queued before the connection opened.
    writeMore();
    return true;
}

void WebSocketConnection::onReadyRead() {
    if (!m_socket)
        return;
    m_in += m_socket->readAll();
    // Checked after readAll so that bytes sent before the peer closed are still handled; an
    // unbuffered socket learns of the close here.
    const bool peerGone = m_socket->state() != QAbstractSocket::ConnectedState;
    // An incomplete handshake with the peer still connected waits for more bytes; if the peer has
    // gone, the code goes on so that the loss is reported.
    if (m_state == State::handshaking && !readHandshake() && !peerGone)
        return;
    if (m_state == State::open || m_state == State::closing)
        readFrames();
    if (peerGone && m_state != State::closed)
        onDisconnected();
}

bool WebSocketConnection::readFrames() {
    for (;;) {
        if (m_in.size() < 2)
            return true;
        const auto* bytes = reinterpret_cast<const quint8*>(m_in.constData());
        const bool fin = bytes[0] & 0x80;
        const quint8 opcode = bytes[0] & 0x0F;
        const bool masked = bytes[1] & 0x80;
        quint64 length = bytes[1] & 0x7F;
        qsizetype at = 2;
        // Each early return leaves m_in untouched, so parsing starts again from the header once
        // more bytes arrive.
        if (length == 126) {
            if (m_in.size() < 4)
                return true;
            length = (quint64(bytes[2]) << 8) | bytes[3];
            at = 4;
        } else if (length == 127) {
            if (m_in.size() < 10)
                return true;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | bytes[2 + i];
            at = 10;
        }
        // Checked before the payload has arrived, so an oversized frame is never buffered whole.
        if (length > quint64(m_maxMessageSize)) {
            fail(QStringLiteral("The server sent a message that is too large"));
            return false;
        }
        quint32 key = 0;
        if (masked) {
            if (m_in.size() < at + 4)
                return true;
            std::memcpy(&key, m_in.constData() + at, 4);
            at += 4;
        }
        // Waits for the whole frame.
        if (quint64(m_in.size() - at) < length)
            return true;
        QByteArray payload = m_in.mid(at, qsizetype(length));
        m_in.remove(0, at + qsizetype(length));
        if (masked)
            maskInPlace(payload.data(), payload.size(), key);
        // Any frame shows that the server is still there.
        if (m_state == State::open)
            restartIdleTimer();

        if (opcode == kPing) {
            // A ping is answered with a pong that carries its payload; pongs are ignored.
            sendControl(kPong, payload);
            continue;
        }
        if (opcode == kPong)
            continue;
        if (opcode == kClose) {
            // While closing, the server's close frame is the reply to ours.
            if (m_state == State::closing) {
                finishClosing();
                return false;
            }
            // 1005 stands for "no code"; bytes 0x03 0xE8 give 1000.
            int code = 1005;
            if (payload.size() >= 2)
                code = (quint8(payload[0]) << 8) | quint8(payload[1]);
            qCDebug(lcNetwork, "WebSocket closed by the server (code %d)", code);
            sendControl(kClose, payload.left(2));
            // What the user is told of any connection the other end ended.
            fail(QStringLiteral("The network connection was lost."));
            return false;
        }
        // Text or binary starts a new message and drops any unfinished fragments; opcode 0 appends
        // to the current one.
        if (opcode == kText || opcode == kBinary) {
            m_fragmentOpcode = opcode;
            m_fragments = payload;
        } else if (opcode == 0) {
            m_fragments += payload;
        } else {
            fail(QStringLiteral("The server sent an unknown frame"));
            return false;
        }
        // Bounds the joined message too, not only each frame.
        if (m_fragments.size() > m_maxMessageSize) {
            fail(QStringLiteral("The server sent a message that is too large"));
            return false;
        }
        // Messages that finish while closing are not delivered.
        if (fin && m_state == State::open) {
            // Empties m_fragments before the signal, so the next message starts clean even if a
            // slot re-enters.
            const QByteArray message = std::exchange(m_fragments, {});
            Q_EMIT messageReceived(message, m_fragmentOpcode == kText);
            if (m_state != State::open)
                return false;
        }
    }
}

void WebSocketConnection::send(WebSocketFrame frame) {
    // m_out and m_outIsData are pushed and popped together.
    m_out.push_back(std::move(frame));
    m_outIsData.push_back(true);
    if (m_state == State::open)
        writeMore();
}

void WebSocketConnection::sendText(std::shared_ptr<WebSocketPayloadSource> source) {
    WebSocketFrame frame;
    // A new key for each frame. The buffer first holds only the header with the source's full
    // size; writeMore sends it and then calls refill for the payload.
    frame.maskKey = randomKey();
    frame.sourceLeft = source->size();
    frame.buffer = frameHeader(kText, quint64(frame.sourceLeft), frame.maskKey);
    frame.source = std::move(source);
    send(std::move(frame));
}

void WebSocketConnection::restartIdleTimer() {
    if (m_timeoutMs > 0)
        m_timer->start(m_timeoutMs);
}

// The next slice of a frame's payload from its source, masked, in place of
// the slice that has gone out.
bool WebSocketConnection::refill(WebSocketFrame& frame) {
    // Reuses the buffer's storage for the next slice.
    frame.buffer.resize(0);
    frame.offset = 0;
    QString error;
    // Asks for up to 256 KiB: 600 KiB goes out as 256, 256 and 88. A source that returns nothing,
    // or more than it was asked for, fails the connection.
    const qint64 want = std::min(frame.sourceLeft, kSliceBytes);
    if (!frame.source->read(frame.buffer, want, &error) || frame.buffer.isEmpty() ||
        frame.buffer.size() > want) {
        fail(error.isEmpty() ? QStringLiteral("The message could not be made") : error);
        return false;
    }
    // maskedBytes sets the key's phase; after a 1001-byte slice, the next one starts at phase 1.
    maskInPlace(frame.buffer.data(), frame.buffer.size(), frame.maskKey, frame.maskedBytes);
    frame.maskedBytes += frame.buffer.size();
    frame.sourceLeft -= frame.buffer.size();
    return true;
}

void WebSocketConnection::sendControl(quint8 opcode, const QByteArray& payload) {
    const quint32 key = randomKey();
    QByteArray frame = frameHeader(opcode, quint64(payload.size()), key);
    // Only the payload is masked, not the header.
    const qsizetype start = frame.size();
    frame += payload;
    maskInPlace(frame.data() + start, payload.size(), key);
    // Control frames go after the frame being written, never inside it.
    WebSocketFrame control;
    control.buffer = frame;
    m_out.push_back(std::move(control));
    m_outIsData.push_back(false);
    writeMore();
}

void WebSocketConnection::onBytesWritten() {
    if (m_state == State::open)
        restartIdleTimer();
    writeMore();
}

// Hands the queued frames to the socket a slice at a time, so its buffer
// never holds a second copy of a large message.
void WebSocketConnection::writeMore() {
    // In closing, the close frame and any frame already in progress still go out.
    if (!m_socket || (m_state != State::open && m_state != State::closing))
        return;
    // A fast peer takes everything at once: a few slices per turn of the
    // main loop, so it never waits for a whole large message.
    qint64 budget = 4 * kSliceBytes;
    // Stops while the socket still holds a slice's worth; bytesWritten calls this again.
    while (!m_out.empty() && m_socket->bytesToWrite() < kSliceBytes) {
        if (budget <= 0) {
            // With nothing pending, no bytesWritten signal will come, so a queued call resumes the
            // writing.
            if (m_socket->bytesToWrite() == 0)
                QMetaObject::invokeMethod(this, &WebSocketConnection::writeMore,
                                          Qt::QueuedConnection);
            return;
        }
        WebSocketFrame& frame = m_out.front();
        // Refills only once the buffer has gone out and payload remains; a failed refill has
        // already failed the connection.
        if (frame.offset >= frame.buffer.size() && frame.sourceLeft > 0 && !refill(frame))
            return;
        const qint64 left = frame.buffer.size() - frame.offset;
        const qint64 slice = std::min(left, kSliceBytes);
        // The socket may take fewer bytes than offered; offset advances only by what it took.
        const qint64 written = m_socket->write(frame.buffer.constData() + frame.offset, slice);
        if (written < 0) {
            // The peer is gone (reset, or closed while we sent): the socket
            // has shut and would never report it.
            fail(QStringLiteral("The network connection was lost."));
            return;
        }
        budget -= written;
        frame.offset += written;
        // close() uses this to tell a frame that has started from one still waiting.
        m_writingFront = true;
        if (written > 0 && m_state == State::open)
            restartIdleTimer();
        if (frame.offset < frame.buffer.size() || frame.sourceLeft > 0)
            continue;
        m_writingFront = false;
        // Read before the pop removes it.
        const bool data = m_outIsData.front();
        // Giving a large buffer back to the system takes a while: not here.
        if (frame.buffer.size() >= kSliceBytes)
            runOffMain([buffer = std::move(frame.buffer)]() mutable { buffer = QByteArray(); });
        m_out.pop_front();
        m_outIsData.pop_front();
        if (data) {
            // Queued, so sendFinished() never comes from inside send(); it is dropped if the
            // connection is gone or no longer open.
            QPointer<WebSocketConnection> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && self->m_state == State::open)
                        Q_EMIT self->sendFinished();
                },
                Qt::QueuedConnection);
        }
    }
}

void WebSocketConnection::close(int code) {
    // Only an open connection sends a close frame; in any other state, close() simply aborts.
    if (m_state == State::open) {
        m_state = State::closing;
        // Silences fail(), since a connection the caller closes reports nothing.
        m_reported = true;
        QByteArray payload;
        // The code goes big-endian: 1000 becomes 0x03, 0xE8.
        payload.append(char((code >> 8) & 0xFF));
        payload.append(char(code & 0xFF));
        // A large frame half written is not worth finishing: the
        // connection just ends.
        if (m_writingFront && (m_out.front().sourceLeft > 0 ||
                               m_out.front().buffer.size() - m_out.front().offset > kSliceBytes)) {
            abort();
            return;
        }
        // Frames not yet started are dropped; one being written finishes.
        while (m_out.size() > (m_writingFront ? 1u : 0u)) {
            m_out.pop_back();
            m_outIsData.pop_back();
        }
        sendControl(kClose, payload);
        // Gives the server 2 s to answer; the timer's closing branch then ends the connection.
        m_timer->start(2000);
        return;
    }
    abort();
}

void WebSocketConnection::abort() {
    // Repeated calls are harmless: the socket is already null and the queues are already empty.
    m_reported = true;
    m_state = State::closed;
    m_timer->stop();
    m_out.clear();
    m_outIsData.clear();
    m_writingFront = false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // deleteLater, since abort may run inside one of this socket's own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void WebSocketConnection::finishClosing() {
    abort();
}

void WebSocketConnection::onDisconnected() {
    if (m_state == State::closing) {
        finishClosing();
        return;
    }
    fail(QStringLiteral("The network connection was lost."));
}

void WebSocketConnection::onSocketError() {
    if (m_state == State::closing) {
        finishClosing();
        return;
    }
    // m_socket is a QPointer and may already be null.
    fail(m_socket ? m_socket->errorString() : QStringLiteral("The network connection was lost."));
}

void WebSocketConnection::fail(const QString& description) {
    // close() and abort() set m_reported too, so at most one failed() ever follows.
    if (m_reported)
        return;
    m_reported = true;
    abort();
    QPointer<WebSocketConnection> self(this);
    // Queued so that failed() comes from the event loop; the QPointer skips it if the connection
    // has been deleted.
    QMetaObject::invokeMethod(
        this,
        [self, description] {
            if (self)
                Q_EMIT self->failed(description);
        },
        Qt::QueuedConnection);
}

} // namespace platform
