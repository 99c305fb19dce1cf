#include "OfflineTranslator/engine/Gemm.h"

#include "OfflineTranslator/engine/Blas.h"
#include "OfflineTranslator/engine/GemmKernels.h"
#include "OfflineTranslator/engine/Reductions.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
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

// Float weights packed for the decoding steps (packFloatWeights): rows in
// groups of four (the last one padded), each group's rows taking turns a
// line of 16 columns at a time. Row j's columns c to c + 15 (c a multiple
// of 16) lie at (j - j % 4)·k + 4c + 16·(j % 4).
constexpr int64_t packedGroup = 4;
constexpr int64_t packedLine = 16;

template <typename Float> inline Float* packedRow(Float* w, int64_t j, int64_t k) {
    return w + (j - j % packedGroup) * k + (j % packedGroup) * packedLine;
}

// Where column c of a row lies from the row's start.
template <bool Packed> constexpr int64_t packedColumn(int64_t c) {
    return Packed ? c / packedLine * (packedGroup * packedLine) + c % packedLine : c;
}

#if defined(__x86_64__)
// The float kernel asks for lines at least this far ahead (see
// rowsAgainstWeights).
constexpr int64_t minimumAhead = 16384;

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

// rowsAgainstWeights for packed weights (packFloatWeights; k a multiple of
// 16), a group of four rows at a time: a group is one run of memory, read
// front to back through a single pointer, two lines a turn (measured 5 to
// 10 % faster from memory than rows read side by side). The same sums in
// the same order as rowsAgainstWeights over the weights unpacked. A last
// group of fewer than four rows is summed whole (the packing pads it with
// zeros) and only its rows are stored.
template <int Count>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void
packedGroups(const float* x, const float* w, const float* bias, int64_t n, int64_t k, float* y,
             int64_t yStride) {
    const int64_t ahead =
        std::max<int64_t>(2 * packedGroup * k * int64_t(sizeof(float)), minimumAhead);
    const float* p = w;
    for (int64_t j = 0; j < n; j += packedGroup) {
        __m256 sums[packedGroup][Count];
#pragma GCC unroll 4
        for (int r = 0; r < packedGroup; ++r)
#pragma GCC unroll 4
            for (int i = 0; i < Count; ++i)
                sums[r][i] = _mm256_setzero_ps();
#pragma GCC unroll 2
        for (int64_t c = 0; c < k; c += packedLine, p += packedGroup * packedLine) {
#pragma GCC unroll 4
            for (int r = 0; r < packedGroup; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(p + r * packedLine) + ahead,
                             _MM_HINT_T1);
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                __m256 v[packedGroup];
#pragma GCC unroll 4
                for (int r = 0; r < packedGroup; ++r)
                    v[r] = _mm256_loadu_ps(p + r * packedLine + 8 * half);
#pragma GCC unroll 4
                for (int i = 0; i < Count; ++i) {
                    const __m256 xv = _mm256_loadu_ps(x + i * k + c + 8 * half);
#pragma GCC unroll 4
                    for (int r = 0; r < packedGroup; ++r)
                        sums[r][i] = _mm256_fmadd_ps(xv, v[r], sums[r][i]);
                }
            }
        }
        // Unrolled, so that the sums stay in registers.
        const int64_t rows = std::min<int64_t>(packedGroup, n - j);
#pragma GCC unroll 4
        for (int r = 0; r < packedGroup; ++r)
#pragma GCC unroll 4
            for (int i = 0; i < Count; ++i)
                if (r < rows) {
                    const float sum = horizontalSum(sums[r][i]);
                    y[i * yStride + j + r] = bias ? sum + bias[j + r] : sum;
                }
    }
}

