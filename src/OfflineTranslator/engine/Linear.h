#pragma once

// Fully connected layers: y = x·Wᵀ + b for a batch of rows, in float32
// (productFloat: our kernel for a few rows, oneDNN for more, OpenBLAS on
// processors without AVX2) or in 8-bit integers (oneDNN's u8 × s8 → s32
// product with the input rows quantised on the fly).

#include "OfflineTranslator/engine/LargeBuffer.h"
#include "OfflineTranslator/engine/ModelFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace q7l::engine {

// How a weight matrix is used, which decides where it is kept.
enum class WeightUse {
    rows,     // a row at a time (embeddings)
    product,  // in products once a sentence (the encoder, the keys and
              // values the decoder takes from its output)
    streamed, // read whole at every decoding step
};

// A weight matrix [rows, columns] as the engine keeps it: float32, or int8
// with one scale per row. Shared where one stored weight serves twice (a
// projection tied to the embeddings).
struct WeightMatrix {
    int64_t rows = 0;
    int64_t columns = 0;
    // The items, in a buffer of their own or in the mapped model file.
    std::shared_ptr<const float> values;              // float32 matrices
    bool packed = false; // float32 values packed (packFloatWeights)
    std::shared_ptr<const int8_t> quantised;          // int8 matrices
    std::shared_ptr<const std::vector<float>> scales; // int8: one per row
    // int8 matrices used in products: -128 × each row's sum.
    std::shared_ptr<const std::vector<int32_t>> offsets;

    // Reads "<prefix>/weight" (+ "weight_scale" for integer weights), which
    // must be [rows, columns]. `int8`: kept in int8 (quantised per row when
    // stored otherwise, rounded, or cut towards zero in files before binary
    // version 5), else in float32 (integers times 1/scale).
    // A streamed matrix goes into a buffer of its own, aligned and, when
    // large, on huge pages (LargeAllocator), float32 packed where the
    // processor takes packed weights: the decoding steps' kernels run
    // fastest there. Any other matrix stored as it is kept is used
    // from the mapped file, which costs neither a copy nor memory of its
    // own; the rest is converted into buffers of their own.
    static WeightMatrix load(const ModelFile& file, const std::string& prefix, int64_t rows,
                             int64_t columns, bool int8, WeightUse use);

    bool isInt8() const { return quantised != nullptr; }
    // Row `row` in float32 (int8 rows times 1/scale).
    void rowAsFloat(int64_t row, float* out) const;
};

class Linear {
public:
    Linear() = default;
    // Reads "<prefix>/weight" as WeightMatrix::load does, and the optional
    // "<prefix>/bias"; the weight must be [outputs, inputs].
    static Linear load(const ModelFile& file, const std::string& prefix, int64_t outputs,
                       int64_t inputs, bool int8, WeightUse use);
    // A layer over an existing matrix, with the optional "<prefix>/bias".
    static Linear over(WeightMatrix weight, const ModelFile& file, const std::string& prefix);

    int64_t outputs() const { return weight_.rows; }

    // y[rows, outputs] = x[rows, inputs] · Wᵀ + b.
    void forward(const float* x, int64_t rows, float* y) const;

private:
    WeightMatrix weight_;
    std::vector<float> bias_;
    bool roundInputs_ = true; // files before binary version 5 cut instead of rounding
};

} // namespace q7l::engine
