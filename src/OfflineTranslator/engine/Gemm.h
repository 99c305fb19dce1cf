#pragma once

// Matrix products of the engine, all computing y = x·wᵀ for a batch of input
// rows x [rows, k] and a weight matrix w [n, k] stored row by row.

#include <cstdint>

namespace q7l::engine {

// Makes the libraries compute on the calling thread only. Called before
// every translation (the OpenMP setting belongs to the calling thread).
void useOneThread();

// Where the products for a few input rows (the decoding steps) are
// computed. By default our own kernels when the processor has AVX2 and FMA
// (integer products with AVX-VNNI where present), else the libraries;
// tests and measurements can hold them to a slower path. Larger products
// always go to the libraries.
enum class ProductPath { automatic, avx2, libraries };
void setProductPath(ProductPath path);

// float32: for a few rows a kernel that streams the weights once (with
// AVX2 and FMA; otherwise OpenBLAS's matrix-vector product for one row),
// OpenBLAS's full product for more.
void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y);

// int8: each input row is quantised to signed 8 bits with its own scale
// (127 / largest magnitude) and shifted by +128; oneDNN's u8 × s8 → s32
// product follows (or, for a few rows, our own kernel giving the same exact
// sums), `offsets` (-128 × each weight row's sum) undoes the shift, and the
// result is divided by both scales. Returns false when oneDNN refuses the
// product.
bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, int64_t n, int64_t k, float* y);

} // namespace q7l::engine
