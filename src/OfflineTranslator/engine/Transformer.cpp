#include "OfflineTranslator/engine/Transformer.h"

#include "OfflineTranslator/engine/TransformerModel.h"

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/GemmKernels.h"
#include "OfflineTranslator/engine/Reductions.h"

#include <oneapi/dnnl/dnnl.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine {

namespace {

// Runs body(i) for i in [0, count) on the calling thread's OpenMP team
// when `operations` (about the whole work) is worth it; each i runs on one
// thread, so results do not depend on the thread count.
template <typename Body> void forEach(int64_t count, int64_t operations, const Body& body) {
    if (count <= 1 || !worthSharing(operations)) {
        for (int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
#pragma omp parallel for schedule(dynamic)
    for (int64_t i = 0; i < count; ++i)
        body(i);
}

const Variable& floatVariable(const ModelFile& file, const std::string& name,
                              const std::vector<int64_t>& shape) {
    const Variable& variable = file.get(name);
    if (variable.shape != shape)
        throw ModelError("variable \"" + name + "\" has the shape " + shapeText(variable.shape) +
                         " where " + shapeText(shape) + " is expected");
    if (variable.type != DataType::float32 && variable.type != DataType::float16)
        throw ModelError("variable \"" + name + "\" should hold floating-point values");
    return variable;
}

// A scalar option stored as a variable; `fallback` when absent.
double option(const ModelFile& file, const std::string& name, double fallback) {
    const Variable* variable = file.find(name);
    return variable ? variable->scalar() : fallback;
}

bool flagOption(const ModelFile& file, const std::string& name, bool fallback) {
    const double value = option(file, name, fallback ? 1 : 0);
    if (value != 0 && value != 1)
        throw ModelError("option \"" + name + "\" should be 0 or 1");
    return value != 0;
}

Activation activationOption(const ModelFile& file, const std::string& name) {
    const double value = option(file, name, 0);
    if (value == 0)
        return Activation::relu;
    if (value == 1)
        return Activation::geluTanh;
    if (value == 3)
        return Activation::gelu;
    throw ModelError("option \"" + name + "\" names an unsupported activation (" +
                     std::to_string(static_cast<long long>(value)) + ")");
}

void requireOff(const ModelFile& file, const std::string& name, const char* what) {
    if (flagOption(file, name, false))
        throw ModelError(std::string("the model uses ") + what + ", which is not supported");
}

LayerNorm loadNorm(const ModelFile& file, const std::string& prefix, int64_t size, float epsilon) {
    LayerNorm norm;
    norm.gamma = file.floats(floatVariable(file, prefix + "/gamma", {size}));
    norm.beta = file.floats(floatVariable(file, prefix + "/beta", {size}));
    norm.epsilon = epsilon;
    return norm;
}

FeedForward loadFeedForward(const ModelFile& file, const std::string& prefix, int64_t d, bool int8,
                            WeightUse use, float epsilon) {
    const Variable& inner = file.get(prefix + "/linear_0/weight");
    if (inner.shape.size() != 2 || inner.shape[1] != d || inner.shape[0] <= 0)
        throw ModelError("variable \"" + inner.name + "\" has the shape " + shapeText(inner.shape) +
                         " where [ffn, " + std::to_string(d) + "] is expected");
    const int64_t hidden = inner.shape[0];
    FeedForward ffn;
    ffn.inner = Linear::load(file, prefix + "/linear_0", hidden, d, int8, use);
    ffn.outer = Linear::load(file, prefix + "/linear_1", d, hidden, int8, use);
    ffn.norm = loadNorm(file, prefix + "/layer_norm", d, epsilon);
    return ffn;
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int64_t n) {
    __m256 low = _mm256_setzero_ps();
    __m256 high = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        low = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), low);
        high = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), high);
    }
    if (i + 8 <= n) {
        low = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), low);
        i += 8;
    }
    float total = kernels::horizontalSum(_mm256_add_ps(low, high));
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

