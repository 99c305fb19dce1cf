#include "OfflineTranslator/engine/Search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace q7l::engine {

namespace {

float normalised(float logProbability, size_t length, float penalty) {
    return logProbability / std::pow(static_cast<float>(length), penalty);
}

SearchResult greedy(const Transformer& model, DecoderState& state, const SearchOptions& options) {
    const int64_t vocabulary = model.targetVocabularySize();
    SearchResult result;
    std::vector<int64_t> tokens{options.startId};
    std::vector<float> logProbs;
    float total = 0;
    bool ended = false;
    for (int64_t step = 0; step < options.maxSteps; ++step) {
        // The end token is never chosen first.
        model.step(state, tokens, logProbs, step == 0 || options.suppressEnd ? options.endId : -1);
        const auto best =
            std::max_element(logProbs.begin(), logProbs.begin() + vocabulary) - logProbs.begin();
        total += logProbs[static_cast<size_t>(best)];
        if (best == options.endId) {
            ended = true;
            break;
        }
        result.ids.push_back(best);
        tokens[0] = best;
    }
    const size_t length = result.ids.size() + (ended ? 1 : 0);
    result.score = length ? normalised(total, length, options.lengthPenalty) : 0;
    return result;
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
SearchResult beamSearch(const Transformer& model, DecoderState& state,
                        const SearchOptions& options) {
    const int64_t vocabulary = model.targetVocabularySize();
    const int64_t beamSize = options.beamSize;
    const int64_t candidateCount = 2 * beamSize;
    // The first step runs the start alone unless fewer candidates than
    // asked for could come from it; then every beam starts from it, all
    // but the first as good as impossible.
    const bool expandAfterFirstStep = candidateCount <= vocabulary;
    std::vector<std::vector<int64_t>> hypotheses(1);
    std::vector<float> scores; // none before the first step when it runs alone
    std::vector<int64_t> tokens{options.startId};
    if (!expandAfterFirstStep) {
        hypotheses.assign(static_cast<size_t>(beamSize), {});
        scores.assign(static_cast<size_t>(beamSize), std::numeric_limits<float>::lowest());
        scores[0] = 0;
        tokens.assign(static_cast<size_t>(beamSize), options.startId);
        std::vector<int64_t> origins(static_cast<size_t>(beamSize), 0);
        Transformer::reorder(state, origins);
    }

    struct Finished {
        std::vector<int64_t> ids;
        float score;
    };
    std::vector<Finished> finished;
    bool bestFinished = false; // the first rank has ended at some step
    std::vector<float> logProbs;
    std::vector<int32_t> ranked;

    for (int64_t step = 0; step < options.maxSteps; ++step) {
        model.step(state, tokens, logProbs, step == 0 || options.suppressEnd ? options.endId : -1);
        const auto beams = static_cast<int64_t>(tokens.size());
        const int64_t total = beams * vocabulary;
        if (!scores.empty())
            for (int64_t b = 0; b < beams; ++b) {
                float* row = logProbs.data() + b * vocabulary;
                const float base = scores[static_cast<size_t>(b)];
                for (int64_t v = 0; v < vocabulary; ++v)
                    row[v] = base + row[v];
            }
        const int64_t candidates = std::min(candidateCount, total);
        ranked.resize(static_cast<size_t>(total));
        std::iota(ranked.begin(), ranked.end(), 0);
        const float* flat = logProbs.data();
        std::partial_sort(ranked.begin(), ranked.begin() + candidates, ranked.end(),
                          [flat](int32_t a, int32_t b) { return flat[a] > flat[b]; });
        const auto beamOf = [&](int64_t rank) {
            return ranked[static_cast<size_t>(rank)] / vocabulary;
        };
        const auto tokenOf = [&](int64_t rank) {
            return ranked[static_cast<size_t>(rank)] % vocabulary;
        };
        const auto scoreOf = [&](int64_t rank) { return flat[ranked[static_cast<size_t>(rank)]]; };

        const bool lastStep = step + 1 == options.maxSteps;
        const int64_t slots = std::min(beamSize, candidates);
        std::vector<int64_t> chosen(static_cast<size_t>(slots));
        int64_t nextSecondary = beamSize;
        for (int64_t k = 0; k < slots; ++k) {
            chosen[static_cast<size_t>(k)] = k;
            const bool ends = tokenOf(k) == options.endId;
            if (!ends && !lastStep)
                continue;
            if (k == 0)
                bestFinished = true;
            std::vector<int64_t> ids = hypotheses[static_cast<size_t>(beamOf(k))];
            if (!ends)
                ids.push_back(tokenOf(k));
            finished.push_back(
                {std::move(ids),
                 normalised(scoreOf(k), static_cast<size_t>(step + 1), options.lengthPenalty)});
            for (int64_t j = nextSecondary; j < candidates; ++j)
                if (tokenOf(j) != options.endId) {
                    chosen[static_cast<size_t>(k)] = j;
                    nextSecondary = j + 1;
                    break;
                }
        }
        // Without a length penalty no later hypothesis can beat the best
        // one once it has finished.
        const bool done = options.lengthPenalty == 0
                              ? bestFinished
                              : static_cast<int64_t>(finished.size()) >= beamSize;
        if (lastStep || done)
            break;

        std::vector<std::vector<int64_t>> nextHypotheses;
        std::vector<int64_t> origins;
        scores.clear();
        tokens.clear();
        for (const int64_t rank : chosen) {
            std::vector<int64_t> ids = hypotheses[static_cast<size_t>(beamOf(rank))];
            ids.push_back(tokenOf(rank));
            nextHypotheses.push_back(std::move(ids));
            scores.push_back(scoreOf(rank));
            tokens.push_back(tokenOf(rank));
            origins.push_back(beamOf(rank));
        }
        hypotheses = std::move(nextHypotheses);
        Transformer::reorder(state, origins);
    }
    if (finished.empty())
        return {};
    // The best after a sort of all finished ones, as CTranslate2 sorts them.
    std::vector<size_t> order(finished.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return finished[a].score > finished[b].score; });
    Finished& best = finished[order.front()];
    return {std::move(best.ids), best.score};
}

} // namespace

SearchResult search(const Transformer& model, const std::vector<float>& encoded,
                    int64_t sourceLength, const SearchOptions& options) {
    if (options.maxSteps <= 0)
        return {};
    const int64_t beams = std::max<int64_t>(1, options.beamSize);
    DecoderState state = model.startDecoding(encoded, sourceLength, 1);
    if (beams == 1)
        return greedy(model, state, options);
    SearchOptions adjusted = options;
    adjusted.beamSize = beams;
    return beamSearch(model, state, adjusted);
}

} // namespace q7l::engine
