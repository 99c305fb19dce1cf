/*
 * Reports whether a usable network path exists, using QNetworkInformation reachability. start
 * reuses or loads a backend with reachability support and forwards each reachabilityChanged as
 * satisfied or not. It also queues one first delivery on the event loop. The connection and the
 * queued call are tied to a context object the monitor owns, so both end with it.
 */
#include "platform/NetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>

namespace platform {
namespace {

// Unknown means the backend cannot tell: the requests themselves decide.
bool isSatisfied(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Unknown:
        return true;
    case QNetworkInformation::Reachability::Disconnected:
    // Local and Site mean a network without wider access, so they count as unsatisfied.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return false;
    }
    // Only for a value outside those listed; it is treated like Unknown.
    return true;
}

QNetworkInformation* loadReachability() {
    if (QNetworkInformation* info = QNetworkInformation::instance();
        info && info->supports(QNetworkInformation::Feature::Reachability))
        return info;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return QNetworkInformation::instance();
    return nullptr;
}

// Reachability from Qt's network information backend; without one, a path
// that is always satisfied.
class SystemNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start(Handler handler) override {
        // Deliveries go through this context: destroying the monitor drops
        // whatever is still queued.
        m_context = std::make_unique<QObject>();
        // A second start replaces the context, which drops the earlier connection and any queued
        // delivery.
        m_handler = std::move(handler);
        QNetworkInformation* info = loadReachability();
        if (info) {
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context.get(),
                             [this](QNetworkInformation::Reachability reachability) {
                                 deliver(isSatisfied(reachability));
                             });
        }
        // Queued, so the first value arrives after start returns; if the backend has gone by then,
        // the QPointer makes it true.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, info = QPointer<QNetworkInformation>(info)] {
                deliver(info ? isSatisfied(info->reachability()) : true);
            },
            Qt::QueuedConnection);
    }

private:
    void deliver(bool satisfied) {
        if (m_handler)
            m_handler(satisfied);
    }

    std::unique_ptr<QObject> m_context;
    Handler m_handler;
};

} // namespace

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::makeSystemMonitor() {
    return std::make_unique<SystemNetworkPathMonitor>();
}

} // namespace platform
