#pragma once

// Fully connected layers: y = x·Wᵀ + b for a batch of rows, in float32
// (OpenBLAS) or in 8-bit integers (oneDNN's u8 × s8 → s32 product with the
// input rows quantised on the fly).

#include "OfflineTranslator/engine/LargeBuffer.h"
#include "OfflineTranslator/engine/ModelFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace q7l::engine {

// A weight matrix [rows, columns] as the engine keeps it: float32, or int8
// with one scale per row. Shared where one stored weight serves twice (a
// projection tied to the embeddings).
struct WeightMatrix {
    int64_t rows = 0;
    int64_t columns = 0;
    std::shared_ptr<const LargeVector<float>> values;     // float32 matrices
    std::shared_ptr<const LargeVector<int8_t>> quantised; // int8 matrices
    std::shared_ptr<const std::vector<float>> scales;     // int8: one per row
    std::shared_ptr<const std::vector<int32_t>> offsets;  // int8: -128 × each row's sum

    // Reads "<prefix>/weight" (+ "weight_scale" for integer weights), which
    // must be [rows, columns], each item read straight into the buffer that
    // keeps it. `int8`: kept in int8 (quantised per row when stored
    // otherwise, rounded, or cut towards zero in files before binary
    // version 5), else in float32 (integers times 1/scale). Large
    // matrices go on huge pages (LargeAllocator).
    static WeightMatrix load(const ModelFile& file, const std::string& prefix, int64_t rows,
                             int64_t columns, bool int8);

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
                       int64_t inputs, bool int8);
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
