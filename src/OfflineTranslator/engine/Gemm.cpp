#include "OfflineTranslator/engine/Gemm.h"

#include <cblas.h>
#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace q7l::engine {

void useOneThread() {
    openblas_set_num_threads(1);
    omp_set_num_threads(1);
}

namespace {

// Few rows against a large weight matrix: every weight row is read once and
// applied to all input rows, up to four at a time.
void fewRowsPortable(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y) {
    for (int64_t j = 0; j < n; ++j) {
        const float* wr = w + j * k;
        for (int64_t m = 0; m < rows; ++m) {
            const float* xr = x + m * k;
            float sum = 0;
            for (int64_t c = 0; c < k; ++c)
                sum += xr[c] * wr[c];
            y[m * n + j] = sum;
        }
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// `Count` input rows (1 to 4) against every weight row, two weight rows at a
// time so that enough independent sums are in flight.
template <int Count>
__attribute__((target("avx2,fma"))) void rowsAgainstWeights(const float* x, const float* w,
                                                            int64_t n, int64_t k, float* y,
                                                            int64_t yStride) {
    const int64_t vectorEnd = k - k % 8;
    int64_t j = 0;
    for (; j + 2 <= n; j += 2) {
        const float* w0 = w + j * k;
        const float* w1 = w0 + k;
        __m256 a0[Count];
        __m256 a1[Count];
#pragma GCC unroll 4
        for (int i = 0; i < Count; ++i)
            a0[i] = a1[i] = _mm256_setzero_ps();
        for (int64_t c = 0; c < vectorEnd; c += 8) {
            const __m256 v0 = _mm256_loadu_ps(w0 + c);
            const __m256 v1 = _mm256_loadu_ps(w1 + c);
#pragma GCC unroll 4
            for (int i = 0; i < Count; ++i) {
                const __m256 xv = _mm256_loadu_ps(x + i * k + c);
                a0[i] = _mm256_fmadd_ps(xv, v0, a0[i]);
                a1[i] = _mm256_fmadd_ps(xv, v1, a1[i]);
            }
        }
        for (int i = 0; i < Count; ++i) {
            float s0 = horizontalSum(a0[i]);
            float s1 = horizontalSum(a1[i]);
            for (int64_t c = vectorEnd; c < k; ++c) {
                s0 += x[i * k + c] * w0[c];
                s1 += x[i * k + c] * w1[c];
            }
            y[i * yStride + j] = s0;
            y[i * yStride + j + 1] = s1;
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
            y[i * yStride + j] = sum;
        }
    }
}

__attribute__((target("avx2,fma"))) void fewRowsAvx2(const float* x, int64_t rows, const float* w,
                                                     int64_t n, int64_t k, float* y) {
    for (int64_t m = 0; m < rows;) {
        const int64_t left = rows - m;
        if (left >= 4) {
            rowsAgainstWeights<4>(x + m * k, w, n, k, y + m * n, n);
            m += 4;
        } else if (left == 3) {
            rowsAgainstWeights<3>(x + m * k, w, n, k, y + m * n, n);
            m += 3;
        } else if (left == 2) {
            rowsAgainstWeights<2>(x + m * k, w, n, k, y + m * n, n);
            m += 2;
        } else {
            rowsAgainstWeights<1>(x + m * k, w, n, k, y + m * n, n);
            m += 1;
        }
    }
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

constexpr int64_t fewRows = 8;

} // namespace

void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y) {
    if (rows <= 0)
        return;
    if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(n), static_cast<blasint>(k),
                    1.0f, w, static_cast<blasint>(k), x, 1, 0.0f, y, 1);
        return;
    }
    if (rows <= fewRows) {
#if defined(__x86_64__)
        if (hasAvx2()) {
            fewRowsAvx2(x, rows, w, n, k, y);
            return;
        }
#endif
        fewRowsPortable(x, rows, w, n, k, y);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(rows),
                static_cast<blasint>(n), static_cast<blasint>(k), 1.0f, x, static_cast<blasint>(k),
                w, static_cast<blasint>(k), 0.0f, y, static_cast<blasint>(n));
}

bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, int64_t n, int64_t k, float* y) {
    if (rows <= 0)
        return true;
    thread_local std::vector<uint8_t> input;
    thread_local std::vector<float> inputScales;
    thread_local std::vector<int32_t> product;
    input.resize(static_cast<size_t>(rows * k));
    inputScales.resize(static_cast<size_t>(rows));
    product.resize(static_cast<size_t>(rows * n));

    for (int64_t m = 0; m < rows; ++m) {
        const float* row = x + m * k;
        float maximum = 0;
        for (int64_t c = 0; c < k; ++c)
            maximum = std::max(maximum, std::fabs(row[c]));
        const float scale = maximum > 0 ? 127.0f / maximum : 1.0f;
        inputScales[static_cast<size_t>(m)] = scale;
        uint8_t* out = input.data() + m * k;
        for (int64_t c = 0; c < k; ++c) {
            const float q = std::clamp(std::nearbyint(row[c] * scale), -127.0f, 127.0f);
            out[c] = static_cast<uint8_t>(static_cast<int32_t>(q) + 128);
        }
    }
    // Large weight matrices go in blocks of rows: oneDNN is markedly faster
    // on blocks that stay in cache than on the whole of a vocabulary-sized
    // projection.
    constexpr int64_t block = 2048;
    for (int64_t first = 0; first < n; first += block) {
        const int64_t count = std::min(block, n - first);
        if (dnnl_gemm_u8s8s32('N', 'T', 'R', rows, count, k, 1.0f, input.data(), k, 0,
                              w + first * k, k, 0, 0.0f, product.data() + first, n,
                              offsets + first) != dnnl_success)
            return false;
    }
    for (int64_t m = 0; m < rows; ++m) {
        const float inputScale = inputScales[static_cast<size_t>(m)];
        const int32_t* p = product.data() + m * n;
        float* out = y + m * n;
        for (int64_t j = 0; j < n; ++j)
            out[j] = static_cast<float>(p[j]) / (inputScale * weightScales[j]);
    }
    return true;
}

} // namespace q7l::engine
