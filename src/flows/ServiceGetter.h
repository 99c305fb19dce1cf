#pragma once

#include <functional>
#include <memory>
#include <type_traits>

// How a screen reaches one service: asked at each use, as the service may be
// made after the screen or swapped by a test. A getter that was never set
// answers null, like one whose service the application does not have, so a
// screen handed only part of its services goes on without the others.
template <typename T> class ServiceGetter;

namespace service_getter_detail {
template <typename> inline constexpr bool isGetter = false;
template <typename T> inline constexpr bool isGetter<ServiceGetter<T>> = true;
} // namespace service_getter_detail

template <typename T> class ServiceGetter {
public:
    ServiceGetter() = default;
    ServiceGetter(std::nullptr_t) {}
    // Any callable answering a pointer that converts to ours. An empty
    // std::function stays an unset getter.
    template <typename F>
        requires(!service_getter_detail::isGetter<std::remove_cvref_t<F>> &&
                 !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
                 std::is_invocable_r_v<std::shared_ptr<T>, F&>)
    ServiceGetter(F&& get) : m_get(std::forward<F>(get)) {}
    // A getter of a derived service; an unset one stays unset.
    template <typename U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<std::shared_ptr<U>, std::shared_ptr<T>>)
    ServiceGetter(const ServiceGetter<U>& other) {
        if (other)
            m_get = [other] { return std::shared_ptr<T>(other()); };
    }

    std::shared_ptr<T> operator()() const { return m_get ? m_get() : nullptr; }
    explicit operator bool() const { return static_cast<bool>(m_get); }

private:
    std::function<std::shared_ptr<T>()> m_get;
};
