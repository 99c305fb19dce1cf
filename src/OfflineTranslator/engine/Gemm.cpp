#include "OfflineTranslator/engine/Gemm.h"

#include "OfflineTranslator/engine/Blas.h"
#include "OfflineTranslator/engine/GemmKernels.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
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

using namespace kernels;

#if defined(__x86_64__)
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

#endif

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

} // namespace q7l::engine
