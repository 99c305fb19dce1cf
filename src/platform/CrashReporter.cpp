/*
 * Installs handlers for five fatal signals; each writes a text crash report and then lets the
 * signal end the process. startWithFolder prepares everything the handler reads before it installs
 * the handlers: the folder path as bytes in a fixed global buffer, a first backtrace, and an
 * alternate signal stack. The handler then only fills fixed buffers and makes system calls. Only
 * the first start acts, whether or not it gets as far as installing the handlers.
 */
#include "CrashReporter.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace platform::CrashReporter {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 128;

// Set by the first call even when that call gives up early, so a later call with another folder
// does nothing.
std::atomic<bool> g_started{false};
// Everything the handler reads is prepared before the handlers go in.
char g_folder[PATH_MAX];
// Set last, only once the folder exists and its path fits; it stays empty otherwise.
QString g_reportFolder;

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

// A small text buffer filled without allocating, for use inside the handler.
struct Line {
    char text[PATH_MAX + 128];
    size_t size = 0;

    void add(const char* s) {
        while (*s && size < sizeof(text) - 1)
            text[size++] = *s++;
        text[size] = '\0';
    }
    void add(long long value) {
        char digits[24];
        int n = 0;
        // The magnitude comes from unsigned negation, so LLONG_MIN works too. Digits come out
        // lowest first and are copied back reversed: -305 is held as "503-" and written as "-305".
        unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                         : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            digits[n++] = '-';
        while (n > 0 && size < sizeof(text) - 1)
            text[size++] = digits[--n];
        text[size] = '\0';
    }
};

// Partial writes continue from where they stopped and EINTR is retried; any other error drops the
// rest.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// The report goes to "<folder>/crash-<seconds>-<pid>.txt", for example crash-123-45.txt.
void handleFatalSignal(int sig) {
    const long long now = static_cast<long long>(::time(nullptr));
    const long long pid = static_cast<long long>(::getpid());

    Line path;
    path.add(g_folder);
    path.add("/crash-");
    path.add(now);
    path.add("-");
    path.add(pid);
    path.add(".txt");

    // Mode 0600 keeps the report to its owner; a report with the same name is overwritten.
    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Line header;
        header.add("Quorindel crash report\nVersion: ");
        header.add(QUORINDEL_VERSION);
        header.add("\nSignal: ");
        header.add(signalName(sig));
        header.add(" (");
        header.add(static_cast<long long>(sig));
        header.add(")\nTime: ");
        header.add(now);
        header.add(" (seconds since 1970-01-01 UTC)\nProcess: ");
        header.add(pid);
        header.add("\n\nBacktrace:\n");
        writeAll(fd, header.text, header.size);

        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The default action is back in place (SA_RESETHAND): let it end the
    // process once this handler returns and the signal is unblocked.
    ::raise(sig);
}

void installAlternateStack() {
    // Stack overflows need a stack of their own for the handler to run on.
    static char* stack = nullptr;
    if (stack)
        return;
    // 64 KiB on top of the system's minimum signal stack size.
    const size_t size = 64 * 1024 + static_cast<size_t>(SIGSTKSZ);
    stack = static_cast<char*>(std::malloc(size));
    if (!stack)
        return;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = size;
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);
}

} // namespace

void start() {
    const auto folder = AppPaths::appSupportFolder();
    if (!folder) {
        g_started.store(true);
        return;
    }
    startWithFolder(*folder);
}

void startWithFolder(const QString& folder) {
    if (g_started.exchange(true))
        return;
    // An empty or relative folder installs nothing, but g_started is already set.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    const QString reports = QDir::cleanPath(folder) + QStringLiteral("/Crash Reports");
    if (!AppPaths::makePrivateFolder(reports))
        return;
    const QByteArray encoded = QFile::encodeName(reports);
    // Leave room for the report's own file name.
    if (encoded.size() + 64 >= static_cast<qsizetype>(sizeof(g_folder)))
        return;
    std::memcpy(g_folder, encoded.constData(), static_cast<size_t>(encoded.size()));
    g_folder[encoded.size()] = '\0';
    g_reportFolder = reports;

    // The first backtrace() loads libgcc; doing it now keeps the handler
    // from having to load anything.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    installAlternateStack();

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action, so the handler's raise ends the process.
    // SA_ONSTACK runs the handler on the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

QString reportFolder() {
    return g_reportFolder;
}

} // namespace platform::CrashReporter
