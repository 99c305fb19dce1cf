// Preloaded into the program by a test: once an exclusive lock has been
// found held by another process, the next attempts to lock fail with ENOLCK
// (as where a network file system's lock service has gone away), then
// locking works again. QUORINDEL_FLOCK_FAILURES sets how many fail (60 when
// unset).
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/file.h>

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static int failuresLeft = -1;
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if ((operation & LOCK_EX) && failuresLeft > 0) {
        --failuresLeft;
        errno = ENOLCK;
        return -1;
    }
    const int result = next(fd, operation);
    if (result != 0 && errno == EWOULDBLOCK && failuresLeft < 0) {
        const char* count = std::getenv("QUORINDEL_FLOCK_FAILURES");
        failuresLeft = count ? std::atoi(count) : 60;
        errno = EWOULDBLOCK;
    }
    return result;
}
