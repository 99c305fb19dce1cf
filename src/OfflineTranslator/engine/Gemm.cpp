#include "OfflineTranslator/engine/Gemm.h"

#include "OfflineTranslator/engine/Blas.h"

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

void useThreads(int threads) {
    blas::ensureLoaded();
    omp_set_num_threads(std::max(1, threads));
}

bool worthSharing(int64_t operations) {
    return operations >= (int64_t(1) << 20) && omp_get_max_threads() > 1 && !omp_in_parallel();
}

SingleThreaded::SingleThreaded() : saved_(omp_get_max_threads()) {
    omp_set_num_threads(1);
}

SingleThreaded::~SingleThreaded() {
    omp_set_num_threads(saved_);
}

namespace {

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
int64_t shareOf(int64_t n, int64_t operations, int64_t multiple, int64_t largest) {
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

// The float kernel asks for lines at least this far ahead (see
// rowsAgainstWeights).
constexpr int64_t minimumAhead = 16384;

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

__attribute__((target("avx2"))) inline int32_t horizontalSum(__m256i v) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

// Adds the products of the eight values from column c of `Count` input
// rows and `Width` weight rows to their sums.
template <int Count, int Width>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void
addEight(const float* x, int64_t k, const float* const (&wr)[Width], int64_t c,
         __m256 (&sums)[Width][Count]) {
    __m256 v[Width];
#pragma GCC unroll 4
    for (int r = 0; r < Width; ++r)
        v[r] = _mm256_loadu_ps(wr[r] + c);
#pragma GCC unroll 4
    for (int i = 0; i < Count; ++i) {
        const __m256 xv = _mm256_loadu_ps(x + i * k + c);
#pragma GCC unroll 4
        for (int r = 0; r < Width; ++r)
            sums[r][i] = _mm256_fmadd_ps(xv, v[r], sums[r][i]);
    }
}

// `Count` input rows (1 to 4) against every weight row, several weight rows
// at a time so that enough independent sums (and memory reads) are in
// flight: four for a single input row, two for more. Each sum runs over
// its row eight values at a time in order, whatever Count is, and takes
// the row's bias (when given) at the end.
//
// The weight rows of a group lie one after the other, so the group after
// next starts 2 × Width rows further on: each row asks for the line that
// far ahead (at least minimumAhead) into the level 2 cache, one request
// per 64-byte line, and the requests of a group cover as much memory as
// the group holds.
template <int Count>
__attribute__((target("avx2,fma"))) void rowsAgainstWeights(const float* x, const float* w,
                                                            const float* bias, int64_t n,
                                                            int64_t k, float* y, int64_t yStride) {
    constexpr int Width = Count == 1 ? 4 : 2;
    const int64_t lineEnd = k - k % 16;
    const int64_t vectorEnd = k - k % 8;
    const int64_t ahead =
        std::max<int64_t>(2 * Width * k * int64_t(sizeof(float)), minimumAhead);
    int64_t j = 0;
    for (; j + Width <= n; j += Width) {
        const float* wr[Width];
        __m256 sums[Width][Count];
#pragma GCC unroll 4
        for (int r = 0; r < Width; ++r) {
            wr[r] = w + (j + r) * k;
#pragma GCC unroll 4
            for (int i = 0; i < Count; ++i)
                sums[r][i] = _mm256_setzero_ps();
        }
        for (int64_t c = 0; c < lineEnd; c += 16) {
#pragma GCC unroll 4
            for (int r = 0; r < Width; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(wr[r] + c) + ahead, _MM_HINT_T1);
            addEight<Count, Width>(x, k, wr, c, sums);
            addEight<Count, Width>(x, k, wr, c + 8, sums);
        }
        if (lineEnd < vectorEnd)
            addEight<Count, Width>(x, k, wr, lineEnd, sums);
        for (int r = 0; r < Width; ++r) {
            for (int i = 0; i < Count; ++i) {
                float sum = horizontalSum(sums[r][i]);
                for (int64_t c = vectorEnd; c < k; ++c)
                    sum += x[i * k + c] * wr[r][c];
                y[i * yStride + j + r] = bias ? sum + bias[j + r] : sum;
            }
        }
    }
    for (; j < n; ++j) {
        const float* wr = w + j * k;
        for (int i = 0; i < Count; ++i) {
            __m256 acc = _mm256_setzero_ps();
            for (int64_t c = 0; c < vectorEnd; c += 8)
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(x + i * k + c), _mm256_loadu_ps(wr + c), acc);
            float sum = horizontalSum(acc);
            for (int64_t c = vectorEnd; c < k; ++c)
                sum += x[i * k + c] * wr[c];
            y[i * yStride + j] = bias ? sum + bias[j] : sum;
        }
    }
}

// Input rows in groups of four against the weight rows first to
// first + count, into y [rows, n]. For many input rows the callers pass
// blocks of weight rows that stay in cache while every group passes over
// them, so the weights come from memory once per product. Each output
// value is summed the same way whatever the number of rows and the block,
// so a sentence gets the same values whether it is decoded alone or with
// others.
__attribute__((target("avx2,fma"))) void weightRowsAvx2(const float* x, int64_t rows,
                                                      const float* w, const float* bias,
                                                      int64_t first, int64_t count, int64_t n,
                                                      int64_t k, float* y) {
    for (int64_t m = 0; m < rows;) {
        const int64_t left = rows - m;
        const float* xr = x + m * k;
        const float* wr = w + first * k;
        const float* br = bias ? bias + first : nullptr;
        float* yr = y + m * n + first;
        if (left >= 4) {
            rowsAgainstWeights<4>(xr, wr, br, count, k, yr, n);
            m += 4;
        } else if (left == 3) {
            rowsAgainstWeights<3>(xr, wr, br, count, k, yr, n);
            m += 3;
        } else if (left == 2) {
            rowsAgainstWeights<2>(xr, wr, br, count, k, yr, n);
            m += 2;
        } else {
            rowsAgainstWeights<1>(xr, wr, br, count, k, yr, n);
            m += 1;
        }
    }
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

template <typename Dot>
void int8FewRows(const uint8_t* x, int64_t rows, const int8_t* w, const int32_t* offsets,
                 int64_t first, int64_t count, int64_t n, int64_t k, int32_t* y) {
    for (int64_t m = 0; m < rows;) {
        const int64_t group = std::min<int64_t>(rows - m, 4);
        const auto kernel = group == 4   ? int8RowsAgainstWeights<4, Dot>
                            : group == 3 ? int8RowsAgainstWeights<3, Dot>
                            : group == 2 ? int8RowsAgainstWeights<2, Dot>
                                         : int8RowsAgainstWeights<1, Dot>;
        kernel(x + m * k, w + first * k, offsets + first, count, k, y + m * n + first, n);
        m += group;
    }
}

ProductPath selectedPath = ProductPath::automatic;

bool useAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported && selectedPath != ProductPath::libraries;
}

bool useAvxVnni() {
    static const bool supported = __builtin_cpu_supports("avxvnni");
    return supported && useAvx2() && selectedPath == ProductPath::automatic;
}
#endif

constexpr int64_t fewRows = 8;

#if defined(__x86_64__)
// Weights from the mapped file that are not 4-byte aligned, for many input
// rows: oneDNN gets them a block of weight rows at a time, copied into an
// aligned buffer of the thread's that stays in cache. A copy of the whole
// matrix would cost a pass through memory of its size (and, for a new or
// larger matrix, fresh pages) every time.
void unalignedWeightsByBlocks(const float* x, int64_t rows, const float* w, int64_t n, int64_t k,
                              float* y) {
    constexpr int64_t blockBytes = 1 << 20;
    const int64_t cached = std::max<int64_t>(16, blockBytes / (k * int64_t(sizeof(float))) / 16 * 16);
    const int64_t operations = rows * n * k;
    overWeightBlocks(n, shareOf(n, operations, 16, cached), operations,
                     [&](int64_t first, int64_t count) {
        thread_local std::vector<float> block;
        block.resize(static_cast<size_t>(count * k));
        std::memcpy(block.data(), reinterpret_cast<const char*>(w) + first * k * sizeof(float),
                    sizeof(float) * static_cast<size_t>(count * k));
        dnnl_sgemm('N', 'T', rows, count, k, 1.0f, x, k, block.data(), k, 0.0f, y + first, n);
    });
}
#endif

} // namespace

