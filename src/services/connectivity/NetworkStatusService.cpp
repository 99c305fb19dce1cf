/*
 * Keeps two flags, whether the last network path was satisfied and whether a lost alert is active,
 * and tells subscribers only when the alert flips, so lost and restored events alternate. The path
 * monitor's callback can only clear the alert. The request wrappers classify each exchange's
 * outcome and post a lost or restored report to the main loop. The wrappers find their monitor
 * through a process-wide source function, and a monitor passed in directly takes precedence. The
 * factory puts the service in a shared_ptr before starting monitoring, because the callbacks hold
 * weak references.
 */
#include "services/connectivity/NetworkStatusService.h"

#include "platform/SerialQueue.h"
#include "core/events/SubscriberList.h"

namespace {

class NetworkStatusServiceImpl final
    : public NetworkStatusService,
      public std::enable_shared_from_this<NetworkStatusServiceImpl> {
public:
    explicit NetworkStatusServiceImpl(std::unique_ptr<platform::NetworkPathMonitor> monitor)
        : m_monitor(std::move(monitor)) {}

    // Separate from the constructor: the handler needs a weak reference, which
    // exists only once the service is owned by a shared_ptr.
    void startMonitoring() {
        if (!m_monitor)
            return;
        // The callback holds only a weak reference, so a path update that arrives after the
        // service is gone finds nothing to lock and does nothing.
        m_monitor->start([weak = weak_from_this()](bool satisfied) {
            if (const auto self = weak.lock())
                self->pathUpdated(satisfied);
        });
    }

    bool isNetworkAvailable() const override { return m_isNetworkAvailable; }

    void reportNetworkLost() override {
        // The report is posted instead of run in place because callers may be on any thread, so
        // the alert state changes on the main loop.
        platform::runOnMain([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->raiseAlert();
        });
    }

    void reportNetworkRestored() override {
        platform::runOnMain([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->clearAlert();
        });
    }

    SubscriptionToken subscribe(Handler handler) override {
        return m_subscribers.subscribe(std::move(handler));
    }

    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }

private:
    // A satisfied path ends an alert; an unsatisfied one only records that
    // the network is gone, since the requests' outcome raises the alert.
    void pathUpdated(bool satisfied) {
        m_isNetworkAvailable = satisfied;
        if (satisfied)
            clearAlert();
    }

    // Repeated lost reports from many failing requests notify subscribers once, until clearAlert
    // resets the flag.
    void raiseAlert() {
        if (m_hasActiveAlert)
            return;
        m_hasActiveAlert = true;
        m_subscribers.notify(NetworkStatusEvent::networkLost);
    }

    void clearAlert() {
        if (!m_hasActiveAlert)
            return;
        m_hasActiveAlert = false;
        m_subscribers.notify(NetworkStatusEvent::networkRestored);
    }

    bool m_isNetworkAvailable = true;
    bool m_hasActiveAlert = false;
    SubscriberList<NetworkStatusEvent> m_subscribers;
    std::unique_ptr<platform::NetworkPathMonitor> m_monitor;
};

using MonitorSource = std::function<std::shared_ptr<NetworkStatusService>()>;

// A function-local static, so the source exists before any wrapper reads it, whatever the static
// initialisation order; it starts empty.
MonitorSource& monitorSource() {
    static MonitorSource source;
    return source;
}

// Tells the given monitor, or else the wrappers' one, what one exchange says
// about the connection.
void reportOutcome(const std::optional<platform::HttpError>& error,
                   std::shared_ptr<NetworkStatusService> monitor) {
    // Example: monitoredData passes no monitor, so the registered source is asked; if the source
    // is empty or returns null, the outcome is dropped.
    if (!monitor) {
        const MonitorSource& source = monitorSource();
        monitor = source ? source() : nullptr;
    }
    if (!monitor)
        return;
    // No error, whatever the HTTP status, counts as restored; an error that is not a connection
    // loss, such as a timeout or a bad URL, reports nothing.
    if (!error)
        monitor->reportNetworkRestored();
    else if (isConnectionLossError(*error))
        monitor->reportNetworkLost();
}

} // namespace

namespace NetworkStatusFactory {
std::shared_ptr<NetworkStatusService> make() {
    return make(platform::NetworkPathMonitor::makeSystemMonitor());
}

std::shared_ptr<NetworkStatusService> make(std::unique_ptr<platform::NetworkPathMonitor> monitor) {
    auto service = std::make_shared<NetworkStatusServiceImpl>(std::move(monitor));
    // This call must come after make_shared: weak_from_this is empty inside the constructor, so
    // starting there would give the callback a reference that never locks.
    service->startMonitoring();
    return service;
}
} // namespace NetworkStatusFactory

bool isConnectionLossError(const platform::HttpError& error) {
    switch (error.code) {
    case platform::HttpError::notConnectedToInternet:
    case platform::HttpError::networkConnectionLost:
    case platform::HttpError::cannotFindHost:
    case platform::HttpError::cannotConnectToHost:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<platform::HttpTask>
monitoredDataTask(platform::HttpClient& client, platform::HttpRequest request,
                  platform::HttpCompletion completion,
                  std::shared_ptr<NetworkStatusService> monitor) {
    return client.dataTask(
        std::move(request),
        [completion = std::move(completion), monitor = std::move(monitor)](
            std::optional<QByteArray> data, std::optional<platform::HttpResponse> response,
            std::optional<platform::HttpError> error) {
            // The outcome is reported first, then passed on unchanged; a null completion is
            // allowed.
            reportOutcome(error, monitor);
            if (completion)
                completion(std::move(data), std::move(response), std::move(error));
        });
}

std::shared_ptr<platform::HttpTask> monitoredData(platform::HttpRequest request,
                                                  platform::HttpCompletion completion) {
    auto task = monitoredDataTask(platform::HttpClient::shared(), std::move(request),
                                  std::move(completion));
    // monitoredDataTask returns the task unstarted; this wrapper resumes it at once and still
    // returns it so the caller can keep hold of it.
    task->resume();
    return task;
}

void setMonitorForRequestWrappers(std::function<std::shared_ptr<NetworkStatusService>()> source) {
    monitorSource() = std::move(source);
}
