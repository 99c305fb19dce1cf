#pragma once

#include "services/apicache/APICacheKey.h"
#include "services/text/TextTranslatorService.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

class APICacheService;
class AppConfig;

// The online path of the text service: the backend's "translate" request,
// answered through the API cache.
namespace TextTranslationRequest {

// What the backend gave back: the lines joined with "\n", and the source
// language it detected (none when it named none, or an empty one).
struct Reply {
    QString translation;
    std::optional<QString> detectedSource;
};
using Result = std::variant<Reply, TranslationError>;
using Completion = std::function<void(Result)>;

// The text split at every "\n", empty pieces kept ("" gives one line).
QStringList lines(const QString& text);
// The cache key of one request: from, to, the lines and "macOS".
APICacheKey cacheKey(const QString& from, const QString& to, const QStringList& lines);
// The JSON body: exactly "from", "to", "data", "enableTransliteration"
// (false) and "platform" ("macOS").
QByteArray body(const QString& from, const QString& to, const QStringList& lines);
// Reads a reply body: "result" must be a list of strings; "from" is a
// string or a list whose first string is taken.
Result parse(const QByteArray& bytes);

// Translates `text` from `from` ("" asks the backend to detect) to `to`.
// A stored reply answers without a request; otherwise one POST goes to the
// configuration's API base + "translate". Only a 2xx reply that parses is
// stored; any other status fails as "HTTP <status>". Completes once on the
// main thread, after this call returned.
void translate(APICacheService& cache, const AppConfig& config, const QString& text,
               const QString& from, const QString& to, Completion completion);

} // namespace TextTranslationRequest
