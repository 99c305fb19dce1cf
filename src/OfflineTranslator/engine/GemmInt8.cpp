// The 8-bit integer products: input rows quantised on the fly, u8 × s8 → s32
// sums in our own kernels for a few rows and oneDNN's for more.

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/GemmKernels.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine {

namespace {

using namespace kernels;

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline int32_t horizontalSum(__m256i v) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

// Adds the products of 32 input bytes (shifted by +128) with 32 weight
// bytes to eight 32-bit lanes, exactly.
//
// AVX-VNNI multiplies unsigned by signed bytes and sums each four products
// into a lane without any saturation; the offsets then undo the shift. (The
// instruction is written out because the compiler's intrinsic would need
// the whole kernel built for AVX-VNNI, tails included.)
struct VnniDot {
    static constexpr bool shifted = true;
    __attribute__((target("avx2"))) static __m256i apply(__m256i sum, __m256i input,
                                                         __m256i weights) {
        asm("%{vex%} vpdpbusd %2, %1, %0" : "+x"(sum) : "x"(input), "x"(weights));
        return sum;
    }
};

// Plain AVX2 sums pairs of byte products in 16 bits with saturation, which
// the shifted inputs (up to 255) would overflow. So the weights' magnitudes
// (at most 128) are multiplied by the signed inputs (at most 127) carrying
// the weights' signs: a pair stays within 2 × 128 × 127 = 32,512, and the
// sums need no offsets.
struct Avx2Dot {
    static constexpr bool shifted = false;
    __attribute__((target("avx2"))) static __m256i apply(__m256i sum, __m256i input,
                                                         __m256i weights) {
        const __m256i signedInput = _mm256_xor_si256(input, _mm256_set1_epi8(-128));
        const __m256i pairs =
            _mm256_maddubs_epi16(_mm256_abs_epi8(weights), _mm256_sign_epi8(signedInput, weights));
        return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
};

// The same for 8-bit integers: `Count` quantised input rows against every
// weight row, giving the exact sums of (input - 128) × weight, as oneDNN
// does with the offsets.
template <int Count, typename Dot>
__attribute__((target("avx2"))) void
int8RowsAgainstWeights(const uint8_t* x, const int8_t* w, const int32_t* offsets, int64_t n,
                       int64_t k, int32_t* y, int64_t yStride) {
    const int64_t vectorEnd = k - k % 32;
    // The tail in plain integers; shifted sums then take the offsets.
    const auto finish = [&](const uint8_t* xr, const int8_t* wr, int32_t sum, int64_t row) {
        const int32_t shift = Dot::shifted ? 0 : 128;
        for (int64_t c = vectorEnd; c < k; ++c)
            sum += (static_cast<int32_t>(xr[c]) - shift) * wr[c];
        return Dot::shifted ? sum + offsets[row] : sum;
    };
    int64_t j = 0;
    for (; j + 2 <= n; j += 2) {
        const int8_t* w0 = w + j * k;
        const int8_t* w1 = w0 + k;
        __m256i a0[Count];
        __m256i a1[Count];
#pragma GCC unroll 4
        for (int i = 0; i < Count; ++i)
            a0[i] = a1[i] = _mm256_setzero_si256();
        for (int64_t c = 0; c < vectorEnd; c += 32) {
            prefetch(w0 + c);
            prefetch(w1 + c);
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + c));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + c));
#pragma GCC unroll 4
            for (int i = 0; i < Count; ++i) {
                const __m256i xv =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i * k + c));
                a0[i] = Dot::apply(a0[i], xv, v0);
                a1[i] = Dot::apply(a1[i], xv, v1);
            }
        }
        for (int i = 0; i < Count; ++i) {
            y[i * yStride + j] = finish(x + i * k, w0, horizontalSum(a0[i]), j);
            y[i * yStride + j + 1] = finish(x + i * k, w1, horizontalSum(a1[i]), j + 1);
        }
    }
    for (; j < n; ++j) {
        const int8_t* wr = w + j * k;
        for (int i = 0; i < Count; ++i) {
            __m256i sum = _mm256_setzero_si256();
            for (int64_t c = 0; c < vectorEnd; c += 32)
                sum = Dot::apply(
                    sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i * k + c)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wr + c)));
            y[i * yStride + j] = finish(x + i * k, wr, horizontalSum(sum), j);
        }
    }
}

// The sum of k signed bytes: pairs through a multiply-add with ones into
// 16 bits (at most 2 × 128 in magnitude), then into 32.
__attribute__((target("avx2"))) int32_t byteSumAvx2(const int8_t* w, int64_t k) {
    const int64_t vectorEnd = k - k % 32;
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i sums = _mm256_setzero_si256();
    for (int64_t c = 0; c < vectorEnd; c += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + c));
        sums = _mm256_add_epi32(
            sums, _mm256_madd_epi16(_mm256_maddubs_epi16(ones, v), _mm256_set1_epi16(1)));
    }
    int32_t sum = horizontalSum(sums);
    for (int64_t c = vectorEnd; c < k; ++c)
        sum += w[c];
    return sum;
}

