// The speech-to-text route of the fake backend.
#include "FakeBackend.h"

#include <QRegularExpression>

namespace testsupport {

void FakeBackend::serveSpeechToText() {
    serveSpeechToText(SpeechScript{});
}

void FakeBackend::serveSpeechToText(const SpeechScript& script) {
    // The script is copied into the handler, so later changes to the caller's script do not reach
    // replies; the request itself is not read.
    setHandler(QStringLiteral("POST"), speechToTextPath, [script](const RecordedRequest&) {
        Reply reply;
        reply.status = script.status;
        reply.delayMs = script.delayMs;
        reply.dropConnection = script.drop;
        reply.body = script.body;
        // A scripted body is sent verbatim; only a 200 without one gets generated JSON, e.g.
        // transcript "hi" gives {"result":"hi"}, while other statuses keep an empty body.
        if (reply.body.isEmpty() && script.status == 200)
            reply.body = QJsonDocument(QJsonObject{{QStringLiteral("result"), script.transcript}})
                             .toJson(QJsonDocument::Compact);
        return reply;
    });
}

// Walks a recorded multipart body from one delimiter to the next; returns an empty list when
// Content-Type has no "boundary=".
QList<FakeBackend::FormPart> FakeBackend::multipartParts(const RecordedRequest& request) {
    QList<FormPart> parts;
    const QByteArray type = request.header("Content-Type");
    const QByteArray marker = "boundary=";
    const auto at = type.indexOf(marker);
    if (at < 0)
        return parts;
    const QByteArray delimiter = "--" + type.mid(at + marker.size());
    const QByteArray& body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // "--" right after a delimiter marks the closing one, so the walk ends there.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CR LF
        const auto headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        FormPart part;
        // Headers are split on LF alone; trimming drops the CR left at each end.
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.startsWith("Content-Disposition:")) {
                static const QRegularExpression name(QStringLiteral("; name=\"([^\"]*)\""));
                static const QRegularExpression file(QStringLiteral("; filename=\"([^\"]*)\""));
                const QString text = QString::fromUtf8(header);
                part.name = name.match(text).captured(1).toUtf8();
                part.fileName = file.match(text).captured(1).toUtf8();
            } else if (header.startsWith("Content-Type:")) {
                part.contentType = header.mid(13).trimmed();
            }
        }
        // Content ends at the CRLF before the next delimiter, and a part with none after it is
        // dropped; pos = next + 2 leaves pos on that delimiter for the next round.
        const auto next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
        if (next < 0)
            break;
        part.content = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

} // namespace testsupport
