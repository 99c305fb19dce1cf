/*
 * Decorates an APICacheService so a test can see how often a job waited on another job's in-flight
 * work for the same key. Every method forwards to the wrapped cache with its arguments unchanged,
 * and none alters the results. Only `waitForInFlight` also counts, before forwarding. The wrapper
 * holds a shared reference, so the inner cache lives at least as long as the wrapper.
 */
#pragma once

#include "services/apicache/APICacheService.h"

#include <memory>

// A cache that passes every call to `inner`, counting the jobs that wait on
// another job's fetch or upload of the same key.
class CountingCache final : public APICacheService {
public:
    explicit CountingCache(std::shared_ptr<APICacheService> inner) : m_inner(std::move(inner)) {}
    // Public so tests can read or reset it. It counts calls, not completed waits.
    int waits = 0;

    void getOrFetch(const APICacheKey& key, Fetch fetch, DataCompletion completion) override {
        m_inner->getOrFetch(key, std::move(fetch), std::move(completion));
    }
    void cachedData(const APICacheKey& key,
                    std::function<void(std::optional<QByteArray>)> completion) override {
        m_inner->cachedData(key, std::move(completion));
    }
    void beginInFlight(const APICacheKey& key,
                       std::function<void(InFlightClaim)> completion) override {
        m_inner->beginInFlight(key, std::move(completion));
    }
    void waitForInFlight(const APICacheKey& key, DataCompletion completion) override {
        // The count rises before forwarding, so it is already visible when the inner cache
        // completes synchronously.
        ++waits;
        m_inner->waitForInFlight(key, std::move(completion));
    }
    void store(const APICacheKey& key, QByteArray data, std::function<void()> completion) override {
        m_inner->store(key, std::move(data), std::move(completion));
    }
    void failInFlight(const APICacheKey& key, std::function<void()> completion) override {
        m_inner->failInFlight(key, std::move(completion));
    }
    void persist(std::function<void()> completion) override { m_inner->persist(std::move(completion)); }
    void persistAndWait() override { m_inner->persistAndWait(); }

private:
    std::shared_ptr<APICacheService> m_inner;
};
