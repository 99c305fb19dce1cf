/*
 * Row-wise softmax, log-softmax, layer normalisation and addition, each public function choosing
 * at run time between AVX2/FMA kernels and portable loops that keep the same summation order. Both
 * paths sum in eight lanes over the largest multiple of eight, fold the lanes pairwise and add the
 * tail in sequence, so they differ only in whether multiply-adds are fused and which exponential
 * they use. The processor check runs once and is cached. Softmax, logSoftmax and layerNorm return
 * at once on an empty row, and every function works in place on floats the caller owns.
 */
#include "OfflineTranslator/engine/Reductions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine {

namespace {

// The number of floats in one AVX2 register. The portable loops use it too, so that both paths add
// in the same order.
constexpr int64_t width = 8;

// Eight lanes folded as (0+4, 1+5, 2+6, 3+7), then the halves of that,
// then the last pair.
float fold(const float lanes[width]) {
    float half[4];
    for (int i = 0; i < 4; ++i)
        half[i] = lanes[i] + lanes[i + 4];
    const float a = half[0] + half[2];
    const float b = half[1] + half[3];
    return a + b;
}

// Starts from the lowest finite float, so any finite entry replaces it.
float maximum(const float* x, int64_t n) {
    float top = std::numeric_limits<float>::lowest();
    for (int64_t i = 0; i < n; ++i)
        top = std::max(top, x[i]);
    return top;
}

// Σ map(x) in eight lanes, the tail added in sequence; rows up to eight
// long are summed in sequence.
template <typename Map>
float sumOf(const float* x, int64_t n, Map map) {
    // Example: n = 19 gives body = 16. Each lanes[l] collects x[l] and x[l+8], the fold sums the
    // eight lanes, then x[16], x[17] and x[18] are added one by one.
    if (n <= width) {
        float total = 0;
        for (int64_t i = 0; i < n; ++i)
            total += map(x[i]);
        return total;
    }
    const int64_t body = n - n % width;
    float lanes[width] = {};
    for (int64_t i = 0; i < body; i += width)
        for (int64_t l = 0; l < width; ++l)
            lanes[l] += map(x[i + l]);
    float total = fold(lanes);
    for (int64_t i = body; i < n; ++i)
        total += map(x[i]);
    return total;
}

float sum(const float* x, int64_t n) {
    return sumOf(x, n, [](float v) { return v; });
}

// a·b + c, in one rounding on the AVX2 path and in two otherwise.
template <bool fused>
[[gnu::always_inline]] inline float multiplyAdd(float a, float b, float c) {
    // `if constexpr` selects at compile time, so the portable instantiation holds no std::fma call
    // and rounds a·b before adding c.
    if constexpr (fused)
        return std::fma(a, b, c);
    else
        return a * b + c;
}

// Finishes a layer normalisation from the eight running sums of x and x²
// over x[0, body): the lanes fold into four, which take a tail of four or
// more in one more step; what remains is added in sequence. Inlined so
// that the AVX2 caller's target applies to the last loop.
template <bool fused>
[[gnu::always_inline]] inline void finishLayerNorm(float* x, int64_t n, int64_t body,
                                                   const float lanes[width],
                                                   const float squareLanes[width],
                                                   const float* gamma, const float* beta,
                                                   float epsilon) {
    float half[4];
    float squareHalf[4];
    for (int i = 0; i < 4; ++i) {
        half[i] = lanes[i] + lanes[i + 4];
        squareHalf[i] = squareLanes[i] + squareLanes[i + 4];
    }
    // Example: n = 14 leaves body = 8 and a tail of 6. x[8..11] go into the four half sums, next
    // becomes 12, and x[12] and x[13] are added in sequence.
    int64_t next = body;
    if (n - body >= 4) {
        for (int i = 0; i < 4; ++i) {
            half[i] += x[body + i];
            squareHalf[i] = multiplyAdd<fused>(x[body + i], x[body + i], squareHalf[i]);
        }
        next += 4;
    }
    float total = (half[0] + half[2]) + (half[1] + half[3]);
    float totalSquares = (squareHalf[0] + squareHalf[2]) + (squareHalf[1] + squareHalf[3]);
    for (int64_t i = next; i < n; ++i) {
        total += x[i];
        totalSquares = multiplyAdd<fused>(x[i], x[i], totalSquares);
    }
    // Both means multiply by one reciprocal of n, as CTranslate2's optimised
    // build computes them: dividing twice rounds differently now and then,
    // and such an ulp can tip an 8-bit rounding of the next layer's input.
    const float reciprocal = 1.0f / static_cast<float>(n);
    const float mean = total * reciprocal;
    // Rounding can make mean(x²) - mean² slightly negative for a nearly constant row. The clamp
    // keeps sqrt from returning NaN, which leaves inverse = 1/sqrt(epsilon).
    const float variance =
        std::max(multiplyAdd<fused>(-mean, mean, totalSquares * reciprocal), 0.0f);
    const float inverse = 1.0f / std::sqrt(variance + epsilon);
    // gamma and beta must hold n floats each. Entries are overwritten only here, after both sums
    // are complete, so the sums see the original row.
    for (int64_t i = 0; i < n; ++i)
        x[i] = multiplyAdd<fused>(x[i] - mean, inverse * gamma[i], beta[i]);
}

#if defined(__x86_64__)
// The Cephes exponential on eight floats: e^x = 2^k · e^r with k the
// nearest integer to x·log2(e) and the remainder's series to degree 7.
__attribute__((target("avx2,fma"))) __m256 exp8(__m256 x) {
    x = _mm256_min_ps(x, _mm256_set1_ps(88.3762626647949f));
    x = _mm256_max_ps(x, _mm256_set1_ps(-88.3762626647949f));
    // Adding 0.5 before the floor rounds x·log2(e) to the nearest integer, with halves rounding
    // up.
    const __m256 k = _mm256_floor_ps(
        _mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), _mm256_set1_ps(0.5f)));
    // r = x - k·ln 2, with ln 2 split in two parts.
    x = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), x);
    const __m256 square = _mm256_mul_ps(x, x);
    // The series in r is evaluated by Horner's rule with fused steps. The last step multiplies by
    // r² and adds r, and 1 is added after it.
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_fmadd_ps(y, square, x);
    y = _mm256_add_ps(y, _mm256_set1_ps(1.0f));
    // k is already integral, so truncation is exact. Adding the exponent bias 127 and shifting
    // left by 23 builds the float 2^k, which then scales e^r.
    __m256i power = _mm256_cvttps_epi32(k);
    power = _mm256_slli_epi32(_mm256_add_epi32(power, _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(power));
}

