#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>

class QTcpSocket;
class QTimer;

namespace platform {

// One outgoing client frame, masked and ready to go: its bytes start at
// `offset` in `buffer`.
struct WebSocketFrame {
    QByteArray buffer;
    qsizetype offset = 0;
};

// Builds one text frame in a single buffer: the payload is appended in
// place (room for the header is kept in front) and masked in place, so a
// large message exists only once.
class WebSocketTextFrameBuilder {
public:
    explicit WebSocketTextFrameBuilder(qsizetype payloadCapacity = 0);
    // Append the payload (UTF-8) here.
    QByteArray& payload() { return m_buffer; }
    qsizetype payloadSize() const { return m_buffer.size() - kHeaderRoom; }
    // Masks the payload and writes the header; the builder is empty after.
    WebSocketFrame finish();

    static constexpr qsizetype kHeaderRoom = 14;

private:
    QByteArray m_buffer;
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

    // Connects and shakes hands; `timeoutMs` bounds the handshake.
    void open(const QUrl& url, const HttpHeaders& headers, int timeoutMs = 60000);
    // Sends the frame once the connection is open; sendFinished() follows
    // when its last byte has been handed to the network.
    void send(WebSocketFrame frame);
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
    bool m_reported = false;
};

} // namespace platform
