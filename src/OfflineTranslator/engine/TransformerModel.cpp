/*
 * Loads a Transformer encoder-decoder and its source and target vocabularies from one folder, and
 * translates sentences given as pieces. load reads model.bin, an optional config.json (files below
 * version 6 take their settings from the model file), both vocabularies and the special token ids,
 * and throws ModelError when a required token is missing. translate maps pieces to ids, orders the
 * sentences longest first, groups them into batches under a piece budget, and encodes and searches
 * each batch, writing every result back at the sentence's original index. With one thread or one
 * batch the batches run on the calling thread; otherwise a pool of workers takes batch indices
 * under a mutex while the caller asks the stop predicate each time a batch ends.
 */
#include "OfflineTranslator/engine/TransformerModel.h"

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/ModelFile.h"
#include "OfflineTranslator/engine/Search.h"
#include "OfflineTranslator/engine/Transformer.h"
#include "OfflineTranslator/engine/q7l_api.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace q7l::engine {

namespace {

// Longer inputs are cut to this many pieces (the usual limit for models of
// this format).
constexpr int64_t maxInputLength = 1024;

// The model that load returns; translate is const and keeps all its working state in locals.
class LoadedModel final : public TransformerModel {
public:
    // An id of -1 marks a token that is not used: no source end or start token, or a decoder that
    // starts from zero, as load passes them.
    LoadedModel(Transformer transformer, Vocabulary source, Vocabulary target,
                const ModelConfig& config, int64_t unkId, int64_t endId, int64_t sourceEndId,
                int64_t sourceBosId, int64_t startId)
        : transformer_(std::move(transformer)), source_(std::move(source)),
          target_(std::move(target)), config_(config), unkId_(unkId), endId_(endId),
          sourceEndId_(sourceEndId), sourceBosId_(sourceBosId), startId_(startId) {}