void setProductPath(ProductPath path) {
#if defined(__x86_64__)
    selectedPath = path;
#else
    (void)path;
#endif
}

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) void addBiasAvx2(float* y, int64_t n, const float* bias) {
    const int64_t body = n - n % 8;
    for (int64_t j = 0; j < body; j += 8)
        _mm256_storeu_ps(y + j, _mm256_add_ps(_mm256_loadu_ps(y + j), _mm256_loadu_ps(bias + j)));
    for (int64_t j = body; j < n; ++j)
        y[j] += bias[j];
}
#endif

// y[m, j] += bias[j] over `rows` rows of n.
void addBias(float* y, int64_t rows, int64_t n, const float* bias) {
    const bool parallel = rows > 1 && worthSharing(rows * n);
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t m = 0; m < rows; ++m) {
        float* row = y + m * n;
#if defined(__x86_64__)
        if (useAvx2()) {
            addBiasAvx2(row, n, bias);
            continue;
        }
#endif
        for (int64_t j = 0; j < n; ++j)
            row[j] += bias[j];
    }
}

} // namespace

void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y,
                  const float* bias) {
    if (rows <= 0)
        return;
#if defined(__x86_64__)
    // Few rows against a large weight matrix: our kernel reads every weight
    // row once, for all input rows, and well ahead of use (OpenBLAS's
    // matrix-vector product reads at the pace of the hardware prefetcher).
    if (useAvx2()) {
        if (rows <= fewRows) {
            // More than four rows pass over the weights in groups of four:
            // blocks of weight rows that stay in the level 2 cache meanwhile
            // keep it to one pass through memory.
            const int64_t operations = rows * n * k;
            const int64_t largest =
                rows <= 4 ? n : std::max<int64_t>(16, (256 << 10) / (k * 4) / 16 * 16);
            overWeightBlocks(n, shareOf(n, operations, 16, largest), operations,
                             [&](int64_t first, int64_t count) {
                weightRowsAvx2(x, rows, w, bias, first, count, n, k, y);
            });
            return;
        }
        // Many rows: oneDNN's product, which uses the widest vectors the
        // processor has (and threads when the work is worth them).
        if (reinterpret_cast<uintptr_t>(w) % alignof(float) != 0) {
            unalignedWeightsByBlocks(x, rows, w, n, k, y);
        } else if (!worthSharing(rows * n * k)) {
            const SingleThreaded alone;
            dnnl_sgemm('N', 'T', rows, n, k, 1.0f, x, k, w, k, 0.0f, y, n);
        } else {
            dnnl_sgemm('N', 'T', rows, n, k, 1.0f, x, k, w, k, 0.0f, y, n);
        }
        if (bias)
            addBias(y, rows, n, bias);
        return;
    }
#endif
    thread_local std::vector<float> aligned;
    if (reinterpret_cast<uintptr_t>(w) % alignof(float) != 0) {
        aligned.resize(static_cast<size_t>(n * k));
        std::memcpy(aligned.data(), w, sizeof(float) * static_cast<size_t>(n * k));
        w = aligned.data();
    }
    if (rows == 1) {
        blas::sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(k),
                    1.0f, w, static_cast<blasint>(k), x, 1, 0.0f, y, 1);
    } else {
        blas::sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(rows),
                    static_cast<blasint>(n), static_cast<blasint>(k), 1.0f, x,
                    static_cast<blasint>(k), w, static_cast<blasint>(k), 0.0f, y,
                    static_cast<blasint>(n));
    }
    if (bias)
        addBias(y, rows, n, bias);
}

