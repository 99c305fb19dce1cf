#pragma once

#include "services/capture/TextCaptureService.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace platform {
struct HttpError;
struct HttpResponse;
class MultipartBody;
} // namespace platform

// The speech-to-text request's multipart body: the platform and language
// fields, then the recording as "audio.wav", read from its file as the body
// is sent. Null when the recording cannot be opened.
std::shared_ptr<platform::MultipartBody> speechToTextBody(const QByteArray& boundary,
                                                          const QString& languageCode,
                                                          const QString& wavPath);

// What a speech-to-text reply means for the caller: the recognised text or
// the error, first match wins (transport error, status, unreadable body,
// the backend's "err", a non-empty "result", nothing recognised).
std::variant<QString, ServerSTTError>
speechToTextOutcome(const std::optional<QByteArray>& data,
                    const std::optional<platform::HttpResponse>& response,
                    const std::optional<platform::HttpError>& error);
