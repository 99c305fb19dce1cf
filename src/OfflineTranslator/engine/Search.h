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

// The `count` best continuations among `beams` rows of `vocabulary`
// log-probabilities, each row's score so far added (`scores`, one per row,
// or none), as flat indices row × vocabulary + token: best first, ties in
// the order std::partial_sort of all indices by descending score leaves
// them. The vector is the calling thread's, valid until its next call.
const std::vector<int32_t>& bestCandidates(const float* logProbs, const float* scores,
                                           int64_t beams, int64_t vocabulary, int64_t count);

} // namespace q7l::engine