__attribute__((target("avx2,fma"))) float maximumAvx2(const float* x, int64_t n) {
    const int64_t body = n - n % width;
    // With n below eight no vector is loaded and the lanes stay at the lowest float, so the scalar
    // tail alone decides the result.
    __m256 lanes = _mm256_set1_ps(std::numeric_limits<float>::lowest());
    for (int64_t i = 0; i < body; i += width)
        lanes = _mm256_max_ps(lanes, _mm256_loadu_ps(x + i));
    alignas(32) float stored[width];
    _mm256_store_ps(stored, lanes);
    float top = std::numeric_limits<float>::lowest();
    for (const float lane : stored)
        top = std::max(top, lane);
    for (int64_t i = body; i < n; ++i)
        top = std::max(top, x[i]);
    return top;
}

// x[i] · factor or x[i] + term over a row, eight at a time.
__attribute__((target("avx2,fma"))) void scaleAvx2(float* x, int64_t n, float factor) {
    // Whole groups of eight use unaligned loads and stores, so x needs no particular alignment;
    // the remainder is scaled one by one.
    const int64_t body = n - n % width;
    const __m256 f = _mm256_set1_ps(factor);
    for (int64_t i = 0; i < body; i += width)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), f));
    for (int64_t i = body; i < n; ++i)
        x[i] *= factor;
}

__attribute__((target("avx2,fma"))) void shiftAvx2(float* x, int64_t n, float term) {
    const int64_t body = n - n % width;
    const __m256 t = _mm256_set1_ps(term);
    for (int64_t i = 0; i < body; i += width)
        _mm256_storeu_ps(x + i, _mm256_add_ps(_mm256_loadu_ps(x + i), t));
    for (int64_t i = body; i < n; ++i)
        x[i] += term;
}

// Loads up to eight floats, the missing ones zero.
__attribute__((target("avx2,fma"))) __m256 loadPart(const float* x, int64_t count) {
    // A full group loads straight from x. A partial group is copied into a zeroed aligned buffer,
    // so no float past x[count-1] is read.
    if (count == width)
        return _mm256_loadu_ps(x);
    alignas(32) float part[width] = {};
    std::copy(x, x + count, part);
    return _mm256_load_ps(part);
}

__attribute__((target("avx2,fma"))) void softmaxAvx2(float* x, int64_t n) {
    const __m256 top = _mm256_set1_ps(maximumAvx2(x, n));
    // Every group, including a last partial one, goes through exp8, so all entries use the same
    // exponential. The zero lanes of a partial load are computed but never copied back.
    for (int64_t i = 0; i < n; i += width) {
        const int64_t count = std::min(width, n - i);
        alignas(32) float out[width];
        _mm256_store_ps(out, exp8(_mm256_sub_ps(loadPart(x + i, count), top)));
        std::copy(out, out + count, x + i);
    }
    // Subtracting the maximum makes the largest term exp(0) = 1, so the sum is at least 1 and its
    // reciprocal is finite. The sum uses the scalar sumOf order, which the portable path shares.
    scaleAvx2(x, n, 1.0f / sum(x, n));
}