// out[c] += weight · row[c] for c < n.
__attribute__((target("avx2,fma"))) void addScaledAvx2(float weight, const float* row, int64_t n,
                                                       float* out) {
    const __m256 factor = _mm256_set1_ps(weight);
    int64_t c = 0;
    for (; c + 8 <= n; c += 8)
        _mm256_storeu_ps(
            out + c, _mm256_fmadd_ps(factor, _mm256_loadu_ps(row + c), _mm256_loadu_ps(out + c)));
    for (; c < n; ++c)
        out[c] += weight * row[c];
}

// attend() for a few queries with our own loops. The keys and values of a
// decoding step's caches have left the processor's caches since the last
// step (the weights streamed through them), so each key and value row is
// read once, whole and in order, for all heads, which the hardware
// prefetcher follows; reading a head's slice of every row in turn left
// the loop waiting on memory.
__attribute__((target("avx2,fma"))) void
attendFew(const float* queries, int64_t queryStride, int64_t rows, const float* keys,
          int64_t keyStride, const float* values, int64_t valueStride, int64_t length,
          int64_t heads, int64_t d, float scale, float* scores, float* out) {
    const int64_t headSize = d / heads;
    for (int64_t r = 0; r < rows; ++r) {
        const float* query = queries + r * queryStride;
        // scores [heads, length]
        for (int64_t j = 0; j < length; ++j) {
            const float* key = keys + j * keyStride;
            for (int64_t h = 0; h < heads; ++h)
                scores[h * length + j] =
                    scale * dotAvx2(query + h * headSize, key + h * headSize, headSize);
        }
        for (int64_t h = 0; h < heads; ++h)
            softmax(scores + h * length, length);
        float* row = out + r * d;
        std::fill(row, row + heads * headSize, 0.0f);
        for (int64_t j = 0; j < length; ++j) {
            const float* value = values + j * valueStride;
            for (int64_t h = 0; h < heads; ++h)
                addScaledAvx2(scores[h * length + j], value + h * headSize, headSize,
                              row + h * headSize);
        }
    }
}
#endif

// Multi-head attention of `rows` queries over `length` keys and values.
// Each matrix has its own row stride; `out` is [rows, d]. The scores are
// scaled by 1/sqrt(head size) within the first product.
//
// With `libraryProducts` both products are oneDNN's, a head at a time.
// Otherwise, where the float products take our own kernels (the processor
// has AVX2 and FMA and the libraries' path is not held), attendFew: a
// decoding step has one query per row, too few for the library's products
// to pay for their calls (two per head and layer), and reading the caches
// a row at a time keeps them streaming. int8 models keep the library's
// sums, as their next layer quantises these values to 8 bits and should
// see the same ones as the models' reference engine.
void attend(const float* queries, int64_t queryStride, int64_t rows, const float* keys,
            int64_t keyStride, const float* values, int64_t valueStride, int64_t length,
            int64_t heads, int64_t d, float* out, bool libraryProducts = true) {
    const int64_t headSize = d / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headSize));
    thread_local std::vector<float> weights;
#if defined(__x86_64__)
    if (!libraryProducts && kernels::useAvx2()) {
        weights.resize(static_cast<size_t>(heads * length));
        attendFew(queries, queryStride, rows, keys, keyStride, values, valueStride, length, heads,
                  d, scale, weights.data(), out);
        return;
    }
#endif
    weights.resize(static_cast<size_t>(rows * length));
    const SingleThreaded alone;
    for (int64_t h = 0; h < heads; ++h) {
        const int64_t offset = h * headSize;
        dnnl_sgemm('N', 'T', rows, length, headSize, scale, queries + offset, queryStride,
                   keys + offset, keyStride, 0.0f, weights.data(), length);
        for (int64_t r = 0; r < rows; ++r)
            softmax(weights.data() + r * length, length);
        dnnl_sgemm('N', 'N', rows, headSize, length, 1.0f, weights.data(), length, values + offset,
                   valueStride, 0.0f, out + offset, d);
    }
}