    std::vector<Hypothesis> translate(const std::vector<std::vector<std::string>>& sources,
                                      const DecodeOptions& options,
                                      const std::function<bool()>& shouldStop) const override {
        // Set before any encoding so the single-batch path runs its products with the requested
        // threads; each worker below sets 1 for itself instead.
        useThreads(options.threads);
        std::vector<std::vector<int64_t>> ids;
        ids.reserve(sources.size());
        for (const auto& pieces : sources)
            ids.push_back(sourceIds(pieces));
        // Similar lengths together; a sentence with no pieces has nothing
        // to translate.
        std::vector<size_t> order;
        // An empty id list is possible only when the sentence has no pieces and no start or end
        // token is added; its entry in results stays a default Hypothesis with no tokens and score
        // 0.
        for (size_t i = 0; i < ids.size(); ++i)
            if (!ids[i].empty())
                order.push_back(i);
        // Stable, so sentences of equal length keep their input order: lengths 3, 7, 3 give the
        // order 1, 0, 2.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return ids[a].size() > ids[b].size(); });

        SearchOptions search;
        // A beam of 0 or less becomes 1, and a beam can never be wider than the target vocabulary.
        search.beamSize = std::clamp<int64_t>(options.beamSize, 1, target_.size());
        // Decoding never runs past the decoder's position limit, whatever maxSteps asks for.
        search.maxSteps = std::min<int64_t>(options.maxSteps, transformer_.maxPositions());
        search.lengthPenalty = options.lengthPenalty;
        search.endId = endId_;
        search.startId = startId_;
        search.suppressEnd = options.suppressEndToken;

        // Batches of similar lengths within the budget; with several
        // threads at least one batch per thread.
        const int threads = std::max(1, options.threads);
        int64_t total = 0;
        for (const size_t i : order)
            total += static_cast<int64_t>(ids[i].size());
        // Ceiling of the pieces per thread, capped at batchTokens: 3000 pieces on 4 threads give a
        // budget of 750, while 5000 pieces on 1 thread give 2048. With no sentences the budget is
        // 0 and no batches are made.
        const int64_t budget = std::min(batchTokens, (total + threads - 1) / threads);
        std::vector<std::pair<size_t, size_t>> batches; // [first, last) of `order`
        for (size_t first = 0; first < order.size();) {
            size_t last = first;
            int64_t tokens = 0;
            while (last < order.size()) {
                const auto length = static_cast<int64_t>(ids[order[last]].size());
                // The first sentence of a batch is always taken, so a sentence longer than the
                // budget forms a batch of its own and the loop always advances. With a budget of
                // 750, lengths 400, 300, 200 give the batches [400, 300] and [200].
                if (last > first && tokens + length > budget)
                    break;
                tokens += length;
                ++last;
            }
            batches.emplace_back(first, last);
            first = last;
        }

        std::vector<Hypothesis> results(sources.size());
        // found[k] belongs to batch position k, so order[range.first + k] is the sentence's
        // original index; batches cover disjoint parts of order, so concurrent workers never write
        // the same result.
        const auto decode = [&](const std::pair<size_t, size_t>& range) {
            std::vector<std::vector<int64_t>> batch;
            std::vector<int64_t> lengths;
            for (size_t k = range.first; k < range.second; ++k) {
                batch.push_back(ids[order[k]]);
                lengths.push_back(static_cast<int64_t>(ids[order[k]].size()));
            }
            const std::vector<float> encoded = transformer_.encode(batch);
            const std::vector<SearchResult> found =
                engine::search(transformer_, encoded, lengths, search);
            for (size_t k = 0; k < found.size(); ++k) {
                Hypothesis& hypothesis = results[order[range.first + k]];
                for (const int64_t id : found[k].ids)
                    hypothesis.tokens.push_back(target_.piece(static_cast<size_t>(id)));
                hypothesis.score = found[k].score;
            }
        };
        // With no batches and several threads the pool path below starts no workers and returns
        // the default results.
        if (threads == 1 || batches.size() == 1) {
            // One batch (or one thread): its products share the threads.
            for (const auto& range : batches) {
                // Stopping discards every result decoded so far.
                if (shouldStop && shouldStop())
                    throw TranslationStopped();
                decode(range);
            }
            return results;
        }
        // Several batches: each worker decodes whole batches on its own
        // thread, all reading the one model. This keeps every processor busy
        // without the handovers of shared products at each step, which cost
        // dearly when the machine is busy. The stop predicate is asked on
        // the calling thread, before the first batch and whenever one ends.
        if (shouldStop && shouldStop())
            throw TranslationStopped();
        // State shared by the workers and the caller, all read and written under this mutex: the
        // next batch to take, the count of ended batches, the stop answer and the first failure.
        std::mutex mutex;
        std::condition_variable ended;
        size_t next = 0;
        size_t done = 0;
        bool stop = false;
        std::exception_ptr failure;
        const auto work = [&] {
            // Each worker's products run on its own thread only, so workers do not share product
            // threads.
            useThreads(1);
            for (;;) {
                size_t index;
                {
                    const std::lock_guard lock(mutex);
                    // Once a stop or a failure is seen no new batch is taken, but batches already
                    // under way run to their end.
                    if (stop || failure || next == batches.size())
                        return;
                    index = next++;
                }
                try {
                    decode(batches[index]);
                } catch (...) {
                    // Only the first exception is kept; the batch still counts as done so the
                    // waiting caller wakes.
                    const std::lock_guard lock(mutex);
                    if (!failure)
                        failure = std::current_exception();
                }
                {
                    const std::lock_guard lock(mutex);
                    ++done;
                }
                // Only the caller waits on this, so waking one waiter is enough.
                ended.notify_one();
            }
        };
        // Never more workers than batches.
        const size_t workers = std::min(batches.size(), static_cast<size_t>(threads));
        std::vector<std::thread> pool;
        for (size_t i = 0; i < workers; ++i)
            pool.emplace_back(work);
        {
            std::unique_lock lock(mutex);
            size_t seen = 0;
            while (done < batches.size() && !failure && !stop) {
                // seen holds the count at the last wake, so the predicate is asked once per wake;
                // several batches may have ended in between.
                ended.wait(lock, [&] { return done > seen || failure; });
                seen = done;
                if (done < batches.size() && shouldStop) {
                    // The lock is released while the predicate runs, so a slow predicate does not
                    // hold up workers that are taking or finishing batches.
                    lock.unlock();
                    const bool answer = shouldStop();
                    lock.lock();
                    stop = answer;
                }
            }
        }
        // Joined before leaving, because the workers hold references to these locals.
        for (std::thread& worker : pool)
            worker.join();
        // A failure is reported in preference to a stop.
        if (failure)
            std::rethrow_exception(failure);
        if (stop)
            throw TranslationStopped();
        return results;
    }

private:
    // The source pieces as the encoder takes them, cut to the longest input.
    std::vector<int64_t> sourceIds(const std::vector<std::string>& pieces) const {
        // The start token counts against the limit and the end token is kept after the cut: with a
        // limit of 1024, a start token and 1500 pieces, the 1501 ids are cut to 1023 and the end
        // token makes 1024. Pieces the vocabulary lacks (negative id) become the unknown id.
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

// The error names the vocabulary file that lacks the piece.
int64_t requireId(const Vocabulary& vocabulary, const std::string& piece, const std::string& path) {
    const int64_t id = vocabulary.id(piece);
    if (id < 0)
        throw ModelError(path + ": the vocabulary has no \"" + piece + "\"");
    return id;
}

// Decides the automatic compute type from the type of the decoder's projection weight; a file
// without that variable counts as float.
bool holdsInt8Weights(const ModelFile& file) {
    const Variable* projection = file.find("decoder/projection/weight");
    return projection && projection->type == DataType::int8;
}

} // namespace

std::unique_ptr<TransformerModel> TransformerModel::load(const std::string& folder,
                                                         ComputeType compute) {
    // "models/en-de" becomes "models/en-de/"; an empty folder stays empty, so the files are read
    // relative to the working directory.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    ModelFile file = ModelFile::read(base + "model.bin");
    ModelConfig config;
    // Without config.json the configuration keeps its defaults.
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

    // An explicit int8 always wins; automatic follows the file's weights, and float32 never uses
    // int8.
    const bool int8 = compute == ComputeType::int8 ||
                      (compute == ComputeType::automatic && holdsInt8Weights(file));
    useThreads(1);
    Transformer transformer =
        Transformer::load(file, config, int8, static_cast<int64_t>(source.size()),
                          static_cast<int64_t>(target.size()));

    // Source end and start ids are resolved only when the configuration adds those tokens, and the
    // decoder start id only when the decoder does not start from zero; any missing one throws
    // ModelError.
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
