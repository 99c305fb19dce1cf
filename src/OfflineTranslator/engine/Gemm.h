#pragma once

// Matrix products of the engine, all computing y = x·wᵀ for a batch of input
// rows x [rows, k] and a weight matrix w [n, k] stored row by row.

#include <cstdint>

namespace q7l::engine {

// Sets how many threads the products of the calling thread use (ours and
// oneDNN's; OpenBLAS always computes on the calling thread). Called before
// every translation (the OpenMP setting belongs to the calling thread).
void useThreads(int threads);

// True when work of about `operations` multiply-adds is worth sharing among
// the calling thread's threads: every handover costs some microseconds, and
// far more on a machine whose processors are all busy.
bool worthSharing(int64_t operations);

// While it lives, the libraries' products compute on the calling thread
// alone (oneDNN would otherwise share even the smallest product among all
// threads).
class SingleThreaded {
public:
    SingleThreaded();
    ~SingleThreaded();
    SingleThreaded(const SingleThreaded&) = delete;
    SingleThreaded& operator=(const SingleThreaded&) = delete;

private:
    int saved_;
};

// Where the products for a few input rows (the decoding steps) are
// computed. By default our own kernels when the processor has AVX2 and FMA
// (integer products with AVX-VNNI where present), else the libraries;
// tests and measurements can hold them to a slower path (avx2: oneDNN for
// more rows, as without AVX-512). Larger products than the kernels take
// go to the libraries.
enum class ProductPath { automatic, avx2, libraries };
void setProductPath(ProductPath path);

// float32: with AVX2 and FMA our own kernel for a few rows, which streams
// the weights once for all of them, asking for them well ahead of use; each
// output value is summed the same way whatever the number of rows. For
// more rows, up to 256, our AVX-512 kernel where the processor has it (one
// pass over the weights per 128 rows, each output value one sum in column
// order), else oneDNN. Otherwise OpenBLAS (its matrix-vector product for
// one row).
// `bias` (n values, optional) is added to every row.
// `w` need not be 4-byte aligned (weights used from the mapped model file):
// our kernels read it with unaligned loads or a few rows at a time into a
// buffer, and oneDNN gets it a cache-sized block of rows at a time, copied.
void productFloat(const float* x, int64_t rows, const float* w, int64_t n, int64_t k, float* y,
                  const float* bias = nullptr);

// Float weights packed for the decoding steps, which read every weight
// once a step: the rows in groups of four, each group's rows taking turns
// 16 columns at a time, so that a product for a few input rows reads the
// matrix front to back as one stream (from memory a fifth faster than
// rows read side by side). productPackedFloat computes exactly what
// productFloat computes over the same weights unpacked.
// Whether weights of k columns are packed on this processor (AVX-512, and
// k a multiple of 16).
bool packsFloatWeights(int64_t k);
// How many values a packed [n, k] matrix holds (n rounded up to four rows).
int64_t packedFloatCount(int64_t n, int64_t k);
// Packs `count` rows of k values, from w row by row, as rows `first` on
// (a multiple of four) of the packed [n, k] matrix `packed`; the padding
// after the last row is zeroed when these rows end the matrix.
void packFloatRows(const float* w, int64_t first, int64_t count, int64_t n, int64_t k,
                   float* packed);
// Row `row` of a packed matrix of k columns, into out (k values).
void unpackFloatRow(const float* packed, int64_t row, int64_t k, float* out);
void productPackedFloat(const float* x, int64_t rows, const float* packed, int64_t n, int64_t k,
                        float* y, const float* bias = nullptr);

// True when productFloat reads weights in place whatever their alignment
// (our kernel), so that unaligned float weights can be used from the
// mapped file without a copy.
bool floatWeightsReadInPlace();

// Quantises one input row of k values into unsigned bytes with its own
// scale s = 127 / its largest magnitude: u = round(x·s + 128), the shift
// added in float before rounding (ties to even), as one fused multiply-add
// where the processor has AVX2 and FMA (as CTranslate2's 8-wide kernel
// computes it); with `round` false the value is cut towards zero instead,
// as older model files expect. Returns s.
float quantiseInputRow(const float* row, int64_t k, bool round, uint8_t* out);

// The quantisation scale of a row: 127 / its largest magnitude, 1 for a
// row of zeros.
float quantisationScale(const float* row, int64_t k);

// -128 × the sum of each of the n weight rows of k bytes: what undoes the
// +128 shift of the quantised inputs (`offsets` of productInt8).
void shiftOffsets(const int8_t* w, int64_t n, int64_t k, int32_t* offsets);

// int8: each input row is quantised as quantiseInputRow does; oneDNN's
// u8 × s8 → s32 product follows (or, for a few rows, our own kernel giving
// the same exact sums), `offsets` undoes the shift, and each sum c becomes
// c·(1/s) / s_w, plus `bias` when given. Returns false when oneDNN refuses
// the product.
bool productInt8(const float* x, int64_t rows, const int8_t* w, const float* weightScales,
                 const int32_t* offsets, const float* bias, int64_t n, int64_t k, float* y,
                 bool roundInputs = true);

} // namespace q7l::engine
