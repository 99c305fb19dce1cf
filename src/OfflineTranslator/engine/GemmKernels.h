#pragma once

// What the product kernels of Gemm.cpp (float32) and GemmInt8.cpp (int8)
// share: how a product's weight rows are spread over the threads, the
// prefetching of streamed weights and which kernels the processor takes.
// Included by those two files, and by Transformer.cpp for its attention
// loops' sums.

#include "OfflineTranslator/engine/Gemm.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine::kernels {

// Runs body(first, count) over the n weight rows in blocks of `block`,
// the blocks shared among the calling thread's OpenMP team. Every output
// value is computed by one thread exactly as it would be alone, so the
// results do not depend on the number of threads.
template <typename Body>
void overWeightBlocks(int64_t n, int64_t block, int64_t operations, const Body& body) {
    const int64_t blocks = (n + block - 1) / block;
    if (blocks <= 1 || !worthSharing(operations)) {
        const SingleThreaded alone;
        for (int64_t b = 0; b < blocks; ++b)
            body(b * block, std::min(block, n - b * block));
        return;
    }
#pragma omp parallel for schedule(static)
    for (int64_t b = 0; b < blocks; ++b)
        body(b * block, std::min(block, n - b * block));
}

// A block size that gives every thread about the same share of n weight
// rows (when the work is worth sharing), a multiple of `multiple`, at most
// `largest`.
inline int64_t shareOf(int64_t n, int64_t operations, int64_t multiple, int64_t largest) {
    const int64_t threads = worthSharing(operations) ? omp_get_max_threads() : 1;
    const int64_t share = (n + threads - 1) / threads;
    return std::clamp((share + multiple - 1) / multiple * multiple, multiple, largest);
}

#if defined(__x86_64__)
// Every decoding step streams all weights from memory once. The hardware
// prefetcher alone keeps a single core well below what memory delivers, so
// the kernels ask for the weights ahead of use: far ahead into the level 2
// cache (which can have more reads in flight), and from there, shortly
// before use, into level 1.
constexpr int64_t farAhead = 16384;
constexpr int64_t nearAhead = 2048;

inline void prefetch(const void* p) {
    _mm_prefetch(static_cast<const char*>(p) + farAhead, _MM_HINT_T1);
    _mm_prefetch(static_cast<const char*>(p) + nearAhead, _MM_HINT_T0);
}

// The sum of a vector's eight values: halves, then pairs, then the two
// left.
__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

inline ProductPath selectedPath = ProductPath::automatic;

inline bool useAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported && selectedPath != ProductPath::libraries;
}

inline bool useAvxVnni() {
    static const bool supported = __builtin_cpu_supports("avxvnni");
    return supported && useAvx2() && selectedPath == ProductPath::automatic;
}
#endif

// Up to this many input rows go to our own kernels, more to the libraries.
constexpr int64_t fewRows = 8;

} // namespace q7l::engine::kernels