#if defined(__x86_64__)
const bool haveAvx2 = __builtin_cpu_supports("avx2");

// Eight at a time: the plain loop compiles to a branch per value, which
// the signs of a layer's outputs make unpredictable. The zero comes first
// so that a NaN stays one, as in the plain loop.
__attribute__((target("avx2"))) void reluAvx2(float* x, int64_t n) {
    const int64_t body = n - n % 8;
    const __m256 zero = _mm256_setzero_ps();
    for (int64_t i = 0; i < body; i += 8)
        _mm256_storeu_ps(x + i, _mm256_max_ps(zero, _mm256_loadu_ps(x + i)));
    for (int64_t i = body; i < n; ++i)
        x[i] = std::max(x[i], 0.0f);
}
#endif

void activateOne(Activation activation, float* x, int64_t n) {
    switch (activation) {
    case Activation::relu:
#if defined(__x86_64__)
        if (haveAvx2) {
            reluAvx2(x, n);
            break;
        }
#endif
        for (int64_t i = 0; i < n; ++i)
            x[i] = std::max(x[i], 0.0f);
        break;
    case Activation::gelu:
        for (int64_t i = 0; i < n; ++i)
            x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] / std::sqrt(2.0f)));
        break;
    case Activation::geluTanh: {
        const float c = std::sqrt(2.0f / static_cast<float>(M_PI));
        for (int64_t i = 0; i < n; ++i)
            x[i] = 0.5f * x[i] * (1.0f + std::tanh(c * (x[i] + 0.044715f * x[i] * x[i] * x[i])));
        break;
    }
    }
}

// The activation over `rows` rows of n values.
void activate(Activation activation, float* x, int64_t rows, int64_t n) {
    forEach(rows, rows * n * 4, [&](int64_t r) { activateOne(activation, x + r * n, n); });
}

} // namespace

void LayerNorm::apply(float* x, int64_t rows) const {
    const auto n = static_cast<int64_t>(gamma.size());
    forEach(rows, rows * n * 4, [&](int64_t r) { layerNorm(x + r * n, n, gamma.data(), beta.data(), epsilon); });
}

void Transformer::adoptLegacyOptionNames(ModelFile& file) {
    if (file.revision() >= 5)
        return;
    for (const char* side : {"encoder/", "decoder/"})
        for (const char* option : {"num_heads", "pre_norm", "activation"})
            file.addAlias(std::string(side) + option, option);
    file.addAlias("encoder/embeddings_merge", "embeddings_merge");
    file.addAlias("decoder/alignment_layer", "alignment_layer");
    file.addAlias("decoder/alignment_heads", "alignment_heads");
}

