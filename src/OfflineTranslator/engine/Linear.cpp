/*
 * Loads the weight matrix of a fully connected layer from a ModelFile and keeps it in one of three
 * forms: plain float32, packed float32, or int8 with per-row scales and row offsets.
 * WeightMatrix::load picks the form from the stored type, the `int8` flag and the WeightUse.
 * Stored int8 is kept as it is, unstreamed float32 is mapped straight from the file, streamed
 * float32 is packed block by block, and anything else is converted through a float32 buffer.
 * Linear::over adds the optional bias and fills in offsets that load left out, so forward can read
 * scales and offsets for any int8 weight. forward sends the work to a float or int8 product and
 * falls back to a float loop over rowAsFloat when the int8 product returns false.
 */
#include "OfflineTranslator/engine/Linear.h"

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/TransformerModel.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace q7l::engine {

namespace {

// Compares the whole shape, rank included, so [4, 8] against an expected [4, 8, 1] throws.
void checkShape(const Variable& variable, const std::vector<int64_t>& expected) {
    if (variable.shape != expected)
        throw ModelError("variable \"" + variable.name + "\" has the shape " +
                         shapeText(variable.shape) + " where " + shapeText(expected) +
                         " is expected");
}

// The scales of an integer weight, one per row (a single stored scale is
// repeated). Throws ModelError when they are missing or malformed.
std::vector<float> rowScales(const ModelFile& file, const Variable& weight,
                             const std::string& prefix, int64_t rows) {
    const std::string name = prefix + "/weight_scale";
    const Variable* scale = file.find(name);
    if (!scale) {
        // Reports the alias target actually looked up, so a missing scale of an aliased weight
        // names the variable that really is absent.
        const std::string resolved = file.resolvedName(name);
        throw ModelError(file.origin() + ": missing variable \"" + resolved +
                         "\", the scales of the integer weight \"" + weight.name + "\"" +
                         (resolved != name ? " (asked for as \"" + name + "\")" : ""));
    }
    if (scale->type != DataType::float32 && scale->type != DataType::float16)
        throw ModelError("variable \"" + scale->name + "\" should hold floating-point values");
    // Accepts a single value in any shape, or a rank-1 vector of exactly `rows` values; for 512
    // rows, [512] passes and [2, 256] does not.
    if (!(scale->count == 1 || (scale->shape.size() == 1 && scale->shape[0] == rows)))
        throw ModelError("variable \"" + scale->name + "\" should hold one value or one per row");
    std::vector<float> scales = file.floats(*scale);
    // The negated comparison also rejects NaN, and infinities fail isfinite; every scale is later
    // divided into 1, so zero is refused too.
    for (const float s : scales)
        if (!(s > 0) || !std::isfinite(s))
            throw ModelError("variable \"" + scale->name + "\" holds a scale that is not positive");
    // A single stored scale is broadcast so callers can always index by row.
    if (scales.size() == 1)
        scales.assign(static_cast<size_t>(rows), scales[0]);
    return scales;
}

// Integer rows times 1/scale, in place.
void dequantiseRows(float* values, int64_t rows, int64_t columns,
                    const std::vector<float>& scales) {
    for (int64_t r = 0; r < rows; ++r) {
        // A stored value times 1/scale undoes quantisation: with scale 254, a stored 127 becomes
        // 0.5.
        const float inverse = 1.0f / scales[static_cast<size_t>(r)];
        float* row = values + r * columns;
        for (int64_t c = 0; c < columns; ++c)
            row[c] *= inverse;
    }
}

// One scale per row, 127 / the row's largest magnitude, each value rounded
// to the nearest integer (ties to even) or cut towards zero.
void quantiseRows(const float* values, int64_t rows, int64_t columns, bool round, int8_t* out,
                  std::vector<float>& scales) {
    scales.resize(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; ++r) {
        const float* row = values + r * columns;
        // With a row whose largest magnitude is 2.0 the scale is 63.5, so 1.0 maps to 63.5, which
        // nearbyint turns into 64 (ties to even in the default rounding mode) and the cast cuts to
        // 63.
        const float scale = quantisationScale(row, columns);
        int8_t* target = out + r * columns;
        for (int64_t c = 0; c < columns; ++c)
            target[c] =
                static_cast<int8_t>(round ? std::nearbyint(row[c] * scale) : row[c] * scale);
        scales[static_cast<size_t>(r)] = scale;
    }
}

} // namespace

// Tries the cheapest form first and returns as soon as one applies; the final path reads
// everything as float32 and requantises when `int8` is set.
WeightMatrix WeightMatrix::load(const ModelFile& file, const std::string& prefix, int64_t rows,
                                int64_t columns, bool int8, WeightUse use) {
    const Variable& weight = file.get(prefix + "/weight");
    checkShape(weight, {rows, columns});
    if (weight.type == DataType::int32)
        throw ModelError("variable \"" + weight.name + "\" has the unsupported type int32");
    const bool integer = weight.type == DataType::int8 || weight.type == DataType::int16;
    // A scale next to a float weight would otherwise go unread, so it is treated as a malformed
    // file.
    if (!integer)
        if (const Variable* scale = file.find(prefix + "/weight_scale"))
            throw ModelError("variable \"" + scale->name + "\" belongs to no integer weight");

    WeightMatrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    const auto count = static_cast<size_t>(rows * columns);
    const bool streamed = use == WeightUse::streamed;
    // Stored int8 kept as int8; scales are read in every branch, offsets only when the matrix will
    // feed products.
    if (int8 && weight.type == DataType::int8) {
        // The stored integers and scales are used as they are.
        auto offsets = std::make_shared<std::vector<int32_t>>(static_cast<size_t>(rows));
        // Streamed matrices are never mapped. MAP_POPULATE is asked for unless only single rows
        // are read. A null result (small variable held in memory, misaligned offset, failed mmap)
        // drops to the block-by-block read below.
        if (auto mapped =
                streamed ? nullptr : file.mappedItems(weight, 1, use != WeightUse::rows)) {
            // The aliasing shared_ptr keeps the mapping alive as long as the matrix pointer is
            // held.
            matrix.quantised = std::shared_ptr<const int8_t>(
                mapped, reinterpret_cast<const int8_t*>(mapped.get()));
            // Row lookups never use offsets, so the vector allocated above is dropped;
            // Linear::over recomputes offsets if such a matrix later serves in products.
            if (use == WeightUse::rows)
                offsets.reset();
            else
                shiftOffsets(matrix.quantised.get(), rows, columns, offsets->data());
        } else {
            // Read a block of rows at a time, summed while still in cache.
            auto values =
                std::make_shared<LargeVector<int8_t>>(count, LargeAllocator<int8_t>(true));
            // About 256 KiB of items per block, at least one row: 512 columns give 512 rows per
            // block. The ranges passed to readRaw are byte counts, which equal item counts for
            // int8.
            const int64_t block = std::max<int64_t>(1, (256 << 10) / std::max<int64_t>(1, columns));
            for (int64_t first = 0; first < rows; first += block) {
                const int64_t part = std::min(block, rows - first);
                int8_t* target = values->data() + first * columns;
                file.readRaw(weight, static_cast<size_t>(first * columns),
                             static_cast<size_t>(part * columns), target);
                shiftOffsets(target, part, columns, offsets->data() + first);
            }
            matrix.quantised = std::shared_ptr<const int8_t>(values, values->data());
        }
        matrix.scales = std::make_shared<std::vector<float>>(rowScales(file, weight, prefix, rows));
        matrix.offsets = std::move(offsets);
        return matrix;
    }
    if (!int8 && !streamed && weight.type == DataType::float32) {
        // Rows are copied out (memcpy) and products read with unaligned
        // loads where the processor takes our kernel, so the items need
        // no alignment then.
        const size_t alignment = floatWeightsReadInPlace() ? 1 : alignof(float);
        // If mapping is refused (for instance a small variable already held in memory), control
        // falls through to the conversion path at the end.
        if (auto mapped = file.mappedItems(weight, alignment, use != WeightUse::rows)) {
            matrix.values =
                std::shared_ptr<const float>(mapped, reinterpret_cast<const float*>(mapped.get()));
            return matrix;
        }
    }
    if (!int8 && streamed && weight.type == DataType::float32 && packsFloatWeights(columns)) {
        // Read a block of rows at a time and packed while still in cache.
        auto values = std::make_shared<LargeVector<float>>(
            static_cast<size_t>(packedFloatCount(rows, columns)), LargeAllocator<float>(true));
        // Rows per block fill about 256 KiB of floats, rounded down to a multiple of 4 and at
        // least 4: 1024 columns give 262144 / 4096 = 64 rows; 100000 columns give 0, raised to 4.
        const int64_t block = std::max<int64_t>(4, (256 << 10) / (4 * columns) / 4 * 4);
        std::vector<float> buffer(static_cast<size_t>(std::min(block, rows) * columns));
        for (int64_t first = 0; first < rows; first += block) {
            const int64_t part = std::min(block, rows - first);
            // Unlike the int8 path, offsets and sizes here are in bytes, hence the sizeof(float)
            // factor.
            file.readRaw(weight, static_cast<size_t>(first * columns) * sizeof(float),
                         static_cast<size_t>(part * columns) * sizeof(float), buffer.data());
            // packFloatRows is given the block's first row and the total row count, so it can
            // place each block into the whole packed layout.
            packFloatRows(buffer.data(), first, part, rows, columns, values->data());
        }
        matrix.values = std::shared_ptr<const float>(values, values->data());
        matrix.packed = true;
        return matrix;
    }
    // Everything else passes through float32 (integers times 1/scale);
    // int8 layers quantise that per row.
    auto values = std::make_shared<LargeVector<float>>(count, LargeAllocator<float>(!int8));
    file.readFloats(weight, values->data());
    // Integer weights are brought back to real values first, so an int16 weight for an int8 layer
    // is quantised from its dequantised values.
    if (integer)
        dequantiseRows(values->data(), rows, columns, rowScales(file, weight, prefix, rows));
    if (!int8) {
        matrix.values = std::shared_ptr<const float>(values, values->data());
        return matrix;
    }
    auto quantised = std::make_shared<LargeVector<int8_t>>(count, LargeAllocator<int8_t>(true));
    auto scales = std::make_shared<std::vector<float>>();
    // Binary version 5 and later round to nearest; earlier files truncate, matching roundInputs_
    // in Linear::over.
    quantiseRows(values->data(), rows, columns, file.version() >= 5, quantised->data(), *scales);
    if (use != WeightUse::rows) {
        auto offsets = std::make_shared<std::vector<int32_t>>(static_cast<size_t>(rows));
        shiftOffsets(quantised->data(), rows, columns, offsets->data());
        matrix.offsets = std::move(offsets);
    }
    matrix.quantised = std::shared_ptr<const int8_t>(quantised, quantised->data());
    matrix.scales = std::move(scales);
    return matrix;
}

// Checks packed first, then plain float values, then int8; an int8 matrix needs `scales`, which
// load always sets for that form.
void WeightMatrix::rowAsFloat(int64_t row, float* out) const {
    if (packed) {
        unpackFloatRow(values.get(), row, columns, out);
        return;
    }
    if (values) {
        std::memcpy(out, values.get() + row * columns,
                    sizeof(float) * static_cast<size_t>(columns));
        return;
    }
    const int8_t* stored = quantised.get() + row * columns;
    const float inverse = 1.0f / (*scales)[static_cast<size_t>(row)];
    for (int64_t c = 0; c < columns; ++c)
        out[c] = static_cast<float>(stored[c]) * inverse;
}

Linear Linear::load(const ModelFile& file, const std::string& prefix, int64_t outputs,
                    int64_t inputs, bool int8, WeightUse use) {
    return over(WeightMatrix::load(file, prefix, outputs, inputs, int8, use), file, prefix);
}

// Takes the matrix by value so the offsets added below belong to this layer's copy; any buffers it
// points to are shared through shared_ptr.
Linear Linear::over(WeightMatrix weight, const ModelFile& file, const std::string& prefix) {
    Linear layer;
    layer.roundInputs_ = file.version() >= 5;
    if (const Variable* b = file.find(prefix + "/bias")) {
        // The bias must have exactly one value per output row.
        checkShape(*b, {weight.rows});
        if (b->type != DataType::float32 && b->type != DataType::float16)
            throw ModelError("variable \"" + b->name + "\" should hold floating-point values");
        layer.bias_ = file.floats(*b);
    }
    // Fills the offsets that a row-only load omitted, because forward reads them without checking.
    if (weight.isInt8() && !weight.offsets) {
        auto offsets = std::make_shared<std::vector<int32_t>>(static_cast<size_t>(weight.rows));
        shiftOffsets(weight.quantised.get(), weight.rows, weight.columns, offsets->data());
        weight.offsets = std::move(offsets);
    }
    layer.weight_ = std::move(weight);
    return layer;
}

// Returns without writing y when there are no rows. Otherwise y must have room for rows × outputs
// floats.
void Linear::forward(const float* x, int64_t rows, float* y) const {
    if (rows <= 0)
        return;
    const int64_t outputs = weight_.rows;
    const int64_t inputs = weight_.columns;
    const float* bias = bias_.empty() ? nullptr : bias_.data();
    if (!weight_.isInt8()) {
        if (weight_.packed)
            productPackedFloat(x, rows, weight_.values.get(), outputs, inputs, y, bias);
        else
            productFloat(x, rows, weight_.values.get(), outputs, inputs, y, bias);
        return;
    }
    // A false return means the int8 product did not run and y is still to be filled.
    if (productInt8(x, rows, weight_.quantised.get(), weight_.scales->data(),
                    weight_.offsets->data(), bias, outputs, inputs, y, roundInputs_))
        return;
    // oneDNN refused the product: compute it in float32 from the
    // dequantised weights instead.
    std::vector<float> row(static_cast<size_t>(inputs));
    // Outputs form the outer loop so each weight row is dequantised once and reused for every
    // input row; output (m, n) lands at y[m * outputs + n].
    for (int64_t n = 0; n < outputs; ++n) {
        weight_.rowAsFloat(n, row.data());
        for (int64_t m = 0; m < rows; ++m) {
            float sum = 0;
            for (int64_t k = 0; k < inputs; ++k)
                sum += x[m * inputs + k] * row[static_cast<size_t>(k)];
            y[m * outputs + n] = sum + (bias ? bias[n] : 0.0f);
        }
    }
}

} // namespace q7l::engine
