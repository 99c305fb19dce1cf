#pragma once

#include "core/AnalyticsService.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace testsupport {

// An analytics service that sends nothing and keeps every captured event
// with its properties, oldest first.
class RecordingAnalytics final : public AnalyticsService {
public:
    QList<QPair<QString, QVariantMap>> events;

    void start() override {}
    void identify(const QString&) override {}
    void identifyAccount(const QString&) override {}
    void reset() override {}
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append({event, properties});
    }
};

} // namespace testsupport