Transformer Transformer::load(const ModelFile& file, const ModelConfig& config, bool int8,
                              int64_t sourceVocabulary, int64_t targetVocabulary) {
    if (file.specName() != "TransformerSpec")
        throw ModelError("unsupported model type \"" + file.specName() +
                         "\" (a Transformer encoder-decoder is expected)");
    if (config.multiQueryAttention)
        throw ModelError("the model uses multi-query attention, which is not supported");
    // Files that leave the epsilon unset use 1e-5.
    const float epsilon = config.layerNormEpsilon.value_or(1e-5f);

    Transformer model;
    model.int8_ = int8;
    // The embeddings fix the model size.
    const Variable* sourceEmbeddings = file.find("encoder/embeddings_0/weight");
    std::string sourcePrefix = "encoder/embeddings_0";
    if (!sourceEmbeddings) {
        sourceEmbeddings = &file.get("encoder/embeddings/weight");
        sourcePrefix = "encoder/embeddings";
    }
    if (sourceEmbeddings->shape.size() != 2 || sourceEmbeddings->shape[1] <= 0)
        throw ModelError("variable \"" + sourceEmbeddings->name + "\" should be a matrix");
    const int64_t d = sourceEmbeddings->shape[1];
    model.modelSize_ = d;
    model.targetVocabulary_ = targetVocabulary;

    model.encoderHeads_ = static_cast<int64_t>(option(file, "encoder/num_heads", 8));
    model.decoderHeads_ = static_cast<int64_t>(option(file, "decoder/num_heads", 8));
    for (const int64_t heads : {model.encoderHeads_, model.decoderHeads_})
        if (heads <= 0 || d % heads != 0)
            throw ModelError("the number of attention heads (" + std::to_string(heads) +
                             ") does not divide the model size (" + std::to_string(d) + ")");
    model.encoderPreNorm_ = flagOption(file, "encoder/pre_norm", true);
    model.decoderPreNorm_ = flagOption(file, "decoder/pre_norm", true);
    model.encoderActivation_ = activationOption(file, "encoder/activation");
    model.decoderActivation_ = activationOption(file, "decoder/activation");
    model.encoderScaleEmbeddings_ = flagOption(file, "encoder/scale_embeddings", true);
    model.decoderScaleEmbeddings_ = flagOption(file, "decoder/scale_embeddings", true);
    model.startFromZero_ = flagOption(file, "decoder/start_from_zero_embedding", false);
    requireOff(file, "encoder/multi_query_attention", "multi-query attention");
    requireOff(file, "decoder/multi_query_attention", "multi-query attention");
    requireOff(file, "decoder/alibi", "ALiBi positions");
    requireOff(file, "with_relative_position", "relative positions");
    const double merge = option(file, "encoder/embeddings_merge", 0);
    if (merge != 0 && merge != 1)
        throw ModelError("option \"encoder/embeddings_merge\" has an unsupported value");
    // Options that only matter for features this engine does not offer
    // (alignments) or that ALiBi, which is refused above, would use.
    // The flag "layernorm_embedding" of older files is followed by the
    // weights of such a norm when it is set, and those would be refused.
    for (const char* name :
         {"decoder/alibi_use_positive_positions", "decoder/scale_alibi", "decoder/alignment_heads",
          "decoder/alignment_layer", "layernorm_embedding"})
        file.find(name);

    // Computed in int8, the embeddings are kept in int8 like every other
    // weight (a float model's quantised per row), and the rows looked up
    // are dequantised. A projection tied to the target embeddings shares
    // their matrix.
    if (sourceEmbeddings->shape[0] != sourceVocabulary)
        throw ModelError(
            "the source embeddings have " + std::to_string(sourceEmbeddings->shape[0]) +
            " rows but the source vocabulary has " + std::to_string(sourceVocabulary) + " pieces");
    const bool tied = file.resolvedName("decoder/projection/weight") ==
                      file.resolvedName("decoder/embeddings/weight");
    // The decoder's layers and the output projection are read whole at
    // every decoding step (streamed); the encoder once a sentence, and the
    // embeddings a row at a time.
    model.sourceEmbeddings_ =
        WeightMatrix::load(file, sourcePrefix, sourceVocabulary, d, int8, WeightUse::rows);
    model.targetEmbeddings_ =
        WeightMatrix::load(file, "decoder/embeddings", targetVocabulary, d, int8,
                           tied ? WeightUse::streamed : WeightUse::rows);

    // The encoder and decoder usually share one stored table.
    std::map<std::string, std::shared_ptr<const std::vector<float>>> tables;
    const auto positions = [&](const std::string& name) {
        const Variable& table = file.get(name);
        if (table.shape.size() != 2 || table.shape[1] != d || table.shape[0] <= 0)
            throw ModelError("variable \"" + name + "\" has the shape " + shapeText(table.shape) +
                             " where [positions, " + std::to_string(d) + "] is expected");
        auto& shared = tables[file.resolvedName(name)];
        if (!shared)
            shared = std::make_shared<const std::vector<float>>(
                file.floats(floatVariable(file, name, table.shape)));
        return shared;
    };
    model.encoderPositions_ = positions("encoder/position_encodings/encodings");
    model.decoderPositions_ = positions("decoder/position_encodings/encodings");

    for (int layer = 0;; ++layer) {
        const std::string prefix = "encoder/layer_" + std::to_string(layer);
        if (!file.find(prefix + "/self_attention/linear_0/weight"))
            break;
        EncoderLayer encoderLayer;
        Attention& attention = encoderLayer.selfAttention;
        attention.fused = Linear::load(file, prefix + "/self_attention/linear_0", 3 * d, d, int8,
                                       WeightUse::product);
        attention.output =
            Linear::load(file, prefix + "/self_attention/linear_1", d, d, int8, WeightUse::product);
        attention.norm = loadNorm(file, prefix + "/self_attention/layer_norm", d, epsilon);
        encoderLayer.ffn =
            loadFeedForward(file, prefix + "/ffn", d, int8, WeightUse::product, epsilon);
        model.encoderLayers_.push_back(std::move(encoderLayer));
    }
    for (int layer = 0;; ++layer) {
        const std::string prefix = "decoder/layer_" + std::to_string(layer);
        if (!file.find(prefix + "/self_attention/linear_0/weight"))
            break;
        DecoderLayer decoderLayer;
        Attention& self = decoderLayer.selfAttention;
        self.fused = Linear::load(file, prefix + "/self_attention/linear_0", 3 * d, d, int8,
                                  WeightUse::streamed);
        self.output = Linear::load(file, prefix + "/self_attention/linear_1", d, d, int8,
                                   WeightUse::streamed);
        self.norm = loadNorm(file, prefix + "/self_attention/layer_norm", d, epsilon);
        Attention& cross = decoderLayer.crossAttention;
        cross.query =
            Linear::load(file, prefix + "/attention/linear_0", d, d, int8, WeightUse::streamed);
        // Applied to the encoder's output once a sentence.
        cross.fused =
            Linear::load(file, prefix + "/attention/linear_1", 2 * d, d, int8, WeightUse::product);
        cross.output =
            Linear::load(file, prefix + "/attention/linear_2", d, d, int8, WeightUse::streamed);
        cross.norm = loadNorm(file, prefix + "/attention/layer_norm", d, epsilon);
        decoderLayer.ffn =
            loadFeedForward(file, prefix + "/ffn", d, int8, WeightUse::streamed, epsilon);
        model.decoderLayers_.push_back(std::move(decoderLayer));
    }
    if (model.encoderLayers_.empty() || model.decoderLayers_.empty())
        throw ModelError("the model has no encoder or no decoder layers");
    if (model.encoderPreNorm_)
        model.encoderNorm_ = loadNorm(file, "encoder/layer_norm", d, epsilon);
    if (model.decoderPreNorm_)
        model.decoderNorm_ = loadNorm(file, "decoder/layer_norm", d, epsilon);
    if (tied) {
        file.get("decoder/projection/weight");
        file.find("decoder/projection/weight_scale");
        model.projection_ = Linear::over(model.targetEmbeddings_, file, "decoder/projection");
    } else {
        model.projection_ = Linear::load(file, "decoder/projection", targetVocabulary, d, int8,
                                         WeightUse::streamed);
    }

    const std::vector<std::string> unused = file.unusedNames();
    if (!unused.empty()) {
        std::string names;
        for (size_t i = 0; i < unused.size() && i < 5; ++i)
            names += (i ? ", \"" : "\"") + unused[i] + "\"";
        throw ModelError("the model has variables this engine does not know: " + names +
                         (unused.size() > 5 ? " …" : ""));
    }
    return model;
}

