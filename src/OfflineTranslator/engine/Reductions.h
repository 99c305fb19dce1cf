#pragma once

// Softmax, log-softmax and layer normalisation of single rows, summed in
// the order of CTranslate2's 8-wide kernels (eight running sums folded
// pairwise, then the tail) with the same 8-wide exponential, so that the
// float values quantised to 8 bits at the next layer are the ones it
// computes: int8 decoding then picks the same tokens. Processors without
// AVX2 and FMA get the same order with the library's exponential.

#include <cstdint>

namespace q7l::engine {

// x ← exp(x - max) / Σ, in place.
void softmax(float* x, int64_t n);
// x ← x - max - log Σ exp(x - max), in place.
void logSoftmax(float* x, int64_t n);
// x ← (x - mean) · (gamma / sqrt(variance + epsilon)) + beta, in place,
// the variance taken as mean(x²) - mean².
void layerNorm(float* x, int64_t n, const float* gamma, const float* beta, float epsilon);
// x ← x + y, element by element (a residual, or a bias added to a row).
void addInto(float* x, const float* y, int64_t n);

} // namespace q7l::engine
