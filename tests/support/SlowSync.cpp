#include "support/SlowSync.h"

#include <atomic>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<long> delayMs{0};
std::atomic<int> allSyncs{0};
std::atomic<int> mainSyncs{0};
} // namespace

// Replaces the C library's fsync() for the whole program: a definition in
// the program itself comes before the shared library's.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    allSyncs.fetch_add(1);
    if (::syscall(SYS_gettid) == ::getpid())
        mainSyncs.fetch_add(1);
    if (const long delay = delayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return int(::syscall(SYS_fsync, fd));
}

namespace testsupport::SlowSync {

void setDelay(std::chrono::milliseconds delay) {
    delayMs.store(long(delay.count()));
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
