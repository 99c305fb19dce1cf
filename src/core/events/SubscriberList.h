#pragma once

#include "core/events/SubscriptionToken.h"

#include <QUuid>
#include <algorithm>
#include <functional>
#include <vector>

// The subscriber list behind every service's events: entries in the order
// of subscription; notify calls each handler synchronously over a snapshot,
// so handlers may subscribe, unsubscribe or write settings while it runs.
template <typename Event> class SubscriberList {
public:
    using Handler = std::function<void(const Event&)>;

    SubscriptionToken subscribe(Handler handler) {
        SubscriptionToken token;
        m_entries.push_back({token.id, std::move(handler)});
        return token;
    }

    void unsubscribe(const SubscriptionToken& token) {
        std::erase_if(m_entries, [&](const Entry& e) { return e.id == token.id; });
    }

    void notify(const Event& event) const {
        const auto snapshot = m_entries;
        for (const auto& entry : snapshot)
            entry.handler(event);
    }

    bool isEmpty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QUuid id;
        Handler handler;
    };
    std::vector<Entry> m_entries;
};
