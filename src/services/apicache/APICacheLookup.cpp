/*
 * Chains three asynchronous cache calls for one key: a stored result, then a claim, then a wait
 * for the current owner. When that owner gives up, the whole chain starts again from the
 * stored-result check. Every step first asks hasEnded, so an ended job stops at whichever step it
 * has reached.
 */
#include "services/apicache/APICacheLookup.h"

#include <variant>

void lookUpOrClaim(std::shared_ptr<APICacheService> cache, const APICacheKey& key,
                   APICacheLookup lookup) {
    // The three nested callbacks share this one copy of the job's callbacks instead of each
    // copying the std::function members.
    const auto steps = std::make_shared<const APICacheLookup>(std::move(lookup));
    cache->cachedData(key, [cache, key, steps](std::optional<QByteArray> data) {
        if (steps->hasEnded())
            return;
        if (data) {
            steps->onCached(*data);
            return;
        }
        cache->beginInFlight(key, [cache, key, steps](InFlightClaim claim) {
            if (steps->hasEnded()) {
                // A claim granted after the job ended is failed at once, so waiters already queued
                // on the key get a cancellation instead of waiting for a result nobody will store.
                if (claim)
                    cache->failInFlight(key);
                return;
            }
            if (claim) {
                steps->onClaimed(std::move(claim));
                return;
            }
            // The key already has an owner: wait for its result.
            cache->waitForInFlight(key, [cache, key, steps](CacheResult result) {
                if (steps->hasEnded())
                    return;
                // Anything other than bytes means the owner failed or dropped its claim. The
                // lookup restarts with a copy of the callbacks, so this job may now claim the key
                // itself.
                if (const auto* bytes = std::get_if<QByteArray>(&result))
                    steps->onCached(*bytes);
                else
                    lookUpOrClaim(cache, key, *steps);
            });
        });
    });
}
