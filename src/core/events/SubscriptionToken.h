#pragma once

#include <QHash>
#include <QUuid>

// The identifier of one event subscription. Every subscribe operation hands
// one out; unsubscribing with it removes exactly that subscription.
struct SubscriptionToken {
    QUuid id = QUuid::createUuid();

    friend bool operator==(const SubscriptionToken& a, const SubscriptionToken& b) {
        return a.id == b.id;
    }
};

inline size_t qHash(const SubscriptionToken& token, size_t seed = 0) {
    return qHash(token.id, seed);
}
