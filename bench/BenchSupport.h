#pragma once

// What every in-process benchmark shares: the middle of its measurements and
// the word printed beside a target.

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline const char* verdict(bool met) {
    return met ? "meets" : "MISSES";
}

} // namespace bench
