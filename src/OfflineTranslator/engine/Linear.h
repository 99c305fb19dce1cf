#pragma once

// Fully connected layers: y = x·Wᵀ + b for a batch of rows, in float32
// (OpenBLAS) or in 8-bit integers (oneDNN's u8 × s8 → s32 product with the
// input rows quantised on the fly).

#include "OfflineTranslator/engine/LargeBuffer.h"
#include "OfflineTranslator/engine/ModelFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace q7l::engine {

// Reads a weight matrix of any stored type as float32: integer weights are
// divided by their scale (one per row, or one for the whole matrix).
// `hugePages`: for weights that every decoding step reads.
LargeVector<float> dequantisedWeight(const ModelFile& file, const std::string& prefix, int64_t rows,
                                     int64_t columns, bool hugePages = false);

class Linear {
public:
    Linear() = default;
    // Reads "<prefix>/weight" (+ "weight_scale" for integer weights) and the
    // optional "<prefix>/bias"; the weight must be [outputs, inputs].
    // `hugePages`: the layer runs at every decoding step.
    static Linear load(const ModelFile& file, const std::string& prefix, int64_t outputs,
                       int64_t inputs, bool int8, bool hugePages = false);
    // Builds a layer from float32 weights ([outputs, inputs], row-major).
    static Linear fromFloat(LargeVector<float> weight, std::vector<float> bias, int64_t outputs,
                            int64_t inputs, bool int8, bool hugePages = false);

    int64_t outputs() const { return outputs_; }

    // y[rows, outputs] = x[rows, inputs] · Wᵀ + b.
    void forward(const float* x, int64_t rows, float* y) const;

private:
    void quantise(const LargeVector<float>& weight, bool hugePages);

    int64_t outputs_ = 0;
    int64_t inputs_ = 0;
    bool int8_ = false;
    LargeVector<float> weight_;     // float32 weights (float layers only)
    LargeVector<int8_t> quantised_; // int8 weights
    std::vector<float> scales_;     // one per output row
    std::vector<int32_t> offsets_;  // -128 × the sum of each row, undoes the +128 shift
    std::vector<float> bias_;
};

} // namespace q7l::engine