// Input rows in groups of four against the weight rows first to
// first + count. With more than one group the weights go in blocks that
// stay in the level 2 cache while every group passes over them, so that
// they come from memory once.
template <typename Dot>
void int8FewRows(const uint8_t* x, int64_t rows, const int8_t* w, const int32_t* offsets,
                 int64_t first, int64_t count, int64_t n, int64_t k, int32_t* y) {
    const int64_t block =
        rows > 4 ? std::max<int64_t>(16, (128 << 10) / std::max<int64_t>(1, k)) : count;
    for (int64_t start = first; start < first + count; start += block) {
        const int64_t part = std::min(block, first + count - start);
        for (int64_t m = 0; m < rows;) {
            const int64_t group = std::min<int64_t>(rows - m, 4);
            const auto kernel = group == 4   ? int8RowsAgainstWeights<4, Dot>
                                : group == 3 ? int8RowsAgainstWeights<3, Dot>
                                : group == 2 ? int8RowsAgainstWeights<2, Dot>
                                             : int8RowsAgainstWeights<1, Dot>;
            kernel(x + m * k, w + start * k, offsets + start, part, k, y + m * n + start, n);
            m += group;
        }
    }
}

#endif

} // namespace

namespace {

// The exact sums c of the columns first to first + count of every row
// become c·(1/s) / s_w (+ bias): s the input row's scale, s_w the weight
// row's. Eight at a time where the processor has AVX2, with the same
// operations in the same order as one at a time.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void dequantiseAvx2(const int32_t* sums, int64_t rows, int64_t n,
                                                    int64_t first, int64_t count,
                                                    const float* rowScales,
                                                    const float* weightScales, const float* bias,
                                                    float* y) {
    const int64_t last = first + count;
    for (int64_t m = 0; m < rows; ++m) {
        const float inverse = 1.0f / rowScales[m];
        const __m256 inverses = _mm256_set1_ps(inverse);
        const int32_t* p = sums + m * n;
        float* out = y + m * n;
        int64_t j = first;
        for (; j + 8 <= last; j += 8) {
            __m256 v = _mm256_mul_ps(
                _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j))),
                inverses);
            v = _mm256_div_ps(v, _mm256_loadu_ps(weightScales + j));
            if (bias)
                v = _mm256_add_ps(v, _mm256_loadu_ps(bias + j));
            _mm256_storeu_ps(out + j, v);
        }
        for (; j < last; ++j)
            out[j] = static_cast<float>(p[j]) * inverse / weightScales[j] + (bias ? bias[j] : 0.0f);
    }
}
#endif

void dequantise(const int32_t* sums, int64_t rows, int64_t n, int64_t first, int64_t count,
                const float* rowScales, const float* weightScales, const float* bias, float* y) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        dequantiseAvx2(sums, rows, n, first, count, rowScales, weightScales, bias, y);
        return;
    }
#endif
    for (int64_t m = 0; m < rows; ++m) {
        const float inverse = 1.0f / rowScales[m];
        const int32_t* p = sums + m * n;
        float* out = y + m * n;
        for (int64_t j = first; j < first + count; ++j)
            out[j] = static_cast<float>(p[j]) * inverse / weightScales[j] + (bias ? bias[j] : 0.0f);
    }
}

// The u8 × s8 → s32 product with the offsets, on the fastest path the
// processor has: for a few rows our own kernels, otherwise oneDNN (for
// larger blocks, and on processors without AVX2). Each block of weight
// rows is dequantised (finish(first, count)) right after its sums, while
// they are still in cache, on the thread that computed them.
template <typename Finish>
bool integerProduct(const uint8_t* input, int64_t rows, const int8_t* w, const int32_t* offsets,
                    int64_t n, int64_t k, int32_t* product, const Finish& finish) {
#if defined(__x86_64__)
    if (rows <= fewRows && useAvx2()) {
        const bool vnni = useAvxVnni();
        const int64_t operations = rows * n * k;
        overWeightBlocks(n, shareOf(n, operations, 16, n), operations,
                         [&](int64_t first, int64_t count) {
            if (vnni)
                int8FewRows<VnniDot>(input, rows, w, offsets, first, count, n, k, product);
            else
                int8FewRows<Avx2Dot>(input, rows, w, offsets, first, count, n, k, product);
            finish(first, count);
        });
        return true;
    }
#endif
    // Large weight matrices go in blocks of rows: oneDNN is markedly faster
    // on blocks that stay in cache than on the whole of a vocabulary-sized
    // projection. The blocks are shared among the threads (oneDNN computes
    // each on the thread that asks).
    std::atomic<bool> failed = false;
    const int64_t operations = rows * n * k;
    overWeightBlocks(n, shareOf(n, operations, 64, 2048), operations,
                     [&](int64_t first, int64_t count) {
        if (dnnl_gemm_u8s8s32('N', 'T', 'R', rows, count, k, 1.0f, input, k, 0, w + first * k, k,
                              0, 0.0f, product + first, n, offsets + first) != dnnl_success)
            failed = true;
        else
            finish(first, count);
    });
    return !failed;
}

} // namespace

