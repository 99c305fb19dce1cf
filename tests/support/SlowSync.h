#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// A slow or busy disk, for the programs that link SlowSync.cpp: that file
// replaces the process's fsync() with one that waits first (no wait unless
// set), then syncs as usual, and counts the syncs made on the main thread.
namespace SlowSync {

// Every sync waits `delay`; with `onlyFor`, only a sync of a file whose
// path contains it.
void setDelay(std::chrono::milliseconds delay, const std::string& onlyFor = {});
// The syncs made since the last reset: all of them, and those made on the
// process's first thread (the Qt main thread).
int syncs();
int mainThreadSyncs();
void resetCounts();

// setDelay() for as long as this lives.
class Delay {
public:
    explicit Delay(std::chrono::milliseconds delay, const std::string& onlyFor = {}) {
        setDelay(delay, onlyFor);
    }
    ~Delay() { setDelay(std::chrono::milliseconds(0)); }
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;
};

} // namespace SlowSync
} // namespace testsupport
