#pragma once

#include "services/apicache/APICacheService.h"

#include <QByteArray>
#include <functional>
#include <memory>

// How a job that may share its result with other jobs (the same file, the
// same languages) goes through the cache: a stored result; else the key's
// claim when nobody produces it yet, and the job produces it itself; else a
// wait for whoever does. When that one gives up, the lookup starts over and
// the job may claim the key itself. The cache answers a wait without an
// owner at once, so the wait never hangs.
struct APICacheLookup {
    // Asked before each step: true when the job has ended (cancelled, or
    // its service gone). The lookup then stops; a claim it was just given
    // goes back to the cache at once.
    std::function<bool()> hasEnded;
    // The stored result, or the one the key's owner produced.
    std::function<void(const QByteArray& data)> onCached;
    // Nobody else produces the key: the job owns it and ends with store()
    // or failInFlight().
    std::function<void(InFlightClaim claim)> onClaimed;
};

// Runs the lookup of `key` in `cache` (not null), on the main thread.
void lookUpOrClaim(std::shared_ptr<APICacheService> cache, const APICacheKey& key,
                   APICacheLookup lookup);
