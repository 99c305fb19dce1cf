#pragma once

#include <QByteArray>
#include <optional>

namespace testsupport {

// Sets (or, with no value, removes) an environment variable for a test.
//
// The engines read the environment with the C library's getenv on the
// worker pool while they set themselves up (the sound system behind the
// speech synthesiser, image codecs), and a change made at the same moment
// can move the environment under them. So the change waits until the pool
// has nothing left to do; events are handled meanwhile, for work that hands
// a step to the main thread.
void setEnvironment(const char* name, const std::optional<QByteArray>& value);

// The variable's value now, or none when it is not set.
std::optional<QByteArray> environmentValue(const char* name);

// Sets variables for its lifetime and puts back what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_saved(environmentValue(name)) {
        setEnvironment(name, value);
    }
    ~ScopedEnvironment() { setEnvironment(m_name, m_saved); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// A Wayland session in which the application reaches no X server.
struct WaylandWithoutX11 {
    ScopedEnvironment session{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnvironment display{"DISPLAY", std::nullopt};
};

} // namespace testsupport