// `Count` input rows (1 to 4) against every weight row, several weight rows
// at a time so that enough independent sums (and memory reads) are in
// flight: `Width` of them (see weightRows). Each sum runs over
// its row eight values at a time in order, whatever Count is, and takes
// the row's bias (when given) at the end.
//
// The weight rows of a group lie one after the other, so the group after
// next starts 2 × Width rows further on: each row asks for the line that
// far ahead (at least minimumAhead) into the level 2 cache, one request
// per 64-byte line, and the requests of a group cover as much memory as
// the group holds.
template <int Count, int Width>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void
rowsAgainstWeights(const float* x, const float* w, const float* bias, int64_t n, int64_t k,
                   float* y, int64_t yStride) {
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

// `Count` input rows against weight rows, packed (four at a time) or row
// by row (Width<Count> at a time).
template <int Count, template <int> class Width, bool Packed>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void
countRows(const float* x, const float* w, const float* bias, int64_t n, int64_t k, float* y,
          int64_t yStride) {
    if constexpr (Packed)
        packedGroups<Count>(x, w, bias, n, k, y, yStride);
    else
        rowsAgainstWeights<Count, Width<Count>::value>(x, w, bias, n, k, y, yStride);
}

// Input rows in groups of up to four against the weight rows first to
// first + count (`first` a multiple of four for packed weights).
template <template <int> class Width, bool Packed>
[[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline void
weightRows(const float* x, int64_t rows, const float* w, const float* bias, int64_t first,
           int64_t count, int64_t n, int64_t k, float* y) {
    for (int64_t m = 0; m < rows;) {
        const int64_t left = rows - m;
        const float* xr = x + m * k;
        const float* wr = w + first * k;
        const float* br = bias ? bias + first : nullptr;
        float* yr = y + m * n + first;
        if (left >= 4) {
            countRows<4, Width, Packed>(xr, wr, br, count, k, yr, n);
            m += 4;
        } else if (left == 3) {
            countRows<3, Width, Packed>(xr, wr, br, count, k, yr, n);
            m += 3;
        } else if (left == 2) {
            countRows<2, Width, Packed>(xr, wr, br, count, k, yr, n);
            m += 2;
        } else {
            countRows<1, Width, Packed>(xr, wr, br, count, k, yr, n);
            m += 1;
        }
    }
}

// With AVX2's sixteen vector registers: four weight rows at a time for a
// single input row, two for more.
template <int Count> struct Avx2Width : std::integral_constant<int, Count == 1 ? 4 : 2> {};
// AVX-512 processors have 32 registers for the same 8-wide instructions:
// four weight rows at a time for up to four input rows, each input value
// read half as often.
template <int Count> struct WideWidth : std::integral_constant<int, 4> {};

// Input rows in groups of four against the weight rows first to
// first + count, into y [rows, n]. For many input rows the callers pass
// blocks of weight rows that stay in cache while every group passes over
// them, so the weights come from memory once per product. Each output
// value is summed the same way whatever the number of rows and the block,
// so a sentence gets the same values whether it is decoded alone or with
// others.
template <bool Packed>
__attribute__((target("avx2,fma"))) void weightRowsAvx2(const float* x, int64_t rows,
                                                      const float* w, const float* bias,
                                                      int64_t first, int64_t count, int64_t n,
                                                      int64_t k, float* y) {
    weightRows<Avx2Width, Packed>(x, rows, w, bias, first, count, n, k, y);
}

template <bool Packed>
__attribute__((target("avx2,fma,avx512f,avx512vl"))) void weightRowsVl(const float* x, int64_t rows,
                                                            const float* w, const float* bias,
                                                            int64_t first, int64_t count,
                                                            int64_t n, int64_t k, float* y) {
    weightRows<WideWidth, Packed>(x, rows, w, bias, first, count, n, k, y);
}

#endif

#if defined(__x86_64__)
// Many input rows against float weights, with AVX-512. The input rows, up
// to wideChunk at a time, are laid out column by column (xT[c][m], m padded
// with zeros to a multiple of wideGroup), and a tile of wideRows weight
// rows meets a group of wideGroup input rows: each weight value is
// broadcast and multiplied with the group's 32 values of that column. With
// more than one group, the tile's rows (up to wideColumns of their values)
// are copied side by side into a small buffer of the thread's that stays
// in the level 1 cache while every group passes over it; the first group
// asks for the next tile's rows meanwhile. So the weights cross memory once
// per chunk, read where they lie (at any alignment), without a copy of the
// whole matrix or a library's call per block (which repacks the input rows
// every time). Long rows are taken wideColumns columns at a time, for all
// tiles, so that the laid-out part of the chunk stays in the level 2 cache;
// the sums in between wait in y. Every output value is one sum over the
// columns in order, whatever the number of rows, tiles and threads.
constexpr int wideRows = 12;         // weight rows per tile
constexpr int64_t wideGroup = 32;    // input rows per group: two vectors
constexpr int64_t wideChunk = 128;   // input rows laid out at a time
constexpr int64_t wideColumns = 512; // columns per pass over the tiles
constexpr int64_t wideRowsAtMost = 256; // more rows go to oneDNN

bool useAvx512() {
    static const bool supported = __builtin_cpu_supports("avx512f");
    return supported && selectedPath == ProductPath::automatic;
}

template <int Tile>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void
wideColumn(const float* xT, const float* const (&wr)[Tile], int64_t c, __m512 (&sums)[Tile][2]) {
    const __m512 x0 = _mm512_loadu_ps(xT);
    const __m512 x1 = _mm512_loadu_ps(xT + 16);
#pragma GCC unroll 16
    for (int r = 0; r < Tile; ++r) {
        // Weights lie where the model file puts them, not always on a
        // float's boundary: copied out, which costs the same broadcast.
        float weight;
        std::memcpy(&weight, wr[r] + c, sizeof weight);
        const __m512 v = _mm512_set1_ps(weight);
        sums[r][0] = _mm512_fmadd_ps(v, x0, sums[r][0]);
        sums[r][1] = _mm512_fmadd_ps(v, x1, sums[r][1]);
    }
}

// Adds to `sums` (Tile weight rows × one group) the products over `count`
// columns: the weight rows start at w, wStride values apart (or, Packed,
// packed weights of k columns from the start of a group), the group's
// columns at xT, `stride` values apart. With `next`, asks for the same
// columns of the Tile rows there (the next tile's), a line per row every
// 16 columns.
template <int Tile, bool Packed>
__attribute__((target("avx512f"))) void wideTileSums(const float* xT, int64_t stride,
                                                     const float* w, int64_t wStride,
                                                     int64_t k, int64_t count, const float* next,
                                                     float (&sums)[Tile][wideGroup]) {
    __m512 acc[Tile][2];
    const float* wr[Tile];
#pragma GCC unroll 16
    for (int r = 0; r < Tile; ++r) {
        wr[r] = Packed ? packedRow(w, r, k) : w + r * wStride;
        acc[r][0] = _mm512_loadu_ps(sums[r]);
        acc[r][1] = _mm512_loadu_ps(sums[r] + 16);
    }
    const int64_t lineEnd = count - count % 16;
    int64_t c = 0;
    for (; c < lineEnd; c += 16) {
        if (next)
#pragma GCC unroll 16
            for (int r = 0; r < Tile; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(
                                 (Packed ? packedRow(next, r, k) : next + r * k) +
                                 packedColumn<Packed>(c)),
                             _MM_HINT_T0);
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            wideColumn<Tile>(xT + (c + i) * stride, wr, packedColumn<Packed>(c) + i, acc);
    }
    for (; c < count; ++c)
        wideColumn<Tile>(xT + c * stride, wr, c, acc);
#pragma GCC unroll 16
    for (int r = 0; r < Tile; ++r) {
        _mm512_storeu_ps(sums[r], acc[r][0]);
        _mm512_storeu_ps(sums[r] + 16, acc[r][1]);
    }
}

// Every group of the laid-out chunk against the tile's rows (at `tile`, as
// wideTileSums takes them); the first group asks for `next` meanwhile.
template <int Tile, bool Packed>
__attribute__((target("avx512f"))) void wideGroups(const float* xT, int64_t stride, int64_t rows,
                                                   const float* tile, int64_t tileStride,
                                                   const float* bias, int64_t first,
                                                   int64_t column, int64_t count, bool last,
                                                   const float* next, int64_t n, int64_t k,
                                                   float* y, float (&sums)[Tile][wideGroup]) {
    for (int64_t g = 0; g < rows; g += wideGroup) {
        const int64_t members = std::min(wideGroup, rows - g);
        if (column == 0) {
            std::memset(sums, 0, sizeof sums);
        } else {
            for (int64_t m = 0; m < members; ++m)
                for (int r = 0; r < Tile; ++r)
                    sums[r][m] = y[(g + m) * n + first + r];
        }
        wideTileSums<Tile, Packed>(xT + column * stride + g, stride, tile, tileStride, k, count,
                                   g == 0 ? next : nullptr, sums);
        for (int64_t m = 0; m < members; ++m) {
            float* row = y + (g + m) * n + first;
            if (last && bias) {
                for (int r = 0; r < Tile; ++r)
                    row[r] = sums[r][m] + bias[first + r];
            } else {
                for (int r = 0; r < Tile; ++r)
                    row[r] = sums[r][m];
            }
        }
    }
}

// Tile weight rows from `first`, columns `column` to `column + count`,
// against every group of the laid-out chunk of `rows` input rows; y points
// at the chunk's first output row. The sums start from zero at column 0,
// else from y; the bias is added after the last column.
// Packed weights (packFloatWeights, k a multiple of 16) are read in the
// same order; `first` is then a multiple of four.
template <int Tile, bool Packed>
__attribute__((target("avx512f"))) void wideTile(const float* xT, int64_t stride, int64_t rows,
                                                 const float* w, const float* bias, int64_t first,
                                                 int64_t column, int64_t count, bool fetchNext,
                                                 int64_t n, int64_t k, float* y) {
    const bool last = column + count == k;
    float sums[Tile][wideGroup];
    // With more than one group, the tile's part of the rows is copied
    // side by side, a line further apart than their own distance: rows a
    // multiple of 4 KiB apart would all compete for the same few lines of
    // the level 1 cache while the groups pass over them. One group reads
    // the rows where they lie.
    thread_local std::vector<float> panel;
    const float* tile = w + first * k + packedColumn<Packed>(column);
    const float* next = fetchNext ? tile + Tile * k : nullptr;
    if (rows > wideGroup) {
        const int64_t tileStride = count + 16;
        panel.resize(static_cast<size_t>(wideRows * tileStride));
        for (int r = 0; r < Tile; ++r) {
            float* target = panel.data() + r * tileStride;
            if constexpr (Packed) {
                const float* row = packedRow(w, first + r, k);
                for (int64_t c = column; c < column + count; c += packedLine)
                    std::memcpy(target + (c - column), row + packedColumn<true>(c),
                                sizeof(float) * packedLine);
            } else {
                std::memcpy(target, w + (first + r) * k + column,
                            sizeof(float) * static_cast<size_t>(count));
            }
        }
        wideGroups<Tile, false>(xT, stride, rows, panel.data(), tileStride, bias, first, column,
                                count, last, next, n, k, y, sums);
    } else {
        wideGroups<Tile, Packed>(xT, stride, rows, tile, k, bias, first, column, count, last,
                                 next, n, k, y, sums);
    }
}

// wideTile for the last tile of a block, of fewer than wideRows rows.
template <bool Packed, int... Tiles>
void wideTail(int tile, const float* xT, int64_t stride, int64_t rows, const float* w,
              const float* bias, int64_t first, int64_t column, int64_t count, int64_t n,
              int64_t k, float* y, std::integer_sequence<int, Tiles...>) {
    ((tile == Tiles + 1 ? wideTile<Tiles + 1, Packed>(xT, stride, rows, w, bias, first, column,
                                                      count, false, n, k, y)
                        : void()),
     ...);
}

// Transposes 16 rows of 16 values in place: r[c] becomes column c. (GCC 12
// warns wrongly about its own intrinsics' undefined start values here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void transpose16(__m512 (&r)[16]) {
    __m512 t[16];
    for (int i = 0; i < 8; ++i) {
        // Per 128-bit lane L: rows 2i and 2i + 1 of columns 4L, 4L + 1
        // (even) and 4L + 2, 4L + 3 (odd), interleaved.
        t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    __m512 u[16];
    for (int i = 0; i < 4; ++i) {
        // u[4i + j], lane L: column 4L + j of rows 4i to 4i + 3.
        const __m512d a = _mm512_castps_pd(t[4 * i]);
        const __m512d b = _mm512_castps_pd(t[4 * i + 2]);
        const __m512d c = _mm512_castps_pd(t[4 * i + 1]);
        const __m512d d = _mm512_castps_pd(t[4 * i + 3]);
        u[4 * i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
        u[4 * i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
        u[4 * i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(c, d));
        u[4 * i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(c, d));
    }
    for (int j = 0; j < 4; ++j) {
        // Lanes 0 and 2 (a, c) and 1 and 3 (b, d) of the four row groups.
        const __m512 a = _mm512_shuffle_f32x4(u[j], u[4 + j], 0x88);
        const __m512 b = _mm512_shuffle_f32x4(u[j], u[4 + j], 0xdd);
        const __m512 c = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0x88);
        const __m512 d = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0xdd);
        r[j] = _mm512_shuffle_f32x4(a, c, 0x88);
        r[4 + j] = _mm512_shuffle_f32x4(b, d, 0x88);
        r[8 + j] = _mm512_shuffle_f32x4(a, c, 0xdd);
        r[12 + j] = _mm512_shuffle_f32x4(b, d, 0xdd);
    }
}
#pragma GCC diagnostic pop

template <bool Packed>
__attribute__((target("avx512f"))) void wideProduct(const float* x, int64_t rows, const float* w,
                                                    const float* bias, int64_t n, int64_t k,
                                                    float* y) {
    thread_local std::vector<float> laidOut;
    for (int64_t m0 = 0; m0 < rows; m0 += wideChunk) {
        const int64_t chunk = std::min(wideChunk, rows - m0);
        const int64_t stride = (chunk + wideGroup - 1) / wideGroup * wideGroup;
        laidOut.resize(static_cast<size_t>(k * stride));
        float* xT = laidOut.data();
        // Blocks of sixteen rows by sixteen columns, transposed in
        // registers; the rows past the chunk's end are zeros.
        const int64_t blockEnd = k - k % 16;
        for (int64_t m = 0; m < stride; m += 16) {
            const int64_t present = std::clamp<int64_t>(chunk - m, 0, 16);
            for (int64_t c = 0; c < blockEnd; c += 16) {
                __m512 r[16];
                for (int i = 0; i < 16; ++i)
                    r[i] = i < present ? _mm512_loadu_ps(x + (m0 + m + i) * k + c)
                                       : _mm512_setzero_ps();
                transpose16(r);
                for (int i = 0; i < 16; ++i)
                    _mm512_storeu_ps(xT + (c + i) * stride + m, r[i]);
            }
            for (int64_t c = blockEnd; c < k; ++c)
                for (int64_t i = 0; i < 16; ++i)
                    xT[c * stride + m + i] = i < present ? x[(m0 + m + i) * k + c] : 0.0f;
        }
        float* yc = y + m0 * n;
        const int64_t operations = chunk * n * k;
        overWeightBlocks(n, shareOf(n, operations, wideRows, n), operations,
                         [&](int64_t first, int64_t count) {
            const int64_t end = first + count;
            for (int64_t column = 0; column < k; column += wideColumns) {
                const int64_t columns = std::min(wideColumns, k - column);
                int64_t j = first;
                for (; j + wideRows <= end; j += wideRows)
                    wideTile<wideRows, Packed>(xT, stride, chunk, w, bias, j, column, columns,
                                               j + 2 * wideRows <= end, n, k, yc);
                if (j < end)
                    wideTail<Packed>(static_cast<int>(end - j), xT, stride, chunk, w, bias, j,
                                     column, columns, n, k, yc,
                                     std::make_integer_sequence<int, wideRows - 1>());
            }
        });
    }
}
#endif

#if defined(__x86_64__)
// Weights from the mapped file that are not 4-byte aligned, for many input
// rows: oneDNN gets them a block of weight rows at a time, copied into an
// aligned buffer of the thread's that stays in cache. A copy of the whole
// matrix would cost a pass through memory of its size (and, for a new or
// larger matrix, fresh pages) every time.
// Packed weights go the same way, unpacked a block at a time.
// copyRows(first, count, block) puts weight rows first to first + count
// (first a multiple of 16) row by row into block.
template <typename CopyRows>
void weightsByBlocks(const float* x, int64_t rows, int64_t n, int64_t k, float* y,
                     const CopyRows& copyRows) {
    constexpr int64_t blockBytes = 1 << 20;
    const int64_t cached = std::max<int64_t>(16, blockBytes / (k * int64_t(sizeof(float))) / 16 * 16);
    const int64_t operations = rows * n * k;
    overWeightBlocks(n, shareOf(n, operations, 16, cached), operations,
                     [&](int64_t first, int64_t count) {
        thread_local std::vector<float> block;
        block.resize(static_cast<size_t>(count * k));
        copyRows(first, count, block.data());
        dnnl_sgemm('N', 'T', rows, count, k, 1.0f, x, k, block.data(), k, 0.0f, y + first, n);
    });
}

// Few input rows (up to fewRows) against all weight rows with our kernel.
// More than four rows pass over the weights in groups of four: blocks of
// weight rows that stay in the level 2 cache meanwhile keep it to one pass
// through memory.
template <bool Packed>
void fewRowsProduct(const float* x, int64_t rows, const float* w, const float* bias, int64_t n,
                    int64_t k, float* y) {
    const int64_t operations = rows * n * k;
    const int64_t largest = rows <= 4 ? n : std::max<int64_t>(16, (256 << 10) / (k * 4) / 16 * 16);
    overWeightBlocks(n, shareOf(n, operations, 16, largest), operations,
                     [&](int64_t first, int64_t count) {
        if (useAvx512())
            weightRowsVl<Packed>(x, rows, w, bias, first, count, n, k, y);
        else
            weightRowsAvx2<Packed>(x, rows, w, bias, first, count, n, k, y);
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

// y[m, j] += bias[j] over `rows` rows of n.
void addBias(float* y, int64_t rows, int64_t n, const float* bias) {
    const bool parallel = rows > 1 && worthSharing(rows * n);
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t m = 0; m < rows; ++m)
        addInto(y + m * n, bias, n);
}

// productFloat, and (Packed) productPackedFloat: the same choice of kernel
// for both layouts.
template <bool Packed>
void floatProduct(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y,
                  const float* bias) {
    if (rows <= 0)
        return;
#if defined(__x86_64__)
    // Few rows against a large weight matrix: our kernel reads every weight
    // row once, for all input rows, and well ahead of use (OpenBLAS's
    // matrix-vector product reads at the pace of the hardware prefetcher).
    if (useAvx2()) {
        if (rows <= fewRows) {
            fewRowsProduct<Packed>(x, rows, w, bias, n, k, y);
            return;
        }
        // Up to wideRowsAtMost rows (the decoding steps of a batch's beams)
        // our AVX-512 kernel; more (an encoder's batch) oneDNN's product,
        // whose packing of every weight block pays off over that many rows.
        if (useAvx512() && rows <= wideRowsAtMost) {
            wideProduct<Packed>(x, rows, w, bias, n, k, y);
            return;
        }
        // Many rows, or AVX-512 missing: oneDNN's product (which threads
        // when the work is worth them).
        if constexpr (Packed) {
            weightsByBlocks(x, rows, n, k, y, [&](int64_t first, int64_t count, float* block) {
                for (int64_t j = 0; j < count; ++j)
                    unpackFloatRow(w, first + j, k, block + j * k);
            });
        } else if (reinterpret_cast<uintptr_t>(w) % alignof(float) != 0) {
            weightsByBlocks(x, rows, n, k, y, [&](int64_t first, int64_t count, float* block) {
                std::memcpy(block, reinterpret_cast<const char*>(w) + first * k * sizeof(float),
                            sizeof(float) * static_cast<size_t>(count * k));
            });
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
    // The libraries' path (processors without AVX2; measurements and tests
    // can hold the products to it), on weights row by row and aligned.
    thread_local std::vector<float> plain;
    if (Packed || reinterpret_cast<uintptr_t>(w) % alignof(float) != 0) {
        plain.resize(static_cast<size_t>(n * k));
        if (Packed) {
            for (int64_t j = 0; j < n; ++j)
                unpackFloatRow(w, j, k, plain.data() + j * k);
        } else {
            std::memcpy(plain.data(), w, sizeof(float) * static_cast<size_t>(n * k));
        }
        w = plain.data();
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

} // namespace

void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y,
                  const float* bias) {
    floatProduct<false>(x, rows, w, n, k, y, bias);
}

bool packsFloatWeights(int64_t k) {
#if defined(__x86_64__)
    return k > 0 && k % packedLine == 0 && useAvx512();
#else
    (void)k;
    return false;
#endif
}

int64_t packedFloatCount(int64_t n, int64_t k) {
    return (n + packedGroup - 1) / packedGroup * packedGroup * k;
}

void packFloatRows(const float* w, int64_t first, int64_t count, int64_t n, int64_t k,
                   float* packed) {
    for (int64_t j = first; j < first + count; ++j)
        for (int64_t c = 0; c < k; c += packedLine)
            std::memcpy(packedRow(packed, j, k) + packedColumn<true>(c),
                        w + (j - first) * k + c, sizeof(float) * packedLine);
    if (first + count == n)
        for (int64_t j = n; j % packedGroup != 0; ++j)
            for (int64_t c = 0; c < k; c += packedLine)
                std::memset(packedRow(packed, j, k) + packedColumn<true>(c), 0,
                            sizeof(float) * packedLine);
}

void unpackFloatRow(const float* packed, int64_t row, int64_t k, float* out) {
    const float* start = packedRow(packed, row, k);
    for (int64_t c = 0; c < k; c += packedLine)
        std::memcpy(out + c, start + packedColumn<true>(c), sizeof(float) * packedLine);
}

void productPackedFloat(const float* x, int64_t rows, const float* packed, int64_t n, int64_t k,
                        float* y, const float* bias) {
    floatProduct<true>(x, rows, packed, n, k, y, bias);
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
