/*
 * Opens OpenBLAS at run time on first use, looks up its two matrix products, and forwards sgemv
 * and sgemm to them. The outcome, including the error text, is kept in a function-local static, so
 * a failed open is not retried: every later call reports the same error through ensureLoaded.
 */
#include "OfflineTranslator/engine/Blas.h"

#include "OfflineTranslator/engine/TransformerModel.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace q7l::engine::blas {
namespace {

using Sgemv = decltype(&cblas_sgemv);
using Sgemm = decltype(&cblas_sgemm);

struct Library {
    Sgemv sgemv = nullptr;
    Sgemm sgemm = nullptr;
    std::string error;
};

const Library& library() {
    // The static's initializer runs once, even when several threads call at the same time.
    static const Library loaded = [] {
        Library lib;
        // Read by the library when it is opened; a value the user set wins.
        setenv("OPENBLAS_NUM_THREADS", "1", 0);
        // RTLD_NOW resolves every symbol at open time; RTLD_LOCAL keeps the library's symbols out
        // of the lookups of libraries loaded later.
        void* handle = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            lib.error = std::string("the OpenBLAS library cannot be opened: ") +
                        (reason ? reason : "unknown reason");
            return lib;
        }
        lib.sgemv = reinterpret_cast<Sgemv>(dlsym(handle, "cblas_sgemv"));
        lib.sgemm = reinterpret_cast<Sgemm>(dlsym(handle, "cblas_sgemm"));
        // Looked up separately and only when present; without it the environment variable alone
        // sets the thread count.
        if (auto setThreads =
                reinterpret_cast<void (*)(int)>(dlsym(handle, "openblas_set_num_threads")))
            setThreads(1);
        // The handle is never closed, so the resolved pointers stay valid for the rest of the run.
        if (!lib.sgemv || !lib.sgemm)
            lib.error = "the OpenBLAS library lacks its matrix products";
        return lib;
    }();
    return loaded;
}

} // namespace

void ensureLoaded() {
    // A non-empty error marks a failed load; a successful load leaves it empty.
    if (!library().error.empty())
        throw ModelError(library().error);
}

void sgemv(CBLAS_ORDER order, CBLAS_TRANSPOSE trans, blasint m, blasint n, float alpha,
           const float* a, blasint lda, const float* x, blasint incx, float beta, float* y,
           blasint incy) {
    // Checked first so that a null function pointer is never called.
    ensureLoaded();
    library().sgemv(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void sgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, blasint m, blasint n,
           blasint k, float alpha, const float* a, blasint lda, const float* b, blasint ldb,
           float beta, float* c, blasint ldc) {
    ensureLoaded();
    library().sgemm(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

} // namespace q7l::engine::blas
