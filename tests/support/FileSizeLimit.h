#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

// A full disk for as long as it lives: no file this process writes may grow
// past `bytes`. A write that would is cut short and the next one fails, as
// on a file system that fills up (SIGXFSZ is ignored so the process lives
// on). The limit applies to every thread of the process; the previous limit
// and signal handling come back on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        if (m_active) {
            rlimit limit = m_previous;
            limit.rlim_cur = bytes;
            m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit() {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit could be set.
    bool isActive() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace testsupport
