#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace q7l::engine {

// A model that cannot be read (unknown variable, unsupported option, wrong
// sizes, truncated file); the message says which and where.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the matrix products are computed.
enum class ComputeType {
    automatic, // int8 when the file holds int8 weights, else float32
    float32,   // weights dequantised, everything in float32
    int8,      // u8 x s8 -> s32 products, input rows quantised on the fly
};

struct DecodeOptions {
    int beamSize = 2;
    int maxSteps = 256;
    float lengthPenalty = 1.0f;
    // Never let a hypothesis end before maxSteps (for measurements that need
    // a fixed amount of decoding).
    bool suppressEndToken = false;
    // Threads for the products and the per-sentence work of a batch.
    int threads = 1;
};

struct Hypothesis {
    std::vector<std::string> tokens; // target pieces, without "</s>"
    float score = 0;
};

// A Transformer encoder-decoder in the CTranslate2 model format, with its
// two vocabularies. Reads "model.bin" (+ "config.json") and
// "source_vocabulary.txt"/"target_vocabulary.txt" from one folder.
class TransformerModel {
public:
    // Throws ModelError.
    static std::unique_ptr<TransformerModel> load(const std::string& folder,
                                                  ComputeType compute = ComputeType::automatic);
    virtual ~TransformerModel() = default;

    // Translates sentences given as source pieces (mapped through the
    // source vocabulary, unknown pieces to "<unk>"; "</s>" is appended
    // here). One best hypothesis per sentence, in the order given. The
    // sentences are decoded together in batches of similar length, each
    // bounded by a number of source pieces; every sentence gets the
    // hypothesis it would get alone. With several threads the request is
    // cut into at least as many batches, decoded by as many workers that
    // share this model; a request of one batch shares its products among
    // the threads instead. `shouldStop` is asked on the calling thread
    // before the first batch and between batches; answering true throws
    // q7l::TranslationStopped once the batches under way have ended.
    // Several threads may translate with one model at the same time.
    virtual std::vector<Hypothesis> translate(const std::vector<std::vector<std::string>>& sources,
                                              const DecodeOptions& options = {},
                                              const std::function<bool()>& shouldStop = {}) const = 0;

    // Source pieces per batch (the whole of a sentence that is longer).
    static constexpr int64_t batchTokens = 2048;
};

} // namespace q7l::engine
