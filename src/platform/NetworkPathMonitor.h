#pragma once

#include <functional>
#include <memory>

namespace platform {

// Watches whether the machine has a usable network path. Delivers the
// first path shortly after start() and one on every change, on the main
// thread. Where the system offers no reachability information, the path
// always counts as satisfied and the outcome of requests decides.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;
    virtual ~NetworkPathMonitor() = default;
    virtual void start(Handler handler) = 0;

    // The system's monitor (QNetworkInformation reachability).
    static std::unique_ptr<NetworkPathMonitor> makeSystemMonitor();
};

} // namespace platform