void Transformer::embed(const WeightMatrix& table, const std::vector<float>& positions, bool scale,
                        const std::vector<int64_t>& ids, int64_t firstPosition,
                        int64_t positionStride, float* out) const {
    const int64_t d = modelSize_;
    const float factor = scale ? std::sqrt(static_cast<float>(d)) : 1.0f;
    for (size_t i = 0; i < ids.size(); ++i) {
        float* row = out + static_cast<int64_t>(i) * d;
        const float* position =
            positions.data() + (firstPosition + static_cast<int64_t>(i) * positionStride) * d;
        if (ids[i] < 0) {
            for (int64_t c = 0; c < d; ++c)
                row[c] = position[c];
        } else {
            table.rowAsFloat(ids[i], row);
            for (int64_t c = 0; c < d; ++c)
                row[c] = row[c] * factor + position[c];
        }
    }
}

void Transformer::feedForward(const FeedForward& ffn, bool preNorm, Activation activation, float* x,
                              int64_t rows) const {
    const int64_t d = modelSize_;
    // Kept between calls: decoding steps would otherwise allocate and clear
    // them every time.
    thread_local std::vector<float> input;
    thread_local std::vector<float> hidden;
    thread_local std::vector<float> output;
    input.assign(x, x + rows * d);
    if (preNorm)
        ffn.norm.apply(input.data(), rows);
    // Grown only, as the encoder's rows and the decoding steps' take turns.
    if (hidden.size() < static_cast<size_t>(rows * ffn.inner.outputs()))
        hidden.resize(static_cast<size_t>(rows * ffn.inner.outputs()));
    ffn.inner.forward(input.data(), rows, hidden.data());
    activate(activation, hidden.data(), rows, ffn.inner.outputs());
    if (output.size() < static_cast<size_t>(rows * d))
        output.resize(static_cast<size_t>(rows * d));
    ffn.outer.forward(hidden.data(), rows, output.data());
    addInto(x, output.data(), rows * d);
    if (!preNorm)
        ffn.norm.apply(x, rows);
}

