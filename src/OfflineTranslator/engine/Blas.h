#pragma once

// OpenBLAS, opened on first use rather than linked: a linked OpenBLAS starts
// one spinning worker thread per core when the program loads, although the
// engine only ever uses one thread. Opening it late, with its thread count
// set to one beforehand, keeps the application's start free of that work.

#include <cblas.h>

namespace q7l::engine::blas {

// Opens the library once; throws ModelError when it cannot be opened.
void ensureLoaded();

void sgemv(CBLAS_ORDER order, CBLAS_TRANSPOSE trans, blasint m, blasint n, float alpha,
           const float* a, blasint lda, const float* x, blasint incx, float beta, float* y,
           blasint incy);

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, blasint m, blasint n,
           blasint k, float alpha, const float* a, blasint lda, const float* b, blasint ldb,
           float beta, float* c, blasint ldc);

} // namespace q7l::engine::blas
