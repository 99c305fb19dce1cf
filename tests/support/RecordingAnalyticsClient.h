#pragma once

#include "platform/AnalyticsClient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace testsupport {

// An analytics client that sends nothing and remembers every call, so tests
// can check which events the application captures.
class RecordingAnalyticsClient : public platform::AnalyticsClient {
public:
    struct Capture {
        QString event;
        QVariantMap properties;
    };

    void setup(const Configuration& configuration) override;
    void identify(const QString& distinctId) override;
    void reset() override;
    void capture(const QString& event, const QVariantMap& properties) override;

    // Every setup call, oldest first, and the latest one.
    QList<Configuration> setups() const { return m_setups; }
    std::optional<Configuration> configuration() const;
    QStringList identifiedIds() const { return m_identified; }
    int resetCount() const { return m_resets; }
    QList<Capture> captures() const { return m_captures; }
    // The captured event names in order.
    QStringList capturedEvents() const;
    // The captures of one event name.
    QList<Capture> captures(const QString& event) const;
    void clear();

private:
    QList<Configuration> m_setups;
    QStringList m_identified;
    int m_resets = 0;
    QList<Capture> m_captures;
};

} // namespace testsupport