std::vector<float> Transformer::encode(const std::vector<std::vector<int64_t>>& batch) const {
    const int64_t d = modelSize_;
    const auto count = static_cast<int64_t>(batch.size());
    // Where each sentence's rows start.
    std::vector<int64_t> first(batch.size() + 1, 0);
    for (size_t i = 0; i < batch.size(); ++i)
        first[i + 1] = first[i] + static_cast<int64_t>(batch[i].size());
    const int64_t rows = first.back();
    std::vector<float> x(static_cast<size_t>(rows * d));
    forEach(count, rows * d * 2, [&](int64_t i) {
        embed(sourceEmbeddings_, *encoderPositions_, encoderScaleEmbeddings_,
              batch[static_cast<size_t>(i)], 0, 1, x.data() + first[i] * d);
    });
    // Every layer writes these whole before reading them: left
    // uninitialised rather than cleared first.
    const auto scratch = [](size_t size) { return std::unique_ptr<float[]>(new float[size]); };
    const auto input = scratch(x.size());
    const auto fused = scratch(static_cast<size_t>(rows * 3 * d));
    const auto context = scratch(x.size());
    const auto output = scratch(x.size());
    for (const EncoderLayer& layer : encoderLayers_) {
        const Attention& attention = layer.selfAttention;
        std::copy(x.begin(), x.end(), input.get());
        if (encoderPreNorm_)
            attention.norm.apply(input.get(), rows);
        // The products take the rows of all sentences at once; attention
        // stays within each sentence.
        attention.fused.forward(input.get(), rows, fused.get());
        forEach(count, rows * (rows / std::max<int64_t>(1, count)) * d * 2, [&](int64_t i) {
            const float* own = fused.get() + first[i] * 3 * d;
            const int64_t length = first[i + 1] - first[i];
            attend(own, 3 * d, length, own + d, 3 * d, own + 2 * d, 3 * d, length, encoderHeads_, d,
                   context.get() + first[i] * d);
        });
        attention.output.forward(context.get(), rows, output.get());
        addInto(x.data(), output.get(), rows * d);
        if (!encoderPreNorm_)
            attention.norm.apply(x.data(), rows);
        feedForward(layer.ffn, encoderPreNorm_, encoderActivation_, x.data(), rows);
    }
    if (encoderPreNorm_)
        encoderNorm_.apply(x.data(), rows);
    return x;
}

