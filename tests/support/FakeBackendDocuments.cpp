// The document translation routes of the fake backend: the document socket,
// "parseImage" and the two static bases of translated files.
#include "FakeBackend.h"

#include <QTimer>
#include <QWebSocket>

namespace testsupport {

void FakeBackend::serveDocumentSocket() {
    serveDocumentSocket(DocumentScript{});
}

void FakeBackend::serveDocumentSocket(const DocumentScript& script) {
    const bool first = !m_documentScript.has_value();
    m_documentScript = script;
    if (!first)
        return;
    connect(this, &FakeBackend::socketMessageReceived, this, [this](const SocketMessage& message) {
        if (message.connection < 0 || message.connection >= m_socketConnections.size())
            return;
        if (m_socketConnections[message.connection].url.path() != documentSocketPath)
            return;
        answerDocument(message.connection,
                       message.binary ? QString::fromUtf8(message.data) : message.text);
    });
}

void FakeBackend::answerDocument(int connection, const QString& text) {
    if (!m_documentScript)
        return;
    const DocumentScript script = *m_documentScript;
    const QPointer<QWebSocket> socket = m_sockets.value(connection);
    if (!socket)
        return;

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
        for (int i = 0; i < script.progressFrames; ++i)
            send(QStringLiteral(R"({"type":"progressLog","message":"step %1"})").arg(i + 1));
        for (const QString& frame : script.extraFrames)
            send(frame);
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
    if (script.delayMs > 0)
        QTimer::singleShot(script.delayMs, socket, answer);
    else
        answer();
}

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

} // namespace testsupport
