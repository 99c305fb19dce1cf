#pragma once

#include "services/apicache/APICacheKey.h"

#include <QByteArray>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

// The failure a waiter receives when the producer of its result gave up
// (failInFlight, a dropped claim or fetch, or clearAll).
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Result bytes, or the error that stopped them.
using CacheResult = std::variant<QByteArray, std::exception_ptr>;

// Handed to a fetch: call it once with the result. When every copy is gone
// without a call, it reports a CancellationError, so nobody waits for ever.
class FetchCompletion {
public:
    explicit FetchCompletion(std::function<void(CacheResult)> handler);
    void operator()(CacheResult result) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Proof of owning the production of one key's result (see beginInFlight).
// When the owning claim and all its copies are gone before store() or
// failInFlight() was called for its key, the key is failed.
class InFlightClaim {
public:
    InFlightClaim() = default;
    bool isOwner() const { return m_state != nullptr; }
    explicit operator bool() const { return isOwner(); }

    struct State;
    explicit InFlightClaim(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// The backend result cache, in memory and in "api_cache.json". Used on the
// main thread; every completion runs on the main thread, after the call.
class APICacheService {
public:
    using Fetch = std::function<void(FetchCompletion)>;
    using DataCompletion = std::function<void(CacheResult)>;

    virtual ~APICacheService() = default;

    // A valid cached result, else joins a running fetch of the same key,
    // else runs `fetch` once and stores its bytes. Fails with the fetch's
    // error (every joined caller too).
    virtual void getOrFetch(const APICacheKey& key, Fetch fetch, DataCompletion completion) = 0;
    // A valid entry's bytes (the read counts as a use), or nothing; an
    // expired entry is dropped.
    virtual void cachedData(const APICacheKey& key,
                            std::function<void(std::optional<QByteArray>)> completion) = 0;
    // An owning claim when nobody produces the key yet, else an empty one.
    // The owner ends with store() or failInFlight().
    virtual void beginInFlight(const APICacheKey& key,
                               std::function<void(InFlightClaim)> completion) = 0;
    // Answers from a valid entry, joins the key's owner, or fails at once
    // with CancellationError when nobody produces the key.
    virtual void waitForInFlight(const APICacheKey& key, DataCompletion completion) = 0;
    virtual void store(const APICacheKey& key, QByteArray data,
                       std::function<void()> completion = {}) = 0;
    virtual void failInFlight(const APICacheKey& key, std::function<void()> completion = {}) = 0;
    virtual void persist(std::function<void()> completion = {}) = 0;
    // Writes the cache file; returns when it is written (or failed). Safe on
    // the main thread: the write never needs it.
    virtual void persistAndWait() = 0;
};

class APICacheStore;

namespace APICacheFactory {
// The cache in the application's folder, with a budget of 100 MiB.
std::shared_ptr<APICacheService> make();
// The cache over a store of the caller's (its own folder, budget or clock).
std::shared_ptr<APICacheService> make(std::shared_ptr<APICacheStore> store);
} // namespace APICacheFactory

namespace APICacheFileHasher {
// Lower-case hex SHA-256 of the file's contents, read in 1 MiB chunks;
// nothing (with the reason in `error`) when the file cannot be read.
std::optional<QString> sha256Hex(const QString& path, QString* error = nullptr);
} // namespace APICacheFileHasher
