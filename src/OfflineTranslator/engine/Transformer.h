#pragma once

// The Transformer encoder-decoder: its weights as read from a model file and
// the forward computations (the encoder over a whole sentence, the decoder
// one step at a time with a key/value cache).

#include "OfflineTranslator/engine/Linear.h"
#include "OfflineTranslator/engine/ModelFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace q7l::engine {

enum class Activation { relu, geluTanh, gelu };

struct LayerNorm {
    std::vector<float> gamma;
    std::vector<float> beta;
    float epsilon = 1e-5f;
    // In place over `rows` rows of gamma.size() values.
    void apply(float* x, int64_t rows) const;
};

struct Attention {
    Linear query; // cross-attention only
    Linear fused; // self: [query; key; value], cross: [key; value]
    Linear output;
    LayerNorm norm;
};

struct FeedForward {
    Linear inner;
    Linear outer;
    LayerNorm norm;
};

struct EncoderLayer {
    Attention selfAttention;
    FeedForward ffn;
};

struct DecoderLayer {
    Attention selfAttention;
    Attention crossAttention;
    FeedForward ffn;
};

// What the decoder keeps between steps for a batch of sentences: each
// sentence's encoder keys and values per layer (shared by its beams) and
// each row's (beam's) own keys and values of the steps so far. The rows of
// one sentence follow each other, sentence after sentence.
struct DecoderState {
    struct Source {
        int64_t length = 0;
        std::vector<std::vector<float>> keys;   // per layer [length, d]
        std::vector<std::vector<float>> values; // per layer [length, d]
    };
    int64_t step = 0;
    // Steps a row's cache has room for when it is first made: the
    // search's step limit, within bounds, so that a short decoding never
    // moves its caches to larger memory.
    int64_t roomForSteps = 16;
    std::vector<Source> sources; // the sentences still decoded
    std::vector<int64_t> rows;   // rows per sentence
    // [layer][row] → [step, d]
    std::vector<std::vector<std::vector<float>>> selfKeys;
    std::vector<std::vector<std::vector<float>>> selfValues;

    int64_t rowCount() const {
        return selfKeys.empty() ? 0 : static_cast<int64_t>(selfKeys[0].size());
    }
};

class Transformer {
public:
    // Reads the weights and options; throws ModelError for anything it
    // does not understand or whose size does not fit.
    static Transformer load(const ModelFile& file, const ModelConfig& config, bool int8,
                            int64_t sourceVocabulary, int64_t targetVocabulary);
    // Files of spec revision 4 and older keep the options of both sides
    // once, at the top level ("num_heads", "pre_norm", …): makes them
    // answer to the names of the newer layout.
    static void adoptLegacyOptionNames(ModelFile& file);

    int64_t targetVocabularySize() const { return targetVocabulary_; }
    int64_t maxPositions() const {
        return static_cast<int64_t>(decoderPositions_->size()) / modelSize_;
    }
    int64_t maxSourcePositions() const {
        return static_cast<int64_t>(encoderPositions_->size()) / modelSize_;
    }
    // True when the first decoder input is a zero vector rather than the
    // start token's embedding.
    bool startsFromZero() const { return startFromZero_; }

    // The encoder output of a batch of sentences: their rows one after the
    // other, [Σ lengths, d]. Every sentence gets the values it would get
    // alone.
    std::vector<float> encode(const std::vector<std::vector<int64_t>>& batch) const;
    // The state before the first step, one row per sentence; `lengths`
    // are the sentences' lengths in `encoded`.
    DecoderState startDecoding(const std::vector<float>& encoded,
                               const std::vector<int64_t>& lengths) const;
    // One decoder step for every row: `tokens` holds each row's previous
    // token (-1 for the zero start vector). Writes the log-probabilities
    // [rows, vocabulary]; the token `excluded` (if not -1) gets none of
    // the probability. Each row's values are those it would get alone.
    void step(DecoderState& state, const std::vector<int64_t>& tokens, std::vector<float>& logProbs,
              int64_t excluded = -1) const;
    // Keeps the sentences `sentences` (indices into state.sources, in their
    // new order) with `rows[i]` rows each; new row r continues what row
    // origins[r] held.
    static void reorder(DecoderState& state, const std::vector<int64_t>& sentences,
                        const std::vector<int64_t>& rows, const std::vector<int64_t>& origins);

private:
    void embed(const WeightMatrix& table, const std::vector<float>& positions, bool scale,
               const std::vector<int64_t>& ids, int64_t firstPosition, int64_t positionStride,
               float* out) const;
    void feedForward(const FeedForward& ffn, bool preNorm, Activation activation, float* x,
                     int64_t rows) const;

    int64_t modelSize_ = 0;
    int64_t targetVocabulary_ = 0;
    int64_t encoderHeads_ = 0;
    int64_t decoderHeads_ = 0;
    bool encoderPreNorm_ = false;
    bool decoderPreNorm_ = false;
    Activation encoderActivation_ = Activation::relu;
    Activation decoderActivation_ = Activation::relu;
    bool encoderScaleEmbeddings_ = true;
    bool decoderScaleEmbeddings_ = true;
    bool startFromZero_ = false;
    bool int8_ = false; // int8 products (attention then keeps oneDNN's sums)

    WeightMatrix sourceEmbeddings_;
    WeightMatrix targetEmbeddings_;
    std::shared_ptr<const std::vector<float>> encoderPositions_;
    std::shared_ptr<const std::vector<float>> decoderPositions_;
    std::vector<EncoderLayer> encoderLayers_;
    std::vector<DecoderLayer> decoderLayers_;
    LayerNorm encoderNorm_; // pre-norm only
    LayerNorm decoderNorm_; // pre-norm only
    Linear projection_;
};

} // namespace q7l::engine
