#pragma once

#include "platform/AnalyticsClient.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;
class QTimer;

namespace platform {

// Batches captured events in memory and posts them as JSON to
// "<host>/batch/": every flush interval (30 s), as soon as 20 events wait,
// or on flush(). Without a project key or a valid http(s) host it keeps and
// sends nothing. A failed post keeps its events for the next flush; at most
// 500 events wait, the oldest are dropped first. Lives on the main thread.
class HttpAnalyticsClient : public QObject, public AnalyticsClient {
    Q_OBJECT
public:
    static constexpr int kDefaultFlushIntervalMs = 30'000;
    static constexpr int kFlushThreshold = 20;
    static constexpr int kMaxWaitingEvents = 500;

    explicit HttpAnalyticsClient(QObject* parent = nullptr);
    ~HttpAnalyticsClient() override;

    void setup(const Configuration& configuration) override;
    void identify(const QString& distinctId) override;
    void reset() override;
    void capture(const QString& event, const QVariantMap& properties) override;

    // Posts the waiting events now (unless a post is already under way).
    void flush();
    void setFlushInterval(int milliseconds);

    bool isEnabled() const { return m_batchUrl.isValid(); }
    Configuration configuration() const { return m_configuration; }
    QString distinctId() const { return m_distinctId; }
    // Events not yet sent, apart from a post under way.
    int waitingEventCount() const { return static_cast<int>(m_waiting.size()); }
    bool isPosting() const { return !m_inFlight.isNull(); }

private:
    void finishPost(QNetworkReply* reply, const QJsonArray& sent);
    void keepAtMostMaximum();

    Configuration m_configuration;
    QUrl m_batchUrl; // invalid when disabled
    QString m_distinctId;
    QJsonArray m_waiting;
    QTimer* m_timer = nullptr;
    QPointer<QNetworkReply> m_inFlight;
};

} // namespace platform
