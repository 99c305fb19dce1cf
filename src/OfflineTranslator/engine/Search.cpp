#include "OfflineTranslator/engine/Search.h"

#include "OfflineTranslator/engine/Gemm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <omp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine {

namespace {

// The index of the first largest value of a row, as std::max_element
// finds it; eight lanes at a time where the processor has AVX2, each lane
// keeping its first largest value, the lanes then compared by value and
// index.
#if defined(__x86_64__)
__attribute__((target("avx2"))) int64_t firstLargestAvx2(const float* x, int64_t n) {
    const int64_t body = n - n % 8;
    __m256 best = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256i bestIndex = _mm256_set1_epi32(-1);
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    for (int64_t i = 0; i < body; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 greater = _mm256_cmp_ps(v, best, _CMP_GT_OQ);
        best = _mm256_blendv_ps(best, v, greater);
        bestIndex = _mm256_blendv_epi8(bestIndex, index, _mm256_castps_si256(greater));
        index = _mm256_add_epi32(index, eight);
    }
    alignas(32) float values[8];
    alignas(32) int32_t indices[8];
    _mm256_store_ps(values, best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), bestIndex);
    int64_t found = -1;
    float top = -std::numeric_limits<float>::infinity();
    for (int lane = 0; lane < 8; ++lane)
        if (indices[lane] >= 0 &&
            (found < 0 || values[lane] > top || (values[lane] == top && indices[lane] < found))) {
            found = indices[lane];
            top = values[lane];
        }
    for (int64_t i = body; i < n; ++i)
        if (found < 0 || x[i] > top) {
            found = i;
            top = x[i];
        }
    return found;
}
#endif

int64_t firstLargest(const float* x, int64_t n) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // A row of nothing but -inf or NaN: the plain search decides.
    if (avx2) {
        const int64_t found = firstLargestAvx2(x, n);
        if (found >= 0)
            return found;
    }
#endif
    return std::max_element(x, x + n) - x;
}

float normalised(float logProbability, size_t length, float penalty) {
    return logProbability / std::pow(static_cast<float>(length), penalty);
}

std::vector<SearchResult> greedy(const Transformer& model, DecoderState& state,
                                 const SearchOptions& options) {
    const int64_t vocabulary = model.targetVocabularySize();
    const size_t count = state.sources.size();
    std::vector<SearchResult> results(count);
    std::vector<float> totals(count, 0);
    std::vector<bool> ended(count, false);
    std::vector<int64_t> live(count); // the sentence of each row
    std::iota(live.begin(), live.end(), 0);
    std::vector<int64_t> tokens(count, options.startId);
    std::vector<float> logProbs;
    for (int64_t step = 0; step < options.maxSteps && !live.empty(); ++step) {
        // The end token is never chosen first.
        model.step(state, tokens, logProbs, step == 0 || options.suppressEnd ? options.endId : -1);
        std::vector<int64_t> kept;
        std::vector<int64_t> nextLive;
        tokens.clear();
        for (size_t r = 0; r < live.size(); ++r) {
            const float* row = logProbs.data() + static_cast<int64_t>(r) * vocabulary;
            const int64_t best = firstLargest(row, vocabulary);
            const auto sentence = static_cast<size_t>(live[r]);
            totals[sentence] += row[best];
            if (best == options.endId) {
                ended[sentence] = true;
                continue;
            }
            results[sentence].ids.push_back(best);
            kept.push_back(static_cast<int64_t>(r));
            nextLive.push_back(live[r]);
            tokens.push_back(best);
        }
        if (kept.size() != live.size() && !kept.empty())
            Transformer::reorder(state, kept, std::vector<int64_t>(kept.size(), 1), kept);
        live = std::move(nextLive);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t length = results[i].ids.size() + (ended[i] ? 1 : 0);
        results[i].score = length ? normalised(totals[i], length, options.lengthPenalty) : 0;
    }
    return results;
}

// CTranslate2's beam search, rule for rule:
// - each step ranks the 2 × beam best continuations of all beams together
//   (the first step continues the start alone), ties kept in the order a
//   partial sort of their flat indices leaves them;
// - a candidate among the first `beam` ranks that ends in the end token
//   finishes, and its slot takes the next candidate from the following
//   ranks that does not end;
// - the search stops once `beam` hypotheses have finished (without a
//   length penalty, once the first rank has), or at the step limit, where
//   every hypothesis still open finishes as it is;
// - scores are log-probabilities over length^penalty, the end token
//   counted, and the best one wins.
// Each sentence of a batch keeps its own beams (Beams); the decoder steps
// take the rows of all sentences still searched.
class Beams {
public:
    Beams(const SearchOptions& options, int64_t vocabulary)
        : options_(options), vocabulary_(vocabulary), hypotheses_(1) {}

