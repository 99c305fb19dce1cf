#pragma once

#include "core/events/SubscriptionToken.h"

#include <functional>
#include <memory>
#include <utility>

// One event subscription, held by its subscriber: it ends when this object
// is reset, reassigned or destroyed, on the very source it was made on (if
// that source still lives). A subscriber whose handlers capture `this` keeps
// its subscriptions as members, so none outlives it. Main thread only.
class Subscription {
public:
    Subscription() = default;

    // Ends with source->unsubscribe(token).
    template <typename Source>
    Subscription(const std::shared_ptr<Source>& source, SubscriptionToken token)
        : Subscription(source, std::move(token),
                       [](Source& s, const SubscriptionToken& t) { s.unsubscribe(t); }) {}

    // Ends with end(*source, token), for sources whose removal is named
    // otherwise.
    template <typename Source, typename End>
    Subscription(const std::shared_ptr<Source>& source, SubscriptionToken token, End end)
        : m_end([weak = std::weak_ptr<Source>(source), token = std::move(token),
                 end = std::move(end)] {
              if (const auto s = weak.lock())
                  end(*s, token);
          }) {}

    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : m_end(std::exchange(other.m_end, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_end = std::exchange(other.m_end, {});
        }
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
        if (const auto end = std::exchange(m_end, {}))
            end();
    }
    explicit operator bool() const { return bool(m_end); }

private:
    std::function<void()> m_end;
};
