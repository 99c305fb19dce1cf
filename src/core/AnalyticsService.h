#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace platform {
class AnalyticsClient;
}
class AppConfig;

// The one door through which the application reports usage.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void start() = 0;
    virtual void identify(const QString& distinctId) = 0;
    virtual void identifyAccount(const QString& distinctId) = 0;
    virtual void reset() = 0;
    virtual void capture(const QString& event, const QVariantMap& properties = {}) = 0;
};

namespace AnalyticsConstants {
inline const QString source = QStringLiteral("MacOS Translator Site");
inline const QString product = QStringLiteral("Desktop Translator");
inline const QString platform = QStringLiteral("MacOS");
} // namespace AnalyticsConstants

// The six properties added to every event; an event's own property of the
// same name wins.
QVariantMap analyticsSuperProperties();

namespace ProductAnalyticsFactory {
// The bridge over `client`, set up with the deployment's project key and
// host from `config`.
std::shared_ptr<AnalyticsService> make(std::shared_ptr<platform::AnalyticsClient> client,
                                       std::shared_ptr<AppConfig> config);
// The bridge over the HTTP client, set up from `config`.
std::shared_ptr<AnalyticsService> make(std::shared_ptr<AppConfig> config);
} // namespace ProductAnalyticsFactory

// Does nothing at all; for code paths that must not report.
class AnalyticsServiceStub final : public AnalyticsService {
public:
    void start() override {}
    void identify(const QString&) override {}
    void identifyAccount(const QString&) override {}
    void reset() override {}
    void capture(const QString&, const QVariantMap&) override {}
};