    // Every beam starts from the start token, all but the first as good as
    // impossible (when the first step alone could not give enough
    // candidates).
    void startExpanded() {
        hypotheses_.assign(static_cast<size_t>(options_.beamSize), {});
        scores_.assign(static_cast<size_t>(options_.beamSize), std::numeric_limits<float>::lowest());
        scores_[0] = 0;
    }

    // Takes the step's log-probabilities of this sentence's rows (changed
    // in place) and chooses the next beams: their tokens and the rows
    // they continue. Returns false once the sentence is done.
    bool advance(float* logProbs, int64_t beams, int64_t step) {
        const int64_t vocabulary = vocabulary_;
        const int64_t beamSize = options_.beamSize;
        const int64_t candidateCount = 2 * beamSize;
        const int64_t total = beams * vocabulary;
        if (!scores_.empty())
            for (int64_t b = 0; b < beams; ++b) {
                float* row = logProbs + b * vocabulary;
                const float base = scores_[static_cast<size_t>(b)];
                for (int64_t v = 0; v < vocabulary; ++v)
                    row[v] = base + row[v];
            }
        const int64_t candidates = std::min(candidateCount, total);
        thread_local std::vector<int32_t> ranked;
        ranked.resize(static_cast<size_t>(total));
        std::iota(ranked.begin(), ranked.end(), 0);
        const float* flat = logProbs;
        std::partial_sort(ranked.begin(), ranked.begin() + candidates, ranked.end(),
                          [flat](int32_t a, int32_t b) { return flat[a] > flat[b]; });
        const auto beamOf = [&](int64_t rank) {
            return ranked[static_cast<size_t>(rank)] / vocabulary;
        };
        const auto tokenOf = [&](int64_t rank) {
            return ranked[static_cast<size_t>(rank)] % vocabulary;
        };
        const auto scoreOf = [&](int64_t rank) { return flat[ranked[static_cast<size_t>(rank)]]; };

        const bool lastStep = step + 1 == options_.maxSteps;
        const int64_t slots = std::min(beamSize, candidates);
        std::vector<int64_t> chosen(static_cast<size_t>(slots));
        int64_t nextSecondary = beamSize;
        for (int64_t k = 0; k < slots; ++k) {
            chosen[static_cast<size_t>(k)] = k;
            const bool ends = tokenOf(k) == options_.endId;
            if (!ends && !lastStep)
                continue;
            if (k == 0)
                bestFinished_ = true;
            std::vector<int64_t> ids = hypotheses_[static_cast<size_t>(beamOf(k))];
            if (!ends)
                ids.push_back(tokenOf(k));
            finished_.push_back(
                {std::move(ids),
                 normalised(scoreOf(k), static_cast<size_t>(step + 1), options_.lengthPenalty)});
            for (int64_t j = nextSecondary; j < candidates; ++j)
                if (tokenOf(j) != options_.endId) {
                    chosen[static_cast<size_t>(k)] = j;
                    nextSecondary = j + 1;
                    break;
                }
        }
        // Without a length penalty no later hypothesis can beat the best
        // one once it has finished.
        const bool done = options_.lengthPenalty == 0
                              ? bestFinished_
                              : static_cast<int64_t>(finished_.size()) >= beamSize;
        if (lastStep || done)
            return false;

        std::vector<std::vector<int64_t>> nextHypotheses;
        scores_.clear();
        tokens.clear();
        origins.clear();
        for (const int64_t rank : chosen) {
            std::vector<int64_t> ids = hypotheses_[static_cast<size_t>(beamOf(rank))];
            ids.push_back(tokenOf(rank));
            nextHypotheses.push_back(std::move(ids));
            scores_.push_back(scoreOf(rank));
            tokens.push_back(tokenOf(rank));
            origins.push_back(beamOf(rank));
        }
        hypotheses_ = std::move(nextHypotheses);
        return true;
    }

