#include "OfflineTranslator/engine/TransformerModel.h"

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/ModelFile.h"
#include "OfflineTranslator/engine/Search.h"
#include "OfflineTranslator/engine/Transformer.h"
#include "OfflineTranslator/engine/q7l_api.h"

#include <algorithm>

namespace q7l::engine {

namespace {

// Longer inputs are cut to this many pieces (the usual limit for models of
// this format).
constexpr int64_t maxInputLength = 1024;

class LoadedModel final : public TransformerModel {
public:
    LoadedModel(Transformer transformer, Vocabulary source, Vocabulary target,
                const ModelConfig& config, int64_t unkId, int64_t endId, int64_t sourceEndId,
                int64_t sourceBosId, int64_t startId)
        : transformer_(std::move(transformer)), source_(std::move(source)),
          target_(std::move(target)), config_(config), unkId_(unkId), endId_(endId),
          sourceEndId_(sourceEndId), sourceBosId_(sourceBosId), startId_(startId) {}

    std::vector<Hypothesis> translate(const std::vector<std::vector<std::string>>& sources,
                                      const DecodeOptions& options,
                                      const std::function<bool()>& shouldStop) const override {
        useThreads(options.threads);
        std::vector<std::vector<int64_t>> ids;
        ids.reserve(sources.size());
        for (const auto& pieces : sources)
            ids.push_back(sourceIds(pieces));
        // Similar lengths together; a sentence with no pieces has nothing
        // to translate.
        std::vector<size_t> order;
        for (size_t i = 0; i < ids.size(); ++i)
            if (!ids[i].empty())
                order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return ids[a].size() > ids[b].size(); });

        SearchOptions search;
        search.beamSize = std::clamp<int64_t>(options.beamSize, 1, target_.size());
        search.maxSteps = std::min<int64_t>(options.maxSteps, transformer_.maxPositions());
        search.lengthPenalty = options.lengthPenalty;
        search.endId = endId_;
        search.startId = startId_;
        search.suppressEnd = options.suppressEndToken;

        std::vector<Hypothesis> results(sources.size());
        for (size_t first = 0; first < order.size();) {
            if (shouldStop && shouldStop())
                throw TranslationStopped();
            size_t last = first;
            int64_t tokens = 0;
            std::vector<std::vector<int64_t>> batch;
            std::vector<int64_t> lengths;
            while (last < order.size()) {
                const auto length = static_cast<int64_t>(ids[order[last]].size());
                if (!batch.empty() && tokens + length > batchTokens)
                    break;
                tokens += length;
                batch.push_back(ids[order[last]]);
                lengths.push_back(length);
                ++last;
            }
            const std::vector<float> encoded = transformer_.encode(batch);
            const std::vector<SearchResult> found =
                engine::search(transformer_, encoded, lengths, search);
            for (size_t k = 0; k < found.size(); ++k) {
                Hypothesis& hypothesis = results[order[first + k]];
                for (const int64_t id : found[k].ids)
                    hypothesis.tokens.push_back(target_.piece(static_cast<size_t>(id)));
                hypothesis.score = found[k].score;
            }
            first = last;
        }
        return results;
    }

private:
    // The source pieces as the encoder takes them, cut to the longest input.
    std::vector<int64_t> sourceIds(const std::vector<std::string>& pieces) const {
        std::vector<int64_t> ids;
        ids.reserve(pieces.size() + 2);
        if (config_.addSourceBos)
            ids.push_back(sourceBosId_);
        for (const std::string& piece : pieces) {
            const int64_t id = source_.id(piece);
            ids.push_back(id < 0 ? unkId_ : id);
        }
        const int64_t limit = std::min(maxInputLength, transformer_.maxSourcePositions());
        const int64_t reserved = config_.addSourceEos ? 1 : 0;
        if (static_cast<int64_t>(ids.size()) + reserved > limit)
            ids.resize(static_cast<size_t>(limit - reserved));
        if (config_.addSourceEos)
            ids.push_back(sourceEndId_);
        return ids;
    }

    Transformer transformer_;
    Vocabulary source_;
    Vocabulary target_;
    ModelConfig config_;
    int64_t unkId_;
    int64_t endId_;
    int64_t sourceEndId_;
    int64_t sourceBosId_;
    int64_t startId_;
};

int64_t requireId(const Vocabulary& vocabulary, const std::string& piece, const std::string& path) {
    const int64_t id = vocabulary.id(piece);
    if (id < 0)
        throw ModelError(path + ": the vocabulary has no \"" + piece + "\"");
    return id;
}

bool holdsInt8Weights(const ModelFile& file) {
    const Variable* projection = file.find("decoder/projection/weight");
    return projection && projection->type == DataType::int8;
}

} // namespace

std::unique_ptr<TransformerModel> TransformerModel::load(const std::string& folder,
                                                         ComputeType compute) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    ModelFile file = ModelFile::read(base + "model.bin");
    ModelConfig config;
    if (fileExists(base + "config.json")) {
        const std::vector<uint8_t> text = readWholeFile(base + "config.json");
        config = ModelConfig::parse(std::string(text.begin(), text.end()), base + "config.json");
    }
    // Older files carry these settings themselves.
    if (file.version() < 6)
        config = ModelConfig::fromLegacyFile(file, config);
    Transformer::adoptLegacyOptionNames(file);
    const std::string sourcePath = base + "source_vocabulary.txt";
    const std::string targetPath = base + "target_vocabulary.txt";
    Vocabulary source = Vocabulary::read(sourcePath);
    Vocabulary target = Vocabulary::read(targetPath);

    const bool int8 = compute == ComputeType::int8 ||
                      (compute == ComputeType::automatic && holdsInt8Weights(file));
    useThreads(1);
    Transformer transformer =
        Transformer::load(file, config, int8, static_cast<int64_t>(source.size()),
                          static_cast<int64_t>(target.size()));

    const int64_t unkId = requireId(source, config.unkToken, sourcePath);
    const int64_t sourceEndId =
        config.addSourceEos ? requireId(source, config.eosToken, sourcePath) : -1;
    const int64_t sourceBosId =
        config.addSourceBos ? requireId(source, config.bosToken, sourcePath) : -1;
    const int64_t endId = requireId(target, config.eosToken, targetPath);
    const int64_t startId =
        transformer.startsFromZero() ? -1 : requireId(target, config.decoderStartToken, targetPath);
    return std::make_unique<LoadedModel>(std::move(transformer), std::move(source),
                                         std::move(target), config, unkId, endId, sourceEndId,
                                         sourceBosId, startId);
}

} // namespace q7l::engine
