#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <memory>

class QTcpSocket;
class QTimer;

namespace platform {

// The payload of one text frame, made while the frame is written: its
// length is known before the first byte goes out, its bytes are asked for a
// slice at a time, so a large message never exists whole.
class WebSocketPayloadSource {
public:
    virtual ~WebSocketPayloadSource() = default;
    virtual qint64 size() const = 0;
    // Appends the next bytes, at least one and at most `maxBytes`, to `out`;
    // false (with a description for the user) when they cannot be made.
    virtual bool read(QByteArray& out, qint64 maxBytes, QString* error) = 0;
};

// One outgoing client frame, masked and ready to go: its bytes start at
// `offset` in `buffer`. A frame with a source gets the rest of its payload
// from it whenever `buffer` has gone out.
struct WebSocketFrame {
    QByteArray buffer;
    qsizetype offset = 0;
    std::shared_ptr<WebSocketPayloadSource> source;
    qint64 sourceLeft = 0;
    quint32 maskKey = 0;
    // Payload bytes masked so far (the key's phase for the next ones).
    qint64 maskedBytes = 0;
};

// A client WebSocket (RFC 6455) over TCP or TLS for one exchange: the
// opening handshake with the caller's headers, large outgoing frames
// written in slices as the socket drains, and whole incoming messages
// (fragments joined, pings answered). Main thread. Every signal comes from
// the event loop, never from inside a call.
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    explicit WebSocketConnection(QObject* parent = nullptr);
    ~WebSocketConnection() override;

    // Connects and shakes hands. `timeoutMs` bounds the handshake, and
    // afterwards every stretch in which nothing is sent and no frame comes
    // from the server: the connection then fails with "The request timed
    // out." and is closed.
    void open(const QUrl& url, const HttpHeaders& headers, int timeoutMs = 60000);
    // Sends the frame once the connection is open; sendFinished() follows
    // when its last byte has been handed to the network.
    void send(WebSocketFrame frame);
    // Sends one text frame whose payload `source` makes as it is written.
    // A source that fails fails the connection with its description.
    void sendText(std::shared_ptr<WebSocketPayloadSource> source);
    // Sends a close frame with `code` and ends the connection; nothing is
    // reported afterwards.
    void close(int code);
    // Ends at once, without a close frame; nothing is reported afterwards.
    void abort();

    bool isOpen() const { return m_state == State::open; }
    // Incoming messages larger than this fail the connection.
    void setMaxIncomingMessageSize(qint64 bytes) { m_maxMessageSize = bytes; }

Q_SIGNALS:
    void opened();
    void sendFinished();
    void messageReceived(const QByteArray& data, bool isText);
    // The connection failed or was closed by the peer; the last signal.
    void failed(const QString& description);

private:
    enum class State { idle, connecting, handshaking, open, closing, closed };

    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void onSocketError();
    bool readHandshake();
    bool readFrames();
    void writeMore();
    bool refill(WebSocketFrame& frame);
    void restartIdleTimer();
    void sendControl(quint8 opcode, const QByteArray& payload);
    void fail(const QString& description);
    void finishClosing();

    State m_state = State::idle;
    QPointer<QTcpSocket> m_socket;
    QTimer* m_timer = nullptr;
    QUrl m_url;
    HttpHeaders m_headers;
    QByteArray m_key;
    QByteArray m_in;
    QByteArray m_fragments;
    quint8 m_fragmentOpcode = 0;
    std::deque<WebSocketFrame> m_out;
    // Which queued frames are the caller's (their end is reported).
    std::deque<bool> m_outIsData;
    // The first queued frame is partly written.
    bool m_writingFront = false;
    qint64 m_maxMessageSize = 16 * 1024 * 1024;
    int m_timeoutMs = 0;
    bool m_reported = false;
};

} // namespace platform
