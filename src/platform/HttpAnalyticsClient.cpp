/*
 * Queues captured events as JSON objects in m_waiting and posts them in batches to a URL derived
 * from the configuration. The timer, the capture threshold and direct calls all go through
 * flush(). At most one post is in flight: flush() moves the whole queue into it. finishPost() then
 * either flushes again when enough new events piled up or puts a failed batch back at the front.
 * An invalid batch URL disables capturing and posting and empties the queue.
 */
#include "platform/HttpAnalyticsClient.h"

#include "platform/HttpClient.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

namespace platform {
namespace {

constexpr int kPostTimeoutMs = 30'000;

QString newAnonymousId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// "<host>/batch/" for a usable configuration, otherwise an invalid URL.
QUrl batchUrlFor(const AnalyticsClient::Configuration& configuration) {
    if (configuration.projectKey.trimmed().isEmpty())
        return {};
    QUrl url(configuration.host.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    // Trailing slashes are cut before the suffix is added, so a path "/ingest//" becomes
    // "/ingest/batch/" and an empty path becomes "/batch/". Any query and fragment are dropped.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/batch/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

HttpAnalyticsClient::HttpAnalyticsClient(QObject* parent)
    : QObject(parent), m_distinctId(newAnonymousId()), m_timer(new QTimer(this)) {
    m_timer->setInterval(kDefaultFlushIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &HttpAnalyticsClient::flush);
}

HttpAnalyticsClient::~HttpAnalyticsClient() = default;

void HttpAnalyticsClient::setup(const Configuration& configuration) {
    m_configuration = configuration;
    m_batchUrl = batchUrlFor(configuration);
    // Disabling also drops the events already waiting.
    if (!isEnabled()) {
        m_waiting = QJsonArray();
        m_timer->stop();
        return;
    }
    m_timer->start();
}

void HttpAnalyticsClient::identify(const QString& distinctId) {
    // A blank id is ignored, and the current one is kept.
    if (distinctId.trimmed().isEmpty())
        return;
    m_distinctId = distinctId;
}

void HttpAnalyticsClient::reset() {
    m_distinctId = newAnonymousId();
}

void HttpAnalyticsClient::capture(const QString& event, const QVariantMap& properties) {
    if (!isEnabled() || event.isEmpty())
        return;
    m_waiting.append(QJsonObject{
        {QStringLiteral("event"), event},
        {QStringLiteral("distinct_id"), m_distinctId},
        {QStringLiteral("properties"), QJsonObject::fromVariantMap(properties)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    });
    keepAtMostMaximum();
    // The cap is applied before the threshold check, so the queue never holds more than 500
    // events, even between posts.
    if (m_waiting.size() >= kFlushThreshold)
        flush();
}

void HttpAnalyticsClient::flush() {
    if (!isEnabled() || m_waiting.isEmpty() || m_inFlight)
        return;
    // The queue is emptied before posting, so events captured while this post runs collect afresh
    // and do not join this batch.
    const QJsonArray batch = m_waiting;
    m_waiting = QJsonArray();

    const QJsonObject body{{QStringLiteral("api_key"), m_configuration.projectKey},
                           {QStringLiteral("batch"), batch}};
    QNetworkRequest request(m_batchUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kPostTimeoutMs);
    // The batch carries the project key: it is never sent on to another
    // origin (such a redirect fails the post, and the events wait).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = HttpClient::shared().manager()->post(
        request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A post still under way ends with the client.
    reply->setParent(this);
    m_inFlight = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, batch] { finishPost(reply, batch); });
}

void HttpAnalyticsClient::setFlushInterval(int milliseconds) {
    m_timer->setInterval(milliseconds);
}

void HttpAnalyticsClient::finishPost(QNetworkReply* reply, const QJsonArray& sent) {
    reply->deleteLater();
    m_inFlight = nullptr;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status / 100 == 2) {
        // Events that reached the threshold during the post are sent at once rather than on the
        // next timer tick.
        if (m_waiting.size() >= kFlushThreshold)
            flush();
        return;
    }

    qCDebug(lcAnalytics, "Posting %d analytics events failed (HTTP %d, %s); kept for later",
            static_cast<int>(sent.size()), status, qPrintable(reply->errorString()));
    // If the client was disabled while posting, the failed batch is dropped.
    if (!isEnabled())
        return;
    // The failed events are older than anything captured since: they go first.
    QJsonArray waiting = sent;
    for (const QJsonValue& event : std::as_const(m_waiting))
        waiting.append(event);
    m_waiting = waiting;
    // For example, 480 failed events plus 30 captured since make 510, so the 10 oldest are
    // dropped, all of them from the failed batch.
    keepAtMostMaximum();
}

void HttpAnalyticsClient::keepAtMostMaximum() {
    while (m_waiting.size() > kMaxWaitingEvents)
        m_waiting.removeFirst();
}

} // namespace platform
