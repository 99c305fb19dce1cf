#pragma once

// Matrix products of the engine, all computing y = x·wᵀ for a batch of input
// rows x [rows, k] and a weight matrix w [n, k] stored row by row.

#include <cstdint>

namespace q7l::engine {

// Makes the libraries compute on the calling thread only. Called before
// every translation (the OpenMP setting belongs to the calling thread).
void useOneThread();

// float32: OpenBLAS (a matrix-vector product for one row, a kernel that
// streams the weights once for a few rows, a full product otherwise).
void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y);

// int8: each input row is quantised to signed 8 bits with its own scale
// (127 / largest magnitude) and shifted by +128; oneDNN's u8 × s8 → s32
// product follows, `offsets` (-128 × each weight row's sum) undoes the
// shift, and the result is divided by both scales. Returns false when
// oneDNN refuses the product.
bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, int64_t n, int64_t k, float* y);

} // namespace q7l::engine
