/*
 * Implements the web-page translation service. translate() cancels any running request, builds a
 * JSON body from the address and the kept pair, and posts it to the endpoint the dependencies
 * supply. parseReply() turns the reply bytes into a translated http or https address or an error.
 * m_currentTask holds the one running request; the reply callback compares it with its own task,
 * so a superseded, cancelled or orphaned request reports nothing.
 */
#include "services/site/SiteTranslatorServiceImpl.h"

#include "services/connectivity/TransportErrorText.h"
#include "core/AppConfig.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Request time-out in milliseconds: 30 seconds.
constexpr int kTimeoutMs = 30000;

// Sends the item's full code when it has one, else its plain code.
QString siteWireCode(const LanguageItem& item) {
    return item.fullCode().value_or(item.code());
}

} // namespace

// Server and transport errors carry their own text; the other two kinds get fixed English text.
QString SiteTranslateError::description() const {
    return std::visit(
        [](const auto& error) -> QString {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, server>)
                return error.message;
            else if constexpr (std::is_same_v<T, invalidEndpoint>)
                return QStringLiteral("Invalid translation endpoint");
            else if constexpr (std::is_same_v<T, invalidResponse>)
                return QStringLiteral("Invalid server response");
            else
                return error.description;
        },
        value);
}

SiteTranslatorServiceImpl::SiteTranslatorServiceImpl(const LanguageItem& source,
                                                     const LanguageItem& target,
                                                     platform::UserDefaults* defaults,
                                                     SiteTranslatorFactory::Dependencies dependencies)
    : KeptPairService(LanguagePairKeys::siteTranslator(), source, target, defaults,
                      dependencies.languageStore),
      m_deps(std::move(dependencies)) {
    // Without an endpoint provider, an empty Endpoint is used, so every translate fails before
    // anything is sent.
    if (!m_deps.endpoint)
        m_deps.endpoint = [] { return SiteTranslatorFactory::Endpoint{}; };
}

SiteTranslatorServiceImpl::~SiteTranslatorServiceImpl() {
    // Stops a running request so that it does not outlive the service.
    cancel();
}

void SiteTranslatorServiceImpl::cancel() {
    // exchange clears m_currentTask before the task is cancelled, so the callback, whenever it
    // runs, no longer matches m_currentTask and stays silent.
    if (const auto task = std::exchange(m_currentTask, nullptr))
        task->cancel();
}

SiteTranslateResult SiteTranslatorServiceImpl::parseReply(const std::optional<QByteArray>& data) {
    // A missing or empty body is invalidResponse, not a server error.
    if (!data || data->isEmpty())
        return SiteTranslateError{SiteTranslateError::invalidResponse{}};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return SiteTranslateError{SiteTranslateError::invalidResponse{}};
    const QJsonObject object = document.object();
    // "err" is checked before "error", and the first string value wins; a non-string value under
    // either key is ignored.
    for (const char* key : {"err", "error"}) {
        const QJsonValue message = object.value(QLatin1String(key));
        if (message.isString())
            return SiteTranslateError{SiteTranslateError::server{message.toString()}};
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (!result.isString())
        return SiteTranslateError{SiteTranslateError::invalidResponse{}};
    // The address goes straight into a web view: only a web page will do,
    // never a local file or a script.
    const QUrl url(result.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return SiteTranslateError{SiteTranslateError::invalidResponse{}};
    return url;
}

void SiteTranslatorServiceImpl::translate(const QString& address, Completion completion) {
    // Any earlier request is cancelled first, so its completion never fires.
    cancel();
    const QJsonObject body{{QStringLiteral("url"), address},
                           {QStringLiteral("from"), siteWireCode(m_keeper.sourceLanguage())},
                           {QStringLiteral("to"), siteWireCode(m_keeper.targetLanguage())}};
    // The endpoint is read again for each request, so a changed configuration applies from the
    // next call.
    const SiteTranslatorFactory::Endpoint endpoint = m_deps.endpoint();
    const std::optional<QUrl> url = platform::requestURL(endpoint.url);
    if (!url) {
        // This completes synchronously, before translate returns, and m_currentTask stays null.
        completion(SiteTranslateError{SiteTranslateError::invalidEndpoint{}});
        return;
    }
    platform::HttpRequest request;
    request.url = *url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", endpoint.authorizationHeader.toUtf8()}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = kTimeoutMs;
    // The task lives in a shared box that the callback captures, because the callback has to exist
    // before monitoredDataTask returns the task it compares against.
    auto task = std::make_shared<std::shared_ptr<platform::HttpTask>>();
    const std::weak_ptr<SiteTranslatorServiceImpl> weakSelf = weak_from_this();
    *task = monitoredDataTask(
        platform::HttpClient::shared(), std::move(request),
        [weakSelf, completion = std::move(completion), task](
            std::optional<QByteArray> data, std::optional<platform::HttpResponse>,
            std::optional<platform::HttpError> error) {
            // A superseded or cancelled request, or one whose service has
            // gone, reports nothing.
            const auto self = weakSelf.lock();
            // Only the request still held in m_currentTask counts; the box's reference is then
            // dropped whatever the outcome.
            const bool current = self && self->m_currentTask == *task;
            task->reset();
            // A cancelled error stays silent even for the current request.
            if (!current || (error && error->code == platform::HttpError::cancelled))
                return;
            if (error) {
                completion(SiteTranslateError{
                    SiteTranslateError::transport{error->code, transportErrorText(*error)}});
                return;
            }
            const SiteTranslateResult result = parseReply(data);
            if (std::holds_alternative<QUrl>(result))
                self->m_currentTask.reset();
            completion(result);
        });
    // Stored before resume, so a callback that runs at any point afterwards finds itself current.
    m_currentTask = *task;
    m_currentTask->resume();
}

namespace SiteTranslatorFactory {
Endpoint endpointFrom(const AppConfig& config) {
    return {config.siteTranslationURL(), config.authorizationHeader()};
}

std::shared_ptr<SiteTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults,
                                            Dependencies dependencies) {
    // The object must be owned by a shared_ptr, because weak_from_this in translate depends on it.
    return std::make_shared<SiteTranslatorServiceImpl>(source, target, defaults,
                                                       std::move(dependencies));
}
} // namespace SiteTranslatorFactory
