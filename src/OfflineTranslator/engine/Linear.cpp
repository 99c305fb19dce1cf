#include "OfflineTranslator/engine/Linear.h"

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/TransformerModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace q7l::engine {

namespace {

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
    const Variable* scale = file.find(prefix + "/weight_scale");
    if (!scale)
        throw ModelError("integer weight \"" + weight.name + "\" has no \"weight_scale\"");
    if (scale->type != DataType::float32 && scale->type != DataType::float16)
        throw ModelError("variable \"" + scale->name + "\" should hold floating-point values");
    if (!(scale->count == 1 || (scale->shape.size() == 1 && scale->shape[0] == rows)))
        throw ModelError("variable \"" + scale->name + "\" should hold one value or one per row");
    std::vector<float> scales = scale->toFloat();
    for (const float s : scales)
        if (!(s > 0) || !std::isfinite(s))
            throw ModelError("variable \"" + scale->name + "\" holds a scale that is not positive");
    if (scales.size() == 1)
        scales.assign(static_cast<size_t>(rows), scales[0]);
    return scales;
}

} // namespace

LargeVector<float> dequantisedWeight(const ModelFile& file, const std::string& prefix, int64_t rows,
                                     int64_t columns, bool hugePages) {
    const Variable& weight = file.get(prefix + "/weight");
    checkShape(weight, {rows, columns});
    if (weight.type == DataType::int32)
        throw ModelError("variable \"" + weight.name + "\" has the unsupported type int32");
    LargeVector<float> values(weight.count, 0.0f, LargeAllocator<float>(hugePages));
    weight.copyAsFloat(values.data());
    if (weight.type != DataType::int8 && weight.type != DataType::int16) {
        if (const Variable* scale = file.find(prefix + "/weight_scale"))
            throw ModelError("variable \"" + scale->name + "\" belongs to no integer weight");
        return values;
    }
    const std::vector<float> scales = rowScales(file, weight, prefix, rows);
    for (int64_t r = 0; r < rows; ++r) {
        const float s = scales[static_cast<size_t>(r)];
        float* row = values.data() + r * columns;
        for (int64_t c = 0; c < columns; ++c)
            row[c] /= s;
    }
    return values;
}

Linear Linear::load(const ModelFile& file, const std::string& prefix, int64_t outputs,
                    int64_t inputs, bool int8, bool hugePages) {
    std::vector<float> bias;
    if (const Variable* b = file.find(prefix + "/bias")) {
        checkShape(*b, {outputs});
        if (b->type != DataType::float32 && b->type != DataType::float16)
            throw ModelError("variable \"" + b->name + "\" should hold floating-point values");
        bias = b->toFloat();
    }
    const Variable& weight = file.get(prefix + "/weight");
    if (int8 && weight.type == DataType::int8) {
        // The stored integers and scales are used as they are.
        checkShape(weight, {outputs, inputs});
        Linear layer;
        layer.outputs_ = outputs;
        layer.inputs_ = inputs;
        layer.int8_ = true;
        layer.scales_ = rowScales(file, weight, prefix, outputs);
        layer.quantised_ = LargeVector<int8_t>(weight.count, 0, LargeAllocator<int8_t>(hugePages));
        std::memcpy(layer.quantised_.data(), weight.data, weight.count);
        layer.offsets_.resize(static_cast<size_t>(outputs));
        for (int64_t r = 0; r < outputs; ++r) {
            int32_t sum = 0;
            for (int64_t c = 0; c < inputs; ++c)
                sum += layer.quantised_[static_cast<size_t>(r * inputs + c)];
            layer.offsets_[static_cast<size_t>(r)] = -128 * sum;
        }
        layer.bias_ = std::move(bias);
        return layer;
    }
    // Weights that are about to be quantised need no huge pages themselves.
    return fromFloat(dequantisedWeight(file, prefix, outputs, inputs, hugePages && !int8),
                     std::move(bias), outputs, inputs, int8, hugePages);
}

Linear Linear::fromFloat(LargeVector<float> weight, std::vector<float> bias, int64_t outputs,
                         int64_t inputs, bool int8, bool hugePages) {
    Linear layer;
    layer.outputs_ = outputs;
    layer.inputs_ = inputs;
    layer.bias_ = std::move(bias);
    if (int8) {
        layer.int8_ = true;
        layer.quantise(weight, hugePages);
    } else {
        layer.weight_ = std::move(weight);
    }
    return layer;
}

// The same quantisation as stored int8 weights: one scale per row,
// 127 / the row's largest magnitude, rounded to the nearest integer.
void Linear::quantise(const LargeVector<float>& weight, bool hugePages) {
    quantised_ = LargeVector<int8_t>(weight.size(), 0, LargeAllocator<int8_t>(hugePages));
    scales_.resize(static_cast<size_t>(outputs_));
    offsets_.resize(static_cast<size_t>(outputs_));
    for (int64_t r = 0; r < outputs_; ++r) {
        const float* row = weight.data() + r * inputs_;
        float maximum = 0;
        for (int64_t c = 0; c < inputs_; ++c)
            maximum = std::max(maximum, std::fabs(row[c]));
        const float scale = maximum > 0 ? 127.0f / maximum : 1.0f;
        int32_t sum = 0;
        for (int64_t c = 0; c < inputs_; ++c) {
            const float q = std::clamp(std::nearbyint(row[c] * scale), -127.0f, 127.0f);
            const auto value = static_cast<int8_t>(q);
            quantised_[static_cast<size_t>(r * inputs_ + c)] = value;
            sum += value;
        }
        scales_[static_cast<size_t>(r)] = scale;
        offsets_[static_cast<size_t>(r)] = -128 * sum;
    }
}

void Linear::forward(const float* x, int64_t rows, float* y) const {
    if (rows <= 0)
        return;
    if (!int8_) {
        productFloat(x, rows, weight_.data(), outputs_, inputs_, y);
    } else if (!productInt8(x, rows, quantised_.data(), scales_.data(), offsets_.data(), outputs_,
                            inputs_, y)) {
        // oneDNN refused the product: compute it in float32 from the
        // dequantised weights instead.
        for (int64_t m = 0; m < rows; ++m) {
            for (int64_t n = 0; n < outputs_; ++n) {
                const int8_t* w = quantised_.data() + n * inputs_;
                float sum = 0;
                for (int64_t k = 0; k < inputs_; ++k)
                    sum += x[m * inputs_ + k] * static_cast<float>(w[k]);
                y[m * outputs_ + n] = sum / scales_[static_cast<size_t>(n)];
            }
        }
    }
    if (!bias_.empty())
        for (int64_t m = 0; m < rows; ++m)
            for (int64_t n = 0; n < outputs_; ++n)
                y[m * outputs_ + n] += bias_[static_cast<size_t>(n)];
}

} // namespace q7l::engine
