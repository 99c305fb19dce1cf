#pragma once

#include "core/events/SubscriptionToken.h"

#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The subscriber list behind every service's events: entries in the order
// of subscription; notify calls each handler synchronously, so handlers may
// subscribe, unsubscribe or write settings while it runs. A removal takes
// effect at once: a handler removed during a notification is not called
// later in it, and one added during a notification first hears the next.
template <typename Event> class SubscriberList {
public:
    using Handler = std::function<void(const Event&)>;

    SubscriberList() = default;
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;

    // A notification still running when the list goes calls no one else.
    ~SubscriberList() {
        for (const auto& entry : m_entries)
            entry->removed = true;
    }

    SubscriptionToken subscribe(Handler handler) {
        SubscriptionToken token;
        m_entries.push_back(std::make_shared<Entry>(Entry{token.id, std::move(handler)}));
        return token;
    }

    void unsubscribe(const SubscriptionToken& token) {
        std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) {
            if (e->id != token.id)
                return false;
            e->removed = true;
            return true;
        });
    }

    // Reads nothing of the list once it has taken the snapshot: a handler
    // may even destroy the list's owner.
    void notify(const Event& event) const {
        const auto snapshot = m_entries;
        for (const auto& entry : snapshot)
            if (!entry->removed)
                entry->handler(event);
    }

    bool isEmpty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QUuid id;
        Handler handler;
        bool removed = false;
    };
    // Shared with running notifications, which keep a handler alive while
    // it runs even if it removes itself.
    std::vector<std::shared_ptr<Entry>> m_entries;
};
