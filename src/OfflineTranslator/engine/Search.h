#pragma once

// Greedy and beam search over the decoder.

#include "OfflineTranslator/engine/Transformer.h"

#include <cstdint>
#include <vector>

namespace q7l::engine {

struct SearchOptions {
    int64_t beamSize = 2;
    int64_t maxSteps = 256;
    float lengthPenalty = 1.0f;
    int64_t endId = 0;
    int64_t startId = -1;     // -1: the zero start vector
    bool suppressEnd = false; // never end before maxSteps
};

struct SearchResult {
    std::vector<int64_t> ids; // without the end token
    float score = 0;          // log-probability over length^penalty, the end token counted
};

SearchResult search(const Transformer& model, const std::vector<float>& encoded,
                    int64_t sourceLength, const SearchOptions& options);

} // namespace q7l::engine