__attribute__((target("avx2,fma"))) float sumOfExponentialsAvx2(const float* x, int64_t n,
                                                                float top) {
    // Short rows use std::exp in sequence, as sumOf does on the portable path. Longer rows use
    // exp8 in lanes, and std::exp for the tail.
    if (n <= width) {
        float total = 0;
        for (int64_t i = 0; i < n; ++i)
            total += std::exp(x[i] - top);
        return total;
    }
    const int64_t body = n - n % width;
    const __m256 shift = _mm256_set1_ps(top);
    __m256 lanes = _mm256_setzero_ps();
    for (int64_t i = 0; i < body; i += width)
        lanes = _mm256_add_ps(lanes, exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), shift)));
    alignas(32) float stored[width];
    _mm256_store_ps(stored, lanes);
    float total = fold(stored);
    for (int64_t i = body; i < n; ++i)
        total += std::exp(x[i] - top);
    return total;
}

__attribute__((target("avx2,fma"))) void layerNormAvx2(float* x, int64_t n, const float* gamma,
                                                       const float* beta, float epsilon) {
    const int64_t body = n - n % width;
    __m256 sums = _mm256_setzero_ps();
    __m256 squares = _mm256_setzero_ps();
    for (int64_t i = 0; i < body; i += width) {
        const __m256 v = _mm256_loadu_ps(x + i);
        sums = _mm256_add_ps(sums, v);
        squares = _mm256_fmadd_ps(v, v, squares);
    }
    alignas(32) float lanes[width];
    alignas(32) float squareLanes[width];
    _mm256_store_ps(lanes, sums);
    _mm256_store_ps(squareLanes, squares);
    finishLayerNorm<true>(x, n, body, lanes, squareLanes, gamma, beta, epsilon);
}

// Only AVX2 is needed, since no multiply-add is used. Both pointers may be unaligned.
__attribute__((target("avx2"))) void addIntoAvx2(float* x, const float* y, int64_t n) {
    const int64_t body = n - n % 8;
    for (int64_t i = 0; i < body; i += 8)
        _mm256_storeu_ps(x + i, _mm256_add_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (int64_t i = body; i < n; ++i)
        x[i] += y[i];
}

bool hasAvx2() {
    // A function-local static is initialised once, and thread-safely, so the CPU query runs only
    // on the first call. Both AVX2 and FMA are required because exp8 and the layer normalisation
    // kernel use fused instructions.
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

} // namespace

// A zero or negative length returns without touching x. When AVX2 is present, its kernel replaces
// the whole computation.
void softmax(float* x, int64_t n) {
    if (n <= 0)
        return;
#if defined(__x86_64__)
    if (hasAvx2()) {
        softmaxAvx2(x, n);
        return;
    }
#endif
    const float top = maximum(x, n);
    for (int64_t i = 0; i < n; ++i)
        x[i] = std::exp(x[i] - top);
    const float inverse = 1.0f / sum(x, n);
    for (int64_t i = 0; i < n; ++i)
        x[i] *= inverse;
}

void logSoftmax(float* x, int64_t n) {
    if (n <= 0)
        return;
#if defined(__x86_64__)
    if (hasAvx2()) {
        const float top = maximumAvx2(x, n);
        // No division is needed: one shift of -(max + log Σ exp(x - max)) is added to every entry.
        // Example: x = {0, 0} gives max 0 and Σ 2, so both entries become -log 2.
        shiftAvx2(x, n, -top - std::log(sumOfExponentialsAvx2(x, n, top)));
        return;
    }
#endif
    const float top = maximum(x, n);
    const float total = sumOf(x, n, [top](float v) { return std::exp(v - top); });
    const float shift = -top - std::log(total);
    for (int64_t i = 0; i < n; ++i)
        x[i] += shift;
}

void layerNorm(float* x, int64_t n, const float* gamma, const float* beta, float epsilon) {
    if (n <= 0)
        return;
#if defined(__x86_64__)
    if (hasAvx2()) {
        layerNormAvx2(x, n, gamma, beta, epsilon);
        return;
    }
#endif
    // The same order without fused multiply-adds.
    const int64_t body = n - n % width;
    // The lanes start at zero. A row shorter than eight leaves body = 0, and all of it goes to the
    // tail steps of finishLayerNorm.
    float lanes[width] = {};
    float squareLanes[width] = {};
    for (int64_t i = 0; i < body; i += width)
        for (int64_t l = 0; l < width; ++l) {
            lanes[l] += x[i + l];
            squareLanes[l] += x[i + l] * x[i + l];
        }
    finishLayerNorm<false>(x, n, body, lanes, squareLanes, gamma, beta, epsilon);
}

// No length check is needed: for n ≤ 0 neither loop runs on either path. x and y must each hold n
// floats.
void addInto(float* x, const float* y, int64_t n) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        addIntoAvx2(x, y, n);
        return;
    }
#endif
    for (int64_t i = 0; i < n; ++i)
        x[i] += y[i];
}

} // namespace q7l::engine
