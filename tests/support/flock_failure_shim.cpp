// Preloaded into the program by a test: once an exclusive lock has been
// found held by another process, the next attempts to lock fail with ENOLCK
// (as where a network file system's lock service has gone away), then
// locking works again. QUORINDEL_FLOCK_FAILURES sets how many fail (60 when
// unset); with QUORINDEL_FLOCK_LOG naming a file, each failure served adds a
// byte to it, so a test sees the program still asking.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void logFailure() {
    const char* path = std::getenv("QUORINDEL_FLOCK_LOG");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, "x", 1);
    (void)written;
    ::close(fd);
}

} // namespace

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
        logFailure();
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