namespace {

#if defined(__x86_64__)
// x·s + 128 as one fused multiply-add, eight at a time; the largest
// magnitude over eight lanes first.
__attribute__((target("avx2,fma"))) float quantiseInputRowAvx2(const float* row, int64_t k,
                                                               bool round, uint8_t* out) {
    const int64_t vectorEnd = k - k % 8;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 top = _mm256_setzero_ps();
    for (int64_t c = 0; c < vectorEnd; c += 8)
        top = _mm256_max_ps(top, _mm256_andnot_ps(sign, _mm256_loadu_ps(row + c)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, top);
    float maximum = 0;
    for (const float lane : lanes)
        maximum = std::max(maximum, lane);
    for (int64_t c = vectorEnd; c < k; ++c)
        maximum = std::max(maximum, std::fabs(row[c]));
    const float scale = maximum != 0 ? 127.0f / maximum : 1.0f;
    const __m256 scales = _mm256_set1_ps(scale);
    const __m256 shift = _mm256_set1_ps(128.0f);
    for (int64_t c = 0; c < vectorEnd; c += 8) {
        __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(row + c), scales, shift);
        if (round)
            v = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // The values lie within 0 to 255: packing keeps them as they are.
        const __m256i values = _mm256_cvttps_epi32(v);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(values),
                                               _mm256_extracti128_si256(values, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
    }
    for (int64_t c = vectorEnd; c < k; ++c) {
        const float shifted = std::fma(row[c], scale, 128.0f);
        out[c] = static_cast<uint8_t>(round ? std::nearbyint(shifted) : shifted);
    }
    return scale;
}
#endif

} // namespace

float quantisationScale(const float* row, int64_t k) {
    float maximum = 0;
    for (int64_t c = 0; c < k; ++c)
        maximum = std::max(maximum, std::fabs(row[c]));
    return maximum != 0 ? 127.0f / maximum : 1.0f;
}

float quantiseInputRow(const float* row, int64_t k, bool round, uint8_t* out) {
#if defined(__x86_64__)
    static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (fused)
        return quantiseInputRowAvx2(row, k, round, out);
#endif
    const float scale = quantisationScale(row, k);
    // x·s lies within ±127, so the shifted value within 1 to 255.
    for (int64_t c = 0; c < k; ++c) {
        const float shifted = row[c] * scale + 128.0f;
        out[c] = static_cast<uint8_t>(round ? std::nearbyint(shifted) : shifted);
    }
    return scale;
}

void shiftOffsets(const int8_t* w, int64_t n, int64_t k, int32_t* offsets) {
    for (int64_t r = 0; r < n; ++r) {
        const int8_t* row = w + r * k;
        int32_t sum = 0;
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2")) {
            sum = byteSumAvx2(row, k);
        } else
#endif
        {
            for (int64_t c = 0; c < k; ++c)
                sum += row[c];
        }
        offsets[r] = -128 * sum;
    }
}

namespace {

template <typename T> void growTo(std::vector<T>& buffer, size_t size) {
    if (buffer.size() < size)
        buffer.resize(size);
}

} // namespace

bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, const float* bias, int64_t n, int64_t k, float* y,
                 bool roundInputs) {
    if (rows <= 0)
        return true;
    thread_local std::vector<uint8_t> input;
    thread_local std::vector<float> inputScales;
    thread_local std::vector<int32_t> product;
    // Grown only: the encoder's products and the decoding steps' take turns
    // on one thread, and shrinking would have every growth clear the
    // buffers again.
    growTo(input, static_cast<size_t>(rows * k));
    growTo(inputScales, static_cast<size_t>(rows));
    growTo(product, static_cast<size_t>(rows * n));

    // The buffers are the calling thread's: the threads below reach them
    // through these pointers.
    uint8_t* const quantised = input.data();
    float* const rowScales = inputScales.data();
    const int32_t* const sums = product.data();
    const bool parallel = rows > 1 && worthSharing(rows * std::max(n, k));
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t m = 0; m < rows; ++m)
        rowScales[m] = quantiseInputRow(x + m * k, k, roundInputs, quantised + m * k);
    return integerProduct(quantised, rows, w, offsets, n, k, product.data(),
                          [&](int64_t first, int64_t count) {
        dequantise(sums, rows, n, first, count, rowScales, weightScales, bias, y);
    });
}

} // namespace q7l::engine
