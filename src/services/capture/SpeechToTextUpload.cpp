#include "services/capture/SpeechToTextUpload.h"

#include "app/AppFacade.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void appendMultipartField(QByteArray& body, const QByteArray& name, const QByteArray& value,
                          const QByteArray& boundary) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value + "\r\n";
}

void appendMultipartFile(QByteArray& body, const QByteArray& name, const QByteArray& fileName,
                         const QByteArray& contentType, const QByteArray& bytes,
                         const QByteArray& boundary) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
            "\"\r\n";
    body += "Content-Type: " + contentType + "\r\n\r\n";
    body += bytes;
    body += "\r\n";
}

} // namespace

QByteArray speechToTextBody(const QByteArray& boundary, const QString& languageCode,
                            const QByteArray& wavBytes) {
    QByteArray body;
    body.reserve(wavBytes.size() + 512);
    appendMultipartField(body, "platform", "macOS", boundary);
    appendMultipartField(body, "lang", languageCode.toUtf8(), boundary);
    appendMultipartFile(body, "file", "audio.wav", "audio/wav", wavBytes, boundary);
    body += "--" + boundary + "--\r\n";
    return body;
}

std::variant<QString, ServerSTTError>
speechToTextOutcome(const std::optional<QByteArray>& data,
                    const std::optional<platform::HttpResponse>& response,
                    const std::optional<platform::HttpError>& error) {
    using Error = ServerSTTError;
    if (error) {
        quorl::print(QStringLiteral("[TextCapture] STT network error: "), error->description);
        return Error{Error::networkError{}};
    }
    const int status = response ? response->statusCode : -1;
    if (status != 200) {
        quorl::print(QStringLiteral("[TextCapture] STT HTTP error: "), status);
        return Error{Error::serverError{QStringLiteral("HTTP %1").arg(status)}};
    }
    const QJsonDocument document =
        data ? QJsonDocument::fromJson(*data) : QJsonDocument();
    if (!document.isObject()) {
        quorl::print(QStringLiteral("[TextCapture] STT invalid JSON response"));
        return Error{Error::serverError{QStringLiteral("Invalid response")}};
    }
    const QJsonObject object = document.object();
    if (const QJsonValue err = object.value(QStringLiteral("err")); err.isString()) {
        quorl::print(QStringLiteral("[TextCapture] STT server error: "), err.toString());
        return Error{Error::serverError{err.toString()}};
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isString() && !result.toString().isEmpty()) {
        // The recognised words are the user's: only their length is logged.
        quorl::print(QStringLiteral("[TextCapture] STT result: "), result.toString().size(),
                     QStringLiteral(" characters"));
        return result.toString();
    }
    quorl::print(QStringLiteral("[TextCapture] STT empty result"));
    return Error{Error::emptyResult{}};
}