bool floatWeightsReadInPlace() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

namespace {

// The u8 × s8 → s32 product with the offsets, on the fastest path the
// processor has: for a few rows our own kernels, otherwise oneDNN (for
// larger blocks, and on processors without AVX2).
bool integerProduct(const uint8_t* input, int64_t rows, const int8_t* w, const int32_t* offsets,
                    int64_t n, int64_t k, int32_t* product) {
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
        alignas(32) int32_t values[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_cvttps_epi32(v));
        for (int i = 0; i < 8; ++i)
            out[c + i] = static_cast<uint8_t>(values[i]);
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

bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, const float* bias, int64_t n, int64_t k, float* y,
                 bool roundInputs) {
    if (rows <= 0)
        return true;
    thread_local std::vector<uint8_t> input;
    thread_local std::vector<float> inputScales;
    thread_local std::vector<int32_t> product;
    input.resize(static_cast<size_t>(rows * k));
    inputScales.resize(static_cast<size_t>(rows));
    product.resize(static_cast<size_t>(rows * n));

    // The buffers are the calling thread's: the threads below reach them
    // through these pointers.
    uint8_t* const quantised = input.data();
    float* const rowScales = inputScales.data();
    const int32_t* const sums = product.data();
    const bool parallel = rows > 1 && worthSharing(rows * std::max(n, k));
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t m = 0; m < rows; ++m)
        rowScales[m] = quantiseInputRow(x + m * k, k, roundInputs, quantised + m * k);
    if (!integerProduct(quantised, rows, w, offsets, n, k, product.data()))
        return false;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t m = 0; m < rows; ++m) {
        const float inverse = 1.0f / rowScales[m];
        const int32_t* p = sums + m * n;
        float* out = y + m * n;
        if (bias)
            for (int64_t j = 0; j < n; ++j)
                out[j] = static_cast<float>(p[j]) * inverse / weightScales[j] + bias[j];
        else
            for (int64_t j = 0; j < n; ++j)
                out[j] = static_cast<float>(p[j]) * inverse / weightScales[j];
    }
    return true;
}

} // namespace q7l::engine
