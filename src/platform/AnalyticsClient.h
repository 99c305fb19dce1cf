#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace platform {

// The usage-analytics client: set up once with a project key and a host,
// identifies the user by a distinct id, forgets it on reset, and captures
// named events with properties.
class AnalyticsClient {
public:
    struct Configuration {
        QString projectKey;
        QString host;
        bool captureScreenViews = true;
        bool captureApplicationLifecycleEvents = true;
    };

    virtual ~AnalyticsClient() = default;
    virtual void setup(const Configuration& configuration) = 0;
    virtual void identify(const QString& distinctId) = 0;
    virtual void reset() = 0;
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
};

// Batches captured events and posts them as JSON to "<host>/batch/".
// Sends nothing when no project key or host is configured. Events wait in
// memory (at most a few hundred) until a flush succeeds.
class HttpAnalyticsClient;

} // namespace platform
