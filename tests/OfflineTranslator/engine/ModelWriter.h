/*
 * Builds engine model files for tests, in memory and on disk. ModelWriter collects named variables
 * (shape, type tag, raw bytes) in a name-sorted map, plus aliases in call order, and bytes()
 * serialises them into one buffer that write() saves. RandomTransformer drives it: build()
 * replaces the writer, adds option scalars and Transformer weights drawn from a seeded Random, and
 * records in values the floats the engine should read back. write() then saves model.bin, both
 * vocabularies and, if asked, config.json, so build() must run first. floatToHalf and
 * halfToFloatValue round-trip float16 weights, so the recorded values match the stored halves.
 */
#pragma once

// Writes model folders in the engine's binary format ("model.bin" with its
// variables sorted by name, aliases, optional "config.json", the two
// vocabularies) for tests and benchmarks. Header-only, plain C++.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginetest {

// Its value is written as each variable's single type byte, so these explicit numbers are what
// readers of the file see.
enum class StoredType : uint8_t { float32 = 0, int8 = 1, int16 = 2, int32 = 3, float16 = 4 };

// Small deterministic generator, the same on every platform.
class Random {
public:
    // The seed is mixed with fixed constants before use, and the same seed gives the same sequence
    // on every run.
    explicit Random(uint64_t seed) : state_(seed * 2654435761u + 0x9e3779b97f4a7c15ull) {}
    // An xorshift step with shifts 13, 7 and 17 over 64 bits; each call advances state_ and
    // returns the new state.
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Uniform in [-range, range).
    float uniform(float range) {
        // The top 53 bits divided by 2^53 give a double in [0, 1), and times 2 minus 1 maps it to
        // [-1, 1) before scaling. For example, a draw of exactly one half gives 0 for any range.
        return static_cast<float>((static_cast<double>(next() >> 11) / 9007199254740992.0) * 2 -
                                  1) *
               range;
    }

private:
    uint64_t state_;
};

// Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits. Values below the
// smallest normal half become signed zero. Values too large, infinities and NaNs included, become
// signed infinity.
inline uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    // For example, 1.0f has stored exponent 127, which gives 15 here and the result 0x3c00.
    const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffffu;
    if (exponent <= 0)
        return sign; // tiny values become zero
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7c00u);
    // Round to nearest, ties to even.
    uint32_t half = (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    // rest holds the 13 dropped mantissa bits, and 0x1000 is exactly half a unit of the last kept
    // bit. A carry out of the mantissa moves into the exponent, so rounding up the largest finite
    // values can reach 0x7c00, infinity.
    const uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return static_cast<uint16_t>(sign | half);
}