DecoderState Transformer::startDecoding(const std::vector<float>& encoded,
                                        const std::vector<int64_t>& lengths) const {
    const int64_t d = modelSize_;
    DecoderState state;
    int64_t rows = 0;
    state.sources.resize(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        state.sources[i].length = lengths[i];
        rows += lengths[i];
    }
    // Written whole by each layer's product: left uninitialised.
    const std::unique_ptr<float[]> fused(new float[static_cast<size_t>(rows * 2 * d)]);
    for (const DecoderLayer& layer : decoderLayers_) {
        layer.crossAttention.fused.forward(encoded.data(), rows, fused.get());
        int64_t first = 0;
        for (DecoderState::Source& source : state.sources) {
            std::vector<float> keys;
            std::vector<float> values;
            keys.reserve(static_cast<size_t>(source.length * d));
            values.reserve(static_cast<size_t>(source.length * d));
            for (int64_t t = 0; t < source.length; ++t) {
                const float* row = fused.get() + (first + t) * 2 * d;
                keys.insert(keys.end(), row, row + d);
                values.insert(values.end(), row + d, row + 2 * d);
            }
            source.keys.push_back(std::move(keys));
            source.values.push_back(std::move(values));
            first += source.length;
        }
    }
    state.rows.assign(lengths.size(), 1);
    state.selfKeys.assign(decoderLayers_.size(), std::vector<std::vector<float>>(lengths.size()));
    state.selfValues = state.selfKeys;
    return state;
}

void Transformer::step(DecoderState& state, const std::vector<int64_t>& tokens,
                       std::vector<float>& logProbs, int64_t excluded) const {
    const int64_t d = modelSize_;
    const auto rows = static_cast<int64_t>(tokens.size());
    const auto sentences = static_cast<int64_t>(state.sources.size());
    std::vector<int64_t> first(state.rows.size() + 1, 0);
    for (size_t i = 0; i < state.rows.size(); ++i)
        first[i + 1] = first[i] + state.rows[i];
    int64_t sourceRows = 0;
    for (const DecoderState::Source& source : state.sources)
        sourceRows += source.length;
    // Kept between steps rather than allocated and cleared every time. The
    // references are the calling thread's buffers also where the threads
    // below use them.
    thread_local std::vector<float> buffers[6];
    std::vector<float>& x = buffers[0];
    std::vector<float>& input = buffers[1];
    std::vector<float>& fused = buffers[2];
    std::vector<float>& query = buffers[3];
    std::vector<float>& context = buffers[4];
    std::vector<float>& output = buffers[5];
    x.resize(static_cast<size_t>(rows * d));
    // Every row is at the same position.
    embed(targetEmbeddings_, *decoderPositions_, decoderScaleEmbeddings_, tokens, state.step, 0,
          x.data());

    fused.resize(static_cast<size_t>(rows * 3 * d));
    query.resize(x.size());
    context.resize(x.size());
    output.resize(x.size());
    for (size_t l = 0; l < decoderLayers_.size(); ++l) {
        const DecoderLayer& layer = decoderLayers_[l];
        {
            const Attention& attention = layer.selfAttention;
            input = x;
            if (decoderPreNorm_)
                attention.norm.apply(input.data(), rows);
            attention.fused.forward(input.data(), rows, fused.data());
            forEach(rows, rows * (state.step + 1) * d * 2, [&](int64_t r) {
                std::vector<float>& keys = state.selfKeys[l][static_cast<size_t>(r)];
                std::vector<float>& values = state.selfValues[l][static_cast<size_t>(r)];
                const float* row = fused.data() + r * 3 * d;
                // Room for several steps at once: growing a step at a time
                // copied every row's cache over and over in the first steps.
                if (keys.capacity() < keys.size() + d) {
                    keys.reserve(std::max(2 * keys.capacity(),
                                          static_cast<size_t>(state.roomForSteps * d)));
                    values.reserve(keys.capacity());
                }
                keys.insert(keys.end(), row + d, row + 2 * d);
                values.insert(values.end(), row + 2 * d, row + 3 * d);
                attend(row, 3 * d, 1, keys.data(), d, values.data(), d,
                       static_cast<int64_t>(keys.size()) / d, decoderHeads_, d,
                       context.data() + r * d, int8_);
            });
            attention.output.forward(context.data(), rows, output.data());
            addInto(x.data(), output.data(), rows * d);
            if (!decoderPreNorm_)
                attention.norm.apply(x.data(), rows);
        }
        {
            const Attention& attention = layer.crossAttention;
            input = x;
            if (decoderPreNorm_)
                attention.norm.apply(input.data(), rows);
            attention.query.forward(input.data(), rows, query.data());
            // The beams of one sentence attend to its encoder output together.
            forEach(sentences, rows * sourceRows / std::max<int64_t>(1, sentences) * d * 2,
                    [&](int64_t i) {
                const DecoderState::Source& source = state.sources[static_cast<size_t>(i)];
                attend(query.data() + first[i] * d, d, first[i + 1] - first[i],
                       source.keys[l].data(), d, source.values[l].data(), d, source.length,
                       decoderHeads_, d, context.data() + first[i] * d, int8_);
            });
            attention.output.forward(context.data(), rows, output.data());
            addInto(x.data(), output.data(), rows * d);
            if (!decoderPreNorm_)
                attention.norm.apply(x.data(), rows);
        }
        feedForward(layer.ffn, decoderPreNorm_, decoderActivation_, x.data(), rows);
    }
    if (decoderPreNorm_)
        decoderNorm_.apply(x.data(), rows);
    const int64_t vocabulary = targetVocabulary_;
    logProbs.resize(static_cast<size_t>(rows * vocabulary));
    projection_.forward(x.data(), rows, logProbs.data());
    forEach(rows, rows * vocabulary * 4, [&](int64_t r) {
        float* row = logProbs.data() + r * vocabulary;
        if (excluded >= 0 && excluded < vocabulary)
            row[excluded] = -std::numeric_limits<float>::infinity();
        logSoftmax(row, vocabulary);
    });
    ++state.step;
}

