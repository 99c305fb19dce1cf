/*
 * Keeps the newest remote configuration. Each fetch POSTs the app key and device UUID to the
 * configured base URL plus "app/config", checks the JSON reply and, when it decodes, replaces the
 * stored RemoteConfig. start() fetches once and starts a repeating QTimer that fetches again every
 * refresh interval; fetch() sends one request and reports to a completion. Reply and timer
 * callbacks reach the service through a weak_ptr, which is why the factory creates it with
 * make_shared.
 */
#include "services/gatewright/GatewrightService.h"

#include "core/AppConfig.h"
#include "platform/HttpClient.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// Default refresh period, used by the one-argument factory.
constexpr int kRefreshIntervalMs = 30000;
constexpr int kConfigRequestTimeoutMs = 60000;

class GatewrightServiceImpl final : public GatewrightService,
                                    public std::enable_shared_from_this<GatewrightServiceImpl> {
public:
    GatewrightServiceImpl(std::shared_ptr<AppConfig> config, platform::HttpClient& client,
                          int refreshIntervalMs)
        : m_appConfig(std::move(config)), m_client(client), m_refreshIntervalMs(refreshIntervalMs) {
    }

    ~GatewrightServiceImpl() override {
        // A late reply finds no service (the reply handler holds it weakly).
        delete m_refreshTimer;
    }

    std::optional<RemoteConfig> config() const override { return m_remoteConfig; }

    void start() override {
        // An empty completion: this first fetch reports its outcome to no one.
        fetchConfig({});
        scheduleConfigRefresh();
    }

    void fetch(std::function<void(bool)> completion) override {
        fetchConfig(std::move(completion));
    }

private:
    // Builds and sends one request. A URL that cannot be parsed is logged and reported as false to
    // the completion, and nothing is sent.
    void fetchConfig(std::function<void(bool)> completion) {
        const QString address = m_appConfig->remoteConfigBaseURL() + QStringLiteral("app/config");
        const auto url = platform::requestURL(address);
        if (!url) {
            qCWarning(lcConfig).noquote().nospace() << "[Gatewright] invalid URL: " << address;
            if (completion)
                completion(false);
            return;
        }

        platform::HttpRequest request;
        request.url = *url;
        request.method = "POST";
        request.timeoutMs = kConfigRequestTimeoutMs;
        request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        QJsonObject body{{"appKey", m_appConfig->appKey()}, {"uuid", m_appConfig->deviceUUID()}};
        request.body = platform::writeJson(body);

        // Done only after the request is built, so a URL failure above leaves an earlier request
        // running.
        if (m_fetchTask)
            m_fetchTask->cancel();

        // weak_from_this needs the object to be owned by a shared_ptr. If the service is destroyed
        // before the reply arrives, lock() fails and the handler does nothing.
        std::weak_ptr<GatewrightServiceImpl> weak = weak_from_this();
        m_fetchTask = monitoredDataTask(
            m_client, std::move(request),
            [weak, completion = std::move(completion)](std::optional<QByteArray> data,
                                                       std::optional<platform::HttpResponse>,
                                                       std::optional<platform::HttpError> error) {
                if (auto self = weak.lock())
                    self->handleConfigResponse(data, error, completion);
            });
        m_fetchTask->resume();
    }

    void handleConfigResponse(const std::optional<QByteArray>& data,
                              const std::optional<platform::HttpError>& error,
                              const std::function<void(bool)>& completion) {
        // Every exit below goes through finish, so the completion, if set, is called once per
        // handled reply.
        auto finish = [&](bool stored) {
            if (completion)
                completion(stored);
        };
        if (error) {
            qCWarning(lcConfig).noquote().nospace()
                << "[Gatewright] fetch error: " << error->description;
            return finish(false);
        }
        // Only the reply's own "status" member decides; the HTTP status does not.
        const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
        // object() yields an empty object for a non-object document, so reading "status" is
        // harmless before isObject is checked below.
        const QJsonObject reply = document.object();
        const QJsonValue status = reply.value(QLatin1String("status"));
        // Accepted only when the reply is an object whose "status" is the number 200 and whose
        // "config" is an object; a status of "200" as a string is rejected.
        if (!document.isObject() || !status.isDouble() || status.toDouble() != 200 ||
            !reply.value(QLatin1String("config")).isObject()) {
            qCWarning(lcConfig).noquote().nospace() << "[Gatewright] invalid response";
            return finish(false);
        }
        QString reason;
        const auto record =
            RemoteConfig::decode(reply.value(QLatin1String("config")).toObject(), &reason);
        if (!record) {
            qCWarning(lcConfig).noquote().nospace()
                << "[Gatewright] config parse error: " << reason;
            return finish(false);
        }
        // A failed fetch keeps the previous record; only a fully decoded record replaces it.
        m_remoteConfig = *record;
        finish(true);
    }

    void scheduleConfigRefresh() {
        // Deleting any earlier timer first means that calling start() twice still leaves a single
        // refresh timer.
        delete m_refreshTimer;
        m_refreshTimer = new QTimer;
        m_refreshTimer->setInterval(m_refreshIntervalMs);
        std::weak_ptr<GatewrightServiceImpl> weak = weak_from_this();
        QObject::connect(m_refreshTimer, &QTimer::timeout, [weak] {
            if (auto self = weak.lock())
                self->fetchConfig({});
        });
        m_refreshTimer->start();
    }

    std::shared_ptr<AppConfig> m_appConfig;
    platform::HttpClient& m_client;
    const int m_refreshIntervalMs;

    std::optional<RemoteConfig> m_remoteConfig;
    std::shared_ptr<platform::HttpTask> m_fetchTask;
    QTimer* m_refreshTimer = nullptr;
};

} // namespace

namespace GatewrightFactory {

std::shared_ptr<GatewrightService> make(std::shared_ptr<AppConfig> config) {
    return make(std::move(config), platform::HttpClient::shared(), kRefreshIntervalMs);
}

std::shared_ptr<GatewrightService> make(std::shared_ptr<AppConfig> config,
                                        platform::HttpClient& client, int refreshIntervalMs) {
    // make_shared gives the shared ownership that weak_from_this inside the service relies on.
    return std::make_shared<GatewrightServiceImpl>(std::move(config), client, refreshIntervalMs);
}

} // namespace GatewrightFactory
