#pragma once

#include "platform/HttpClient.h"
#include "platform/NetworkPathMonitor.h"
#include "core/events/SubscriptionToken.h"

#include <functional>
#include <memory>

enum class NetworkStatusEvent { networkLost, networkRestored };

// Whether the backend can be reached. The lost/restored events strictly
// alternate and begin with networkLost; they are fed by the outcome of the
// plain backend requests (through the wrappers below) and cleared by a
// satisfied network path.
class NetworkStatusService {
public:
    using Handler = std::function<void(NetworkStatusEvent)>;
    virtual ~NetworkStatusService() = default;

    // The last path delivered by the system was satisfied (true until the
    // first path arrives).
    virtual bool isNetworkAvailable() const = 0;
    // From any thread; takes effect on a later turn of the main loop.
    virtual void reportNetworkLost() = 0;
    virtual void reportNetworkRestored() = 0;
    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

namespace NetworkStatusFactory {
std::shared_ptr<NetworkStatusService> make();
std::shared_ptr<NetworkStatusService> make(std::unique_ptr<platform::NetworkPathMonitor> monitor);
} // namespace NetworkStatusFactory

// True for the codes that mean the connection is gone: not connected,
// connection lost, cannot find host, cannot connect to host.
bool isConnectionLossError(const platform::HttpError& error);

// The plain backend requests pass through these two wrappers, which report a
// lost connection (connection-loss codes) or a restored one (any reply, any
// status) to the process-wide monitor, then hand the outcome on unchanged.
//
// monitoredDataTask: the task for the request, not yet started. A given
// monitor takes the reports instead of the process-wide one.
std::shared_ptr<platform::HttpTask>
monitoredDataTask(platform::HttpClient& client, platform::HttpRequest request,
                  platform::HttpCompletion completion,
                  std::shared_ptr<NetworkStatusService> monitor = nullptr);
// monitoredData: starts the request at once; the completion has either the
// data and response, or the error.
std::shared_ptr<platform::HttpTask> monitoredData(platform::HttpRequest request,
                                                  platform::HttpCompletion completion);

// The monitor the wrappers report to: none until the service registry
// sets its own when it builds the services. A source answering null, or an
// empty one, skips the reports.
void setMonitorForRequestWrappers(std::function<std::shared_ptr<NetworkStatusService>()> source);
