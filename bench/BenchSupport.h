#pragma once

// What every in-process benchmark shares: the middle of its measurements,
// the word printed beside a target and the process's memory figures.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline const char* verdict(bool met) {
    return met ? "meets" : "MISSES";
}

// A /proc/self/status figure in bytes ("VmRSS", "VmHWM"); 0 when unknown.
inline long long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return 0;
}

} // namespace bench
