#pragma once

#include "services/gatewright/RemoteConfig.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class HttpClient;
}
class AppConfig;

// The remote configuration: fetched at start and every 30 s; keeps the last
// record that arrived whole.
class GatewrightService {
public:
    virtual ~GatewrightService() = default;
    // The newest good record; nothing before the first successful fetch.
    virtual std::optional<RemoteConfig> config() const = 0;
    // Fetches now, then every 30 s for the life of the process.
    virtual void start() = 0;
    // One fetch; the completion (main thread) tells whether a new record
    // was stored. A newer fetch cancels an older one still running.
    virtual void fetch(std::function<void(bool stored)> completion = {}) = 0;
};

namespace GatewrightFactory {
// Fetches from the backend of `config` every 30 s once started.
std::shared_ptr<GatewrightService> make(std::shared_ptr<AppConfig> config);
// With explicit collaborators and refresh interval (tests).
std::shared_ptr<GatewrightService> make(std::shared_ptr<AppConfig> config,
                                        platform::HttpClient& client, int refreshIntervalMs);
} // namespace GatewrightFactory
