#include "OfflineTranslator/engine/Search.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace q7l::engine {

namespace {

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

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

struct Candidate {
    float score;
    int64_t beam;
    int64_t token;
};

SearchResult beamSearch(const Transformer& model, DecoderState& state,
                        const SearchOptions& options) {
    const int64_t vocabulary = model.targetVocabularySize();
    const int64_t beamSize = options.beamSize;
    std::vector<std::vector<int64_t>> hypotheses(1);
    std::vector<float> scores{0.0f};
    std::vector<int64_t> tokens{options.startId};
    std::vector<SearchResult> finished;
    std::vector<float> logProbs;
    std::vector<Candidate> candidates;

    for (int64_t step = 0; step < options.maxSteps && !hypotheses.empty(); ++step) {
        model.step(state, tokens, logProbs, step == 0 || options.suppressEnd ? options.endId : -1);
        const auto beams = static_cast<int64_t>(hypotheses.size());
        // The best beamSize continuations of all beams together: each beam's
        // own best beamSize first (the overall best are among them), then
        // those merged.
        const auto better = [](const Candidate& a, const Candidate& b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.beam != b.beam ? a.beam < b.beam : a.token < b.token;
        };
        candidates.clear();
        for (int64_t b = 0; b < beams; ++b) {
            const float* row = logProbs.data() + b * vocabulary;
            const float base = scores[static_cast<size_t>(b)];
            const size_t first = candidates.size();
            for (int64_t v = 0; v < vocabulary; ++v) {
                const Candidate c{base + row[v], b, v};
                const size_t held = candidates.size() - first;
                if (held == static_cast<size_t>(beamSize) && !better(c, candidates.back()))
                    continue;
                if (held == static_cast<size_t>(beamSize))
                    candidates.pop_back();
                candidates.insert(
                    std::upper_bound(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                     candidates.end(), c, better),
                    c);
            }
        }
        std::sort(candidates.begin(), candidates.end(), better);
        const auto keep = std::min<int64_t>(beamSize, static_cast<int64_t>(candidates.size()));
        std::vector<std::vector<int64_t>> nextHypotheses;
        std::vector<float> nextScores;
        std::vector<int64_t> nextTokens;
        std::vector<int64_t> origins;
        for (int64_t i = 0; i < keep; ++i) {
            const Candidate& c = candidates[static_cast<size_t>(i)];
            if (c.score == minusInfinity)
                continue;
            std::vector<int64_t> ids = hypotheses[static_cast<size_t>(c.beam)];
            if (c.token == options.endId) {
                const float score = normalised(c.score, ids.size() + 1, options.lengthPenalty);
                finished.push_back({std::move(ids), score});
                continue;
            }
            ids.push_back(c.token);
            nextHypotheses.push_back(std::move(ids));
            nextScores.push_back(c.score);
            nextTokens.push_back(c.token);
            origins.push_back(c.beam);
        }
        hypotheses = std::move(nextHypotheses);
        scores = std::move(nextScores);
        tokens = std::move(nextTokens);
        Transformer::reorder(state, origins);
        if (static_cast<int64_t>(finished.size()) >= beamSize)
            break;
    }
    // Hypotheses still open when the step limit is reached count as they are.
    for (size_t i = 0; i < hypotheses.size(); ++i)
        finished.push_back({hypotheses[i], hypotheses[i].empty()
                                               ? 0.0f
                                               : normalised(scores[i], hypotheses[i].size(),
                                                            options.lengthPenalty)});
    if (finished.empty())
        return {};
    return *std::max_element(
        finished.begin(), finished.end(),
        [](const SearchResult& a, const SearchResult& b) { return a.score < b.score; });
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
