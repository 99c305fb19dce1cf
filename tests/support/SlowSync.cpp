#include "support/SlowSync.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::mutex settingsMutex;
long delayMs = 0;
std::string delayOnlyFor;
std::atomic<int> allSyncs{0};
std::atomic<int> mainSyncs{0};

// The path `fd` was opened with, or empty.
std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}
} // namespace

// Replaces the C library's fsync() for the whole program: a definition in
// the program itself comes before the shared library's.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    allSyncs.fetch_add(1);
    if (::syscall(SYS_gettid) == ::getpid())
        mainSyncs.fetch_add(1);
    long delay = 0;
    std::string onlyFor;
    {
        std::lock_guard lock(settingsMutex);
        delay = delayMs;
        onlyFor = delayOnlyFor;
    }
    if (delay > 0 && (onlyFor.empty() || pathOf(fd).find(onlyFor) != std::string::npos))
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return int(::syscall(SYS_fsync, fd));
}

namespace testsupport::SlowSync {

void setDelay(std::chrono::milliseconds delay, const std::string& onlyFor) {
    std::lock_guard lock(settingsMutex);
    delayMs = long(delay.count());
    delayOnlyFor = onlyFor;
}

int syncs() {
    return allSyncs.load();
}

int mainThreadSyncs() {
    return mainSyncs.load();
}

void resetCounts() {
    allSyncs.store(0);
    mainSyncs.store(0);
}

} // namespace testsupport::SlowSync
