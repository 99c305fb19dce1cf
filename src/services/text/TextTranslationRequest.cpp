/*
 * Sends text to the backend's translate endpoint, line by line, through the API cache. translate()
 * splits the text on newlines and keys the cache on the pair, the lines and the platform. It hands
 * the cache a fetch that posts the JSON body and passes back the raw reply bytes only when they
 * parse into a non-empty translation. Every other outcome travels through the cache as an
 * exception_ptr (Failure, or EmptyTranslation for a readable but empty reply), and outcomeOf turns
 * it back into a Result.
 */
#include "services/text/TextTranslationRequest.h"

#include "services/connectivity/TransportErrorText.h"
#include "core/AppConfig.h"
#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "services/apicache/APICacheService.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <exception>

namespace TextTranslationRequest {
namespace {

// The backend platform name goes into both the request body and the cache key, so replies are kept
// apart per platform.
const QString platformName = QString::fromLatin1(platform::kBackendPlatform);
// Request time-out in milliseconds: two minutes.
constexpr int timeoutMs = 120000;

// Carries a TranslationError through the cache's exception_ptr.
struct Failure : std::exception {
    explicit Failure(TranslationError e) : error(std::move(e)) {}
    const char* what() const noexcept override { return "text translation failed"; }
    TranslationError error;
};

// Carries a readable reply with an empty translation past the cache: it is
// answered as it is, but never stored, so the next request asks again.
struct EmptyTranslation : std::exception {
    explicit EmptyTranslation(QByteArray b) : bytes(std::move(b)) {}
    const char* what() const noexcept override { return "empty translation"; }
    QByteArray bytes;
};

// A Failure yields its own error; any other standard exception keeps its what() text, and a
// non-standard one gets a fixed message; both have kind other and code 0.
TranslationError errorFrom(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const Failure& failure) {
        return failure.error;
    } catch (const std::exception& other) {
        return {TranslationError::Kind::other, 0, QString::fromUtf8(other.what())};
    } catch (...) {
        return {TranslationError::Kind::other, 0, QStringLiteral("The translation failed.")};
    }
}

// A failure of the fetch, or the empty translation it did not store.
Result outcomeOf(const std::exception_ptr& exception) {
    // An EmptyTranslation is parsed back into its Reply with the empty translation; everything
    // else becomes an error.
    try {
        std::rethrow_exception(exception);
    } catch (const EmptyTranslation& empty) {
        return parse(empty.bytes);
    } catch (...) {
        return errorFrom(exception);
    }
}

} // namespace

// Empty parts are kept so blank lines survive: "a\n\nb" gives three lines, and an empty text gives
// one empty line.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

// The key holds every line, so any change to the text, the pair or the platform is a different
// entry.
APICacheKey cacheKey(const QString& from, const QString& to, const QStringList& lines) {
    return APICacheKey{APICacheKey::textTranslate{from, to, lines, platformName}};
}

// enableTransliteration is always sent as false.
QByteArray body(const QString& from, const QString& to, const QStringList& lines) {
    const QJsonObject object{
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to},
        {QStringLiteral("data"), QJsonArray::fromStringList(lines)},
        {QStringLiteral("enableTransliteration"), false},
        {QStringLiteral("platform"), platformName},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result parse(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Malformed JSON is unreadableReply with the parser's message; well-formed JSON of the wrong
    // shape is invalidResponse.
    if (parseError.error != QJsonParseError::NoError)
        return TranslationError{
            TranslationError::Kind::unreadableReply, 0,
            QStringLiteral("The reply could not be read: %1").arg(parseError.errorString())};
    if (!document.isObject())
        return TranslationError::invalidResponse();
    const QJsonObject object = document.object();
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (!result.isArray())
        return TranslationError::invalidResponse();
    QStringList translated;
    // A single non-string entry fails the whole reply.
    for (const QJsonValue& line : result.toArray()) {
        if (!line.isString())
            return TranslationError::invalidResponse();
        translated << line.toString();
    }

    // Lines are joined back with newlines: ["a","","b"] gives "a\n\nb", and an empty array gives
    // an empty translation.
    Reply reply{translated.join(QLatin1Char('\n')), std::nullopt};
    const QJsonValue from = object.value(QStringLiteral("from"));
    // "from" may be a string or an array whose first element is a string; any other shape leaves
    // no detected source.
    if (from.isString())
        reply.detectedSource = from.toString();
    else if (from.isArray() && !from.toArray().isEmpty() && from.toArray().first().isString())
        reply.detectedSource = from.toArray().first().toString();
    // An empty code names no language.
    if (reply.detectedSource && reply.detectedSource->isEmpty())
        reply.detectedSource.reset();
    return reply;
}

void translate(APICacheService& cache, const AppConfig& config, const QString& text,
               const QString& from, const QString& to, Completion completion) {
    const QStringList textLines = lines(text);
    // The base URL and "translate" are joined directly, with no separator added between them.
    const QUrl url(config.apiBaseURL() + QStringLiteral("translate"));
    const QByteArray authorization = config.authorizationHeader().toUtf8();

    // The fetch captures everything by value, so it does not depend on config or text after
    // translate returns.
    auto fetch = [url, authorization, from, to, textLines](FetchCompletion done) {
        // An invalid address is reported through the cache as a Failure of kind other, without any
        // request being made.
        if (!url.isValid()) {
            done(std::make_exception_ptr(Failure({TranslationError::Kind::other, 0,
                                                  QStringLiteral("Invalid translation address")})));
            return;
        }
        platform::HttpRequest request;
        request.url = url;
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", authorization}};
        request.body = body(from, to, textLines);
        request.timeoutMs = timeoutMs;
        monitoredData(std::move(request), [done](std::optional<QByteArray> data,
                                                 std::optional<platform::HttpResponse> response,
                                                 std::optional<platform::HttpError> error) {
            if (error) {
                done(std::make_exception_ptr(
                    Failure({TranslationError::Kind::transport, error->code, transportErrorText(*error)})));
                return;
            }
            // A missing response counts as status 0, which falls outside 200–299 and fails as
            // httpStatus 0.
            const int status = response ? response->statusCode : 0;
            if (status < 200 || status > 299) {
                // A server fault must not fail this text for a day: nothing
                // but a good reply is stored.
                done(std::make_exception_ptr(Failure({TranslationError::Kind::httpStatus, status,
                                                      QStringLiteral("HTTP %1").arg(status)})));
                return;
            }
            const QByteArray bytes = data.value_or(QByteArray());
            const Result parsed = parse(bytes);
            if (const auto* failed = std::get_if<TranslationError>(&parsed)) {
                done(std::make_exception_ptr(Failure(*failed)));
                return;
            }
            // A readable but empty translation leaves as an exception so the cache does not keep
            // it, yet outcomeOf still answers with it.
            if (std::get<Reply>(parsed).translation.isEmpty()) {
                done(std::make_exception_ptr(EmptyTranslation(bytes)));
                return;
            }
            // The raw bytes, not the parsed Reply, go to the cache, so the completion below parses
            // them again.
            done(bytes);
        });
    };

    cache.getOrFetch(cacheKey(from, to, textLines), std::move(fetch),
                     [completion = std::move(completion)](CacheResult result) {
                         // Cached and fresh bytes alike are parsed here into a Reply or an error.
                         if (const auto* bytes = std::get_if<QByteArray>(&result))
                             completion(parse(*bytes));
                         else
                             completion(outcomeOf(std::get<std::exception_ptr>(result)));
                     });
}

} // namespace TextTranslationRequest
