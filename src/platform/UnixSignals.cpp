#include "UnixSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// SIGHUP comes when the terminal the program was started from closes; it
// ends the program as SIGTERM does, everything saved.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pair's write end, read by the signal handler; -1 when none is set up.
volatile sig_atomic_t g_writeFd = -1;
// Set by the handler, cleared when an instance has reported the signals.
volatile sig_atomic_t g_pending = 0;
int g_readFd = -1;
bool g_hasOwner = false;
struct sigaction g_previous[std::size(kSignals)];
// Which signals were caught; one ignored on arrival stays ignored (a program
// started with nohup keeps running when its terminal closes).
bool g_caught[std::size(kSignals)];

void handleSignal(int sig) {
    const int savedErrno = errno;
    g_pending = 1;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_writeFd >= 0) {
        const ssize_t written = ::write(g_writeFd, &byte, 1);
        (void)written; // a full pipe already holds a pending request
    }
    errno = savedErrno;
}

// Nothing to do: the write that raised SIGXFSZ reports EFBIG by itself.
void ignoreSignal(int) {}

} // namespace

void UnixSignals::surviveFileSizeLimit() {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

void UnixSignals::install() {
    if (g_writeFd >= 0)
        return;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        qCWarning(lcApp, "cannot create the signal pipe: %s", std::strerror(errno));
        return;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        g_caught[i] = kSignals[i] != SIGHUP || g_previous[i].sa_handler != SIG_IGN;
        if (g_caught[i])
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

bool UnixSignals::terminationPending() {
    return g_pending != 0;
}

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
    if (g_hasOwner) {
        qCWarning(lcApp, "UnixSignals: already installed; this instance stays idle");
        return;
    }
    install();
    if (g_writeFd < 0)
        return;
    g_hasOwner = true;

    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        g_pending = 0;
        unsigned char bytes[16];
        ssize_t count;
        while ((count = ::read(g_readFd, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                qCInfo(lcApp, "signal %d: quitting", int(bytes[i]));
                Q_EMIT terminationRequested(bytes[i]);
            }
        }
    });
}

UnixSignals::~UnixSignals() {
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (g_caught[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    g_hasOwner = false;
    g_pending = 0;
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
}

} // namespace platform