    // The best after a sort of all finished ones, as CTranslate2 sorts them.
    SearchResult result() {
        if (finished_.empty())
            return {};
        std::vector<size_t> order(finished_.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return finished_[a].score > finished_[b].score; });
        Finished& best = finished_[order.front()];
        return {std::move(best.ids), best.score};
    }

    // After advance: the next step's tokens, and for each the beam (row of
    // this sentence) it continues.
    std::vector<int64_t> tokens;
    std::vector<int64_t> origins;

private:
    struct Finished {
        std::vector<int64_t> ids;
        float score;
    };
    const SearchOptions& options_;
    int64_t vocabulary_;
    std::vector<std::vector<int64_t>> hypotheses_;
    std::vector<float> scores_; // none before the first step when it runs alone
    std::vector<Finished> finished_;
    bool bestFinished_ = false; // the first rank has ended at some step
};

std::vector<SearchResult> beamSearch(const Transformer& model, DecoderState& state,
                                     const SearchOptions& options) {
    const int64_t vocabulary = model.targetVocabularySize();
    const int64_t beamSize = options.beamSize;
    const size_t count = state.sources.size();
    std::vector<Beams> beams(count, Beams(options, vocabulary));
    std::vector<int64_t> live(count); // the sentences still searched, in the state's order
    std::iota(live.begin(), live.end(), 0);
    std::vector<int64_t> tokens(count, options.startId);
    // The first step runs the start alone unless fewer candidates than
    // asked for could come from it.
    if (2 * beamSize > vocabulary) {
        std::vector<int64_t> origins;
        for (size_t i = 0; i < count; ++i) {
            beams[i].startExpanded();
            origins.insert(origins.end(), static_cast<size_t>(beamSize), static_cast<int64_t>(i));
        }
        Transformer::reorder(state, live, std::vector<int64_t>(count, beamSize), origins);
        tokens.assign(origins.size(), options.startId);
    }

    std::vector<float> logProbs;
    for (int64_t step = 0; step < options.maxSteps && !live.empty(); ++step) {
        model.step(state, tokens, logProbs, step == 0 || options.suppressEnd ? options.endId : -1);
        std::vector<int64_t> first(live.size() + 1, 0);
        for (size_t i = 0; i < live.size(); ++i)
            first[i + 1] = first[i] + state.rows[i];
        std::vector<char> going(live.size());
        const auto sentences = static_cast<int64_t>(live.size());
#pragma omp parallel for schedule(dynamic) if (sentences > 1 && worthSharing(state.rowCount() * vocabulary))
        for (int64_t i = 0; i < sentences; ++i)
            going[static_cast<size_t>(i)] = beams[static_cast<size_t>(live[static_cast<size_t>(i)])]
                                                .advance(logProbs.data() + first[i] * vocabulary,
                                                         state.rows[static_cast<size_t>(i)], step);
        std::vector<int64_t> kept, rows, origins, nextLive;
        tokens.clear();
        for (size_t i = 0; i < live.size(); ++i) {
            if (!going[i])
                continue;
            const Beams& sentence = beams[static_cast<size_t>(live[i])];
            kept.push_back(static_cast<int64_t>(i));
            nextLive.push_back(live[i]);
            rows.push_back(static_cast<int64_t>(sentence.tokens.size()));
            for (size_t b = 0; b < sentence.tokens.size(); ++b) {
                origins.push_back(first[i] + sentence.origins[b]);
                tokens.push_back(sentence.tokens[b]);
            }
        }
        live = std::move(nextLive);
        if (!live.empty())
            Transformer::reorder(state, kept, rows, origins);
    }
    std::vector<SearchResult> results;
    results.reserve(count);
    for (Beams& sentence : beams)
        results.push_back(sentence.result());
    return results;
}

} // namespace

std::vector<SearchResult> search(const Transformer& model, const std::vector<float>& encoded,
                                 const std::vector<int64_t>& lengths, const SearchOptions& options) {
    if (options.maxSteps <= 0 || lengths.empty())
        return std::vector<SearchResult>(lengths.size());
    DecoderState state = model.startDecoding(encoded, lengths);
    const int64_t beams = std::max<int64_t>(1, options.beamSize);
    if (beams == 1)
        return greedy(model, state, options);
    SearchOptions adjusted = options;
    adjusted.beamSize = beams;
    return beamSearch(model, state, adjusted);
}

} // namespace q7l::engine