void Transformer::reorder(DecoderState& state, const std::vector<int64_t>& sentences,
                          const std::vector<int64_t>& rows, const std::vector<int64_t>& origins) {
    std::vector<DecoderState::Source> sources;
    sources.reserve(sentences.size());
    for (const int64_t i : sentences)
        sources.push_back(std::move(state.sources[static_cast<size_t>(i)]));
    state.sources = std::move(sources);
    state.rows = rows;
    std::vector<int> uses(static_cast<size_t>(state.rowCount()), 0);
    for (const int64_t origin : origins)
        ++uses[static_cast<size_t>(origin)];
    for (auto* cache : {&state.selfKeys, &state.selfValues}) {
        for (auto& beams : *cache) {
            std::vector<int> left = uses;
            // The caches of the rows no longer continued lend their memory
            // to the copies: in a beam search as many rows end as others
            // continue twice, so the copies need no new memory (whose
            // first use costs page faults) and write where the processor's
            // caches may still hold the lines.
            std::vector<std::vector<float>> spare;
            for (size_t r = 0; r < beams.size(); ++r)
                if (uses[r] == 0)
                    spare.push_back(std::move(beams[r]));
            std::vector<std::vector<float>> next;
            next.reserve(origins.size());
            // A row's cache is moved on its last use and copied before.
            for (const int64_t origin : origins) {
                auto& source = beams[static_cast<size_t>(origin)];
                if (--left[static_cast<size_t>(origin)] == 0) {
                    next.push_back(std::move(source));
                } else {
                    std::vector<float> copy;
                    if (!spare.empty()) {
                        copy = std::move(spare.back());
                        spare.pop_back();
                    }
                    // With the original's room for the steps to come, so
                    // that the next step does not copy it once more.
                    if (copy.capacity() < source.capacity())
                        copy.reserve(source.capacity());
                    copy.assign(source.begin(), source.end());
                    next.push_back(std::move(copy));
                }
            }
            beams = std::move(next);
        }
    }
}

} // namespace q7l::engine
