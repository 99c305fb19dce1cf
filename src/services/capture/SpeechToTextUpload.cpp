/*
 * Builds the multipart body sent to the speech-to-text endpoint and reads the endpoint's reply as
 * recognised text or a ServerSTTError. The two functions share no state: the body is made before
 * the request, and the outcome is worked out once from what the request returned.
 */
#include "services/capture/SpeechToTextUpload.h"

#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MultipartBody.h"

#include <QJsonDocument>
#include <QJsonObject>

std::shared_ptr<platform::MultipartBody> speechToTextBody(const QByteArray& boundary,
                                                          const QString& languageCode,
                                                          const QString& wavPath) {
    // The fields go in before the file, in this order.
    auto body = std::make_shared<platform::MultipartBody>(boundary);
    body->addField("platform", platform::kBackendPlatform);
    body->addField("lang", languageCode.toUtf8());
    // When the recording cannot be added, the half-built body is dropped, and the caller gets null
    // instead of a body without audio.
    if (!body->addFile("file", QStringLiteral("audio.wav"), "audio/wav", wavPath))
        return nullptr;
    return body;
}

std::variant<QString, ServerSTTError>
speechToTextOutcome(const std::optional<QByteArray>& data,
                    const std::optional<platform::HttpResponse>& response,
                    const std::optional<platform::HttpError>& error) {
    using Error = ServerSTTError;
    if (error) {
        qCWarning(lcCapture).noquote().nospace()
            << "[TextCapture] STT network error: " << error->description;
        return Error{Error::networkError{}};
    }
    // With no response the status is -1, so the error reads "HTTP -1".
    const int status = response ? response->statusCode : -1;
    if (status != 200) {
        qCWarning(lcCapture).noquote().nospace() << "[TextCapture] STT HTTP error: " << status;
        return Error{Error::serverError{QStringLiteral("HTTP %1").arg(status)}};
    }
    // Missing data gives an empty document, which is reported as an invalid response.
    const QJsonDocument document =
        data ? QJsonDocument::fromJson(*data) : QJsonDocument();
    if (!document.isObject()) {
        qCWarning(lcCapture).noquote().nospace() << "[TextCapture] STT invalid JSON response";
        return Error{Error::serverError{QStringLiteral("Invalid response")}};
    }
    const QJsonObject object = document.object();
    // A string "err" takes precedence even when a "result" is present; a non-string "err" is
    // ignored.
    if (const QJsonValue err = object.value(QStringLiteral("err")); err.isString()) {
        qCWarning(lcCapture).noquote().nospace()
            << "[TextCapture] STT server error: " << err.toString();
        return Error{Error::serverError{err.toString()}};
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isString() && !result.toString().isEmpty()) {
        // The recognised words are the user's: only their length is logged.
        qCDebug(lcCapture).noquote().nospace()
            << "[TextCapture] STT result: " << result.toString().size() << " characters";
        return result.toString();
    }
    qCDebug(lcCapture).noquote().nospace() << "[TextCapture] STT empty result";
    // Reached by a missing, non-string or empty "result".
    return Error{Error::emptyResult{}};
}
