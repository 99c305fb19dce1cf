#pragma once

// Greedy and beam search over the decoder, for a batch of sentences.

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

// The best result for each sentence of a batch, in the batch's order;
// `encoded` holds the sentences' encoder rows one after the other and
// `lengths` how many each has. Sentences that finish leave the batch's
// work; each gets the result it would get alone.
std::vector<SearchResult> search(const Transformer& model, const std::vector<float>& encoded,
                                 const std::vector<int64_t>& lengths, const SearchOptions& options);

} // namespace q7l::engine