// Inverts floatToHalf: the exponent is rebiased by 112 (127 - 15), exponent 31 maps to infinity or
// NaN, and exponent 0 gives signed zero, dropping any subnormal mantissa.
inline float halfToFloatValue(uint16_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    uint32_t bits = sign;
    if (exponent == 0x1f)
        bits |= 0x7f800000u | (mantissa << 13);
    else if (exponent != 0)
        bits |= ((exponent + 112) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The binary file itself.
class ModelWriter {
public:
    explicit ModelWriter(uint32_t version = 6, std::string modelType = "TransformerSpec",
                         uint32_t revision = 7)
        : version_(version), modelType_(std::move(modelType)), revision_(revision) {}

    // A second call with the same name replaces the earlier variable. The type tag is taken as
    // given, with no check against the shape or byte count.
    void add(const std::string& name, std::vector<int64_t> shape, StoredType type,
             std::vector<uint8_t> bytes) {
        variables_[name] = {std::move(shape), type, std::move(bytes)};
    }
    template <typename T>
    void addValues(const std::string& name, std::vector<int64_t> shape, StoredType type,
                   const std::vector<T>& values) {
        // Copies each value's in-memory representation, so numbers go to the file in host byte
        // order. An empty vector skips memcpy and stores zero bytes.
        std::vector<uint8_t> bytes(values.size() * sizeof(T));
        if (!bytes.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        add(name, std::move(shape), type, std::move(bytes));
    }
    void addFloats(const std::string& name, std::vector<int64_t> shape,
                   const std::vector<float>& values) {
        addValues(name, std::move(shape), StoredType::float32, values);
    }
    void addInt8Scalar(const std::string& name, int8_t value) {
        // An empty shape makes a rank-0 variable holding one element.
        addValues<int8_t>(name, {}, StoredType::int8, {value});
    }
    void addInt16Scalar(const std::string& name, int16_t value) {
        addValues<int16_t>(name, {}, StoredType::int16, {value});
    }
    void remove(const std::string& name) { variables_.erase(name); }
    bool has(const std::string& name) const { return variables_.contains(name); }
    // Aliases keep their call order and are neither deduplicated nor checked against existing
    // variables.
    void alias(const std::string& name, const std::string& target) {
        aliases_.emplace_back(name, target);
    }

    // Layout, in host byte order: u32 version, model type, u32 revision and u32 variable count.
    // Each variable then gives its name, u8 rank, a u32 per dimension, u8 type, u32 byte count and
    // the bytes. Last come a u32 alias count and the name and target pairs. Variables come out in
    // std::map key order, sorted by name.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        const auto put = [&out](const void* data, size_t size) {
            const auto* p = static_cast<const uint8_t*>(data);
            out.insert(out.end(), p, p + size);
        };
        const auto putU32 = [&](uint32_t value) { put(&value, 4); };
        const auto putString = [&](const std::string& text) {
            // Each string is a u16 length that counts the terminating NUL, followed by the
            // characters and the NUL; for example, "abc" is written as length 4 and four bytes.
            const auto length = static_cast<uint16_t>(text.size() + 1);
            put(&length, 2);
            put(text.c_str(), text.size() + 1);
        };
        putU32(version_);
        putString(modelType_);
        putU32(revision_);
        putU32(static_cast<uint32_t>(variables_.size()));
        for (const auto& [name, variable] : variables_) {
            putString(name);
            const auto rank = static_cast<uint8_t>(variable.shape.size());
            put(&rank, 1);
            // Dimensions are narrowed to 32 bits and the rank to 8 bits, so only shapes within
            // those limits survive.
            for (const int64_t dim : variable.shape)
                putU32(static_cast<uint32_t>(dim));
            const auto type = static_cast<uint8_t>(variable.type);
            put(&type, 1);
            putU32(static_cast<uint32_t>(variable.bytes.size()));
            put(variable.bytes.data(), variable.bytes.size());
        }
        putU32(static_cast<uint32_t>(aliases_.size()));
        for (const auto& [name, target] : aliases_) {
            putString(name);
            putString(target);
        }
        return out;
    }

    void write(const std::string& path) const { writeBytes(path, bytes()); }

    static void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        // Truncates any existing file. A failed open or write leaves the stream failed, which
        // raises runtime_error naming the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    static void writeText(const std::string& path, const std::string& text) {
        writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    struct Stored {
        std::vector<int64_t> shape;
        StoredType type = StoredType::float32;
        std::vector<uint8_t> bytes;
    };
    uint32_t version_;
    std::string modelType_;
    uint32_t revision_;
    // Keyed by name, so bytes() emits variables sorted and a repeated name keeps only the last
    // add().
    std::map<std::string, Stored> variables_;
    std::vector<std::pair<std::string, std::string>> aliases_;
};

// A random Transformer encoder-decoder. `values` keeps every weight as the
// engine should see it after reading (integer and half weights already
// converted back to float), so a test can compute the same model itself.
struct RandomTransformer {
    uint32_t version = 6;
    int encoderLayers = 2;
    int decoderLayers = 2;
    int modelSize = 16;
    int heads = 2;
    int ffnSize = 32;
    int sourceVocabulary = 20;
    int targetVocabulary = 24;
    int positions = 64;
    bool preNorm = false;
    int activation = 0; // 0 ReLU, 1 GELU (tanh), 3 GELU (erf)
    bool tiedProjection = false;
    StoredType weightType = StoredType::float32;
    bool writeConfig = true;
    uint64_t seed = 1;
    float range = 0.5f;
    bool keepValues = true;         // false: only write (large models)
    double layerNormEpsilon = 1e-5; // written to config.json unless it is the default

    // Filled by build() only when keepValues is set. It also holds alias names such as the encoder
    // position encodings, so a test can look up every name the engine resolves.
    std::map<std::string, std::vector<float>> values;
    // build() replaces this whole writer, using the chosen version and revision.
    ModelWriter writer{6};

    static std::string piece(char kind, int i) { return std::string(1, kind) + std::to_string(i); }
    // The target vocabulary written by write(): "<unk>", "</s>", "t2", "t3" …
    static std::string targetPiece(int id) {
        return id == 0 ? "<unk>" : id == 1 ? "</s>" : piece('t', id);
    }
    static int targetId(const std::string& piece) {
        // Inverts targetPiece: "t5" gives 5 through stoi of everything after the first character.
        return piece == "<unk>" ? 0 : piece == "</s>" ? 1 : std::stoi(piece.substr(1));
    }

    // Builds the variables; call before write() (tests may change `writer` in
    // between to break the file).
    // Files of binary version 5 and older are written in their layout: spec
    // revision 4, the options of both sides once at the top level, and the
    // tokens and flags of "config.json" as variables.
    void build() {
        // legacy selects revision 4 with shared options at the top level; otherwise each side gets
        // its own options under encoder/ and decoder/.
        const bool legacy = version <= 5;
        writer = ModelWriter(version, "TransformerSpec", legacy ? 4 : 7);
        values.clear();
        // Every random draw below comes from this one generator in call order. Adding, removing or
        // reordering a weight therefore changes all later values for the same seed, even though
        // the file itself is sorted by name.
        Random random(seed);
        const int64_t d = modelSize;
        const auto floats = [&](const std::string& name, std::vector<int64_t> shape, float range_,
                                float offset = 0) {
            // The count is the product of the dimensions; an empty shape gives one element.
            size_t count = 1;
            for (const int64_t dim : shape)
                count *= static_cast<size_t>(dim);
            std::vector<float> v(count);
            // Values lie in [offset - range_, offset + range_), so norm gammas sit near one.
            for (float& x : v)
                x = offset + random.uniform(range_);
            writer.addFloats(name, std::move(shape), v);
            if (keepValues)
                values[name] = v;
        };
        // Draws rows × columns values in [-range, range) and passes them to storeWeight, which
        // encodes them as weightType.
        const auto weight = [&](const std::string& prefix, int64_t rows, int64_t columns) {
            std::vector<float> w(static_cast<size_t>(rows * columns));
            for (float& x : w)
                x = random.uniform(range);
            storeWeight(prefix, rows, columns, w);
        };
        const auto linear = [&](const std::string& prefix, int64_t rows, int64_t columns) {
            weight(prefix, rows, columns);
            floats(prefix + "/bias", {rows}, 0.1f);
        };
        const auto norm = [&](const std::string& prefix) {
            floats(prefix + "/gamma", {d}, 0.2f, 1.0f);
            floats(prefix + "/beta", {d}, 0.1f);
        };
        const auto options = [&](const std::string& side) {
            writer.addInt16Scalar(side + "/num_heads", static_cast<int16_t>(heads));
            writer.addInt8Scalar(side + "/pre_norm", preNorm ? 1 : 0);
            writer.addInt8Scalar(side + "/activation", static_cast<int8_t>(activation));
            writer.addInt8Scalar(side + "/scale_embeddings", 1);
        };

        if (legacy) {
            const auto text = [&](const std::string& name, const std::string& value) {
                // Text tokens become int8 vectors of their characters without a terminating NUL;
                // for example, "</s>" gets shape {4}.
                writer.addValues<char>(name, {static_cast<int64_t>(value.size())}, StoredType::int8,
                                       std::vector<char>(value.begin(), value.end()));
            };
            // The legacy num_heads is an int8, while the per-side option above is an int16.
            writer.addInt8Scalar("num_heads", static_cast<int8_t>(heads));
            writer.addInt8Scalar("pre_norm", preNorm ? 1 : 0);
            writer.addInt8Scalar("activation", static_cast<int8_t>(activation));
            writer.addInt8Scalar("embeddings_merge", 0);
            writer.addInt16Scalar("alignment_heads", 1);
            writer.addInt16Scalar("alignment_layer", -1);
            writer.addInt8Scalar("encoder/scale_embeddings", 1);
            writer.addInt8Scalar("decoder/scale_embeddings", 1);
            writer.addInt8Scalar("with_source_bos", 0);
            writer.addInt8Scalar("with_source_eos", 1);
            writer.addInt8Scalar("with_target_bos", 1);
            text("unk_token", "<unk>");
            text("bos_token", "<s>");
            text("eos_token", "</s>");
        } else {
            options("encoder");
            options("decoder");
            writer.addInt8Scalar("encoder/embeddings_merge", 0);
            writer.addInt8Scalar("encoder/multi_query_attention", 0);
            writer.addInt8Scalar("decoder/alibi", 0);
            writer.addInt8Scalar("decoder/alibi_use_positive_positions", 0);
            writer.addInt8Scalar("decoder/scale_alibi", 0);
            writer.addInt16Scalar("decoder/alignment_heads", 1);
            writer.addInt16Scalar("decoder/alignment_layer", -1);
        }
        writer.addInt8Scalar("decoder/start_from_zero_embedding", 1);

        weight("encoder/embeddings_0", sourceVocabulary, d);
        weight("decoder/embeddings", targetVocabulary, d);
        // Sinusoidal positions, stored once and shared through an alias.
        std::vector<float> table(static_cast<size_t>(positions * d));
        for (int p = 0; p < positions; ++p)
            for (int64_t i = 0; i < d / 2; ++i) {
                const double rate = std::exp(-std::log(10000.0) * static_cast<double>(i) /
                                             static_cast<double>(d / 2 - 1));
                table[static_cast<size_t>(p * d + i)] = static_cast<float>(std::sin(p * rate));
                table[static_cast<size_t>(p * d + d / 2 + i)] =
                    static_cast<float>(std::cos(p * rate));
            }
        writer.addFloats("decoder/position_encodings/encodings", {positions, d}, table);
        if (keepValues) {
            values["decoder/position_encodings/encodings"] = table;
            // Recorded under both names because the alias below lets the engine see the decoder
            // table under the encoder name.
            values["encoder/position_encodings/encodings"] = table;
        }
        writer.alias("encoder/position_encodings/encodings",
                     "decoder/position_encodings/encodings");

        // Each encoder layer gets biased projections of 3d × d and d × d, a feed-forward pair of
        // ffnSize × d and d × ffnSize, and one layer norm per block.
        for (int l = 0; l < encoderLayers; ++l) {
            const std::string p = "encoder/layer_" + std::to_string(l);
            linear(p + "/self_attention/linear_0", 3 * d, d);
            linear(p + "/self_attention/linear_1", d, d);
            norm(p + "/self_attention/layer_norm");
            linear(p + "/ffn/linear_0", ffnSize, d);
            linear(p + "/ffn/linear_1", d, ffnSize);
            norm(p + "/ffn/layer_norm");
        }
        for (int l = 0; l < decoderLayers; ++l) {
            const std::string p = "decoder/layer_" + std::to_string(l);
            linear(p + "/self_attention/linear_0", 3 * d, d);
            linear(p + "/self_attention/linear_1", d, d);
            norm(p + "/self_attention/layer_norm");
            // Decoder layers add an attention block with d × d, 2d × d and d × d projections and
            // its own norm.
            linear(p + "/attention/linear_0", d, d);
            linear(p + "/attention/linear_1", 2 * d, d);
            linear(p + "/attention/linear_2", d, d);
            norm(p + "/attention/layer_norm");
            linear(p + "/ffn/linear_0", ffnSize, d);
            linear(p + "/ffn/linear_1", d, ffnSize);
            norm(p + "/ffn/layer_norm");
        }
        // The final encoder and decoder norms are written only for pre-norm models.
        if (preNorm) {
            norm("encoder/layer_norm");
            norm("decoder/layer_norm");
        }
        if (tiedProjection) {
            writer.alias("decoder/projection/weight", "decoder/embeddings/weight");
            // weight_scale exists only when storeWeight quantised to int8 or int16, so its alias
            // is added only then.
            if (writer.has("decoder/embeddings/weight_scale"))
                writer.alias("decoder/projection/weight_scale", "decoder/embeddings/weight_scale");
            if (keepValues)
                values["decoder/projection/weight"] = values["decoder/embeddings/weight"];
        } else {
            weight("decoder/projection", targetVocabulary, d);
        }
        // Always written, tied or not, and drawn last from the generator.
        floats("decoder/projection/bias", {targetVocabulary}, 0.1f);
    }

    // Writes model.bin, the vocabularies and (when asked) config.json.
    void write(const std::string& folder) const {
        writer.write(folder + "/model.bin");
        // The source vocabulary is <unk>, <s>, </s>, then s3 up to sourceVocabulary - 1; the three
        // special lines are written even if fewer entries are requested.
        std::string source = "<unk>\n<s>\n</s>\n";
        for (int i = 3; i < sourceVocabulary; ++i)
            source += piece('s', i) + "\n";
        // Line id matches targetPiece(id) for ids 0 to targetVocabulary - 1.
        std::string target = "<unk>\n</s>\n";
        for (int i = 2; i < targetVocabulary; ++i)
            target += piece('t', i) + "\n";
        ModelWriter::writeText(folder + "/source_vocabulary.txt", source);
        ModelWriter::writeText(folder + "/target_vocabulary.txt", target);
        if (writeConfig)
            ModelWriter::writeText(folder + "/config.json",
                                   "{\n  \"add_source_bos\": false,\n  \"add_source_eos\": true,\n"
                                   "  \"bos_token\": \"<s>\",\n  \"eos_token\": \"</s>\",\n"
                                   "  \"unk_token\": \"<unk>\",\n"
                                   "  \"decoder_start_token\": \"<s>\",\n"
                                   "  \"layer_norm_epsilon\": " +
                                       (layerNormEpsilon == 1e-5
                                            ? std::string("null")
                                            : std::to_string(layerNormEpsilon)) +
                                       ",\n"
                                       "  \"multi_query_attention\": false\n}\n");
    }

private:
    void storeWeight(const std::string& prefix, int64_t rows, int64_t columns,
                     std::vector<float> w) {
        const std::string name = prefix + "/weight";
        switch (weightType) {
        case StoredType::float32:
        case StoredType::int32:
            writer.addFloats(name, {rows, columns}, w);
            break;
        case StoredType::float16: {
            std::vector<uint16_t> halves(w.size());
            for (size_t i = 0; i < w.size(); ++i) {
                // Each weight is rounded to half and back, so values hold exactly what the stored
                // halves decode to.
                halves[i] = floatToHalf(w[i]);
                w[i] = halfToFloatValue(halves[i]);
            }
            writer.addValues(name, {rows, columns}, StoredType::float16, halves);
            break;
        }
        case StoredType::int8:
        case StoredType::int16: {
            // One scale per row for int8, one for the whole matrix for int16.
            const bool perRow = weightType == StoredType::int8;
            // scale = top / max|x| over each row for int8, or over the whole matrix for int16. An
            // all-zero row or matrix gets scale 1, and the largest magnitude maps to ±top.
            const float top = perRow ? 127.0f : 32767.0f;
            std::vector<float> scales;
            float overall = 0;
            for (const float x : w)
                overall = std::max(overall, std::fabs(x));
            for (int64_t r = 0; r < (perRow ? rows : 1); ++r) {
                float maximum = overall;
                if (perRow) {
                    maximum = 0;
                    for (int64_t c = 0; c < columns; ++c)
                        maximum =
                            std::max(maximum, std::fabs(w[static_cast<size_t>(r * columns + c)]));
                }
                scales.push_back(maximum > 0 ? top / maximum : 1.0f);
            }
            std::vector<int8_t> q8;
            std::vector<int16_t> q16;
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < columns; ++c) {
                    float& x = w[static_cast<size_t>(r * columns + c)];
                    const float s = scales[perRow ? static_cast<size_t>(r) : 0];
                    // Rounds with nearbyint in the current rounding mode, then stores back q / s.
                    // For example, a row maximum of 0.5 gives scale 254, so x = 0.1 becomes 25.4,
                    // rounds to 25 and reads back as 25/254 ≈ 0.0984.
                    const float q = std::nearbyint(x * s);
                    if (perRow)
                        q8.push_back(static_cast<int8_t>(q));
                    else
                        q16.push_back(static_cast<int16_t>(q));
                    x = q / s;
                }
            if (perRow) {
                writer.addValues(name, {rows, columns}, StoredType::int8, q8);
                // Scales are stored as multipliers (top / maximum), with shape {rows} for int8 and
                // a scalar for int16; the tied projection's alias checks for this name.
                writer.addFloats(prefix + "/weight_scale", {rows}, scales);
            } else {
                writer.addValues(name, {rows, columns}, StoredType::int16, q16);
                writer.addFloats(prefix + "/weight_scale", {}, scales);
            }
            break;
        }
        }
        if (keepValues)
            values[name] = std::move(w);
    }
};

} // namespace enginetest
