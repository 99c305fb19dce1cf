/*
 * Tests that the crash reporter writes one report for a crash and that the crashing process still
 * ends by the original signal. Each case forks a child that resets the signal handlers and the
 * alternate stack, installs the reporter twice and then crashes in a chosen way. The parent polls
 * the child's exit with a time limit, then checks the wait status, the report's file name and its
 * text. A second test points the reporter under a plain file and checks that the process still
 * dies by SIGSEGV and leaves no report folder.
 */
#include "platform/CrashReporter.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Crash { RaiseSegv, NullWrite, Abort, RaiseFpe, RaiseBus, RaiseIll, StackOverflow };

// Both the pointer and its target are volatile, so the write through it is really performed at run
// time.
volatile int* volatile g_nowhere = nullptr;

// Each frame holds a 4096-byte buffer that is used after the recursive call, so frames cannot be
// merged and the stack fills up long before the depth bound is reached.
int recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return depth < 1'000'000'000 ? recurse(depth + 1) + pad[0] : 0;
}

// The null write is the crash itself: the undefined-behaviour checks of
// the sanitizer build must let it happen.
[[noreturn]] __attribute__((no_sanitize("undefined"))) void crash(Crash how) {
    switch (how) {
    case Crash::RaiseSegv:
        std::raise(SIGSEGV);
        break;
    case Crash::NullWrite:
        *g_nowhere = 1;
        break;
    case Crash::Abort:
        std::abort();
    case Crash::RaiseFpe:
        std::raise(SIGFPE);
        break;
    case Crash::RaiseBus:
        std::raise(SIGBUS);
        break;
    case Crash::RaiseIll:
        std::raise(SIGILL);
        break;
    case Crash::StackOverflow: {
        // 8 << 20 is 8 MiB, set as both the soft and the hard stack limit, so overflow comes after
        // roughly two thousand frames.
        const rlimit limit{8 << 20, 8 << 20};
        setrlimit(RLIMIT_STACK, &limit);
        recurse(0);
        break;
    }
    }
    // A crash that returns, for example a raised signal that a handler caught, ends with exit code
    // 99; WIFSIGNALED is false then and the test fails.
    _exit(99); // survived: the parent sees a plain exit
}

// Runs `how` in a child that installed the reporter for `folder` (and then,
// without effect, for `ignored`). Answers the child's pid and wait status.
std::pair<pid_t, int> crashChild(Crash how, const QString& folder, const QString& ignored) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Core dumps are turned off so the crashing children leave no core files behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Start from the default actions and no signal stack, not the test
        // framework's handlers and stack.
        for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
            std::signal(sig, SIG_DFL);
        stack_t noStack{};
        noStack.ss_flags = SS_DISABLE;
        sigaltstack(&noStack, nullptr);
        // The second start names another folder and must have no effect; the test checks that the
        // other folder never gets a report directory.
        platform::CrashReporter::startWithFolder(folder);
        platform::CrashReporter::startWithFolder(ignored);
        crash(how);
    }
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    // Polls every 5 ms. After 20 seconds the child is killed with SIGKILL and reaped, so a hung
    // reporter shows up as a SIGKILL status and fails the signal check.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (timer.hasExpired(20000)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {pid, status};
}

} // namespace

class CrashReporterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportIsWrittenAndSignalEndsProcess_data();
    void reportIsWrittenAndSignalEndsProcess();
    void unusableFolderStillEndsProcess();
};

// Each row gives a way to crash, the signal expected to end the child and that signal's name in
// the report; the null write and the stack overflow both end as SIGSEGV.
void CrashReporterTest::reportIsWrittenAndSignalEndsProcess_data() {
    QTest::addColumn<Crash>("how");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("raised SIGSEGV") << Crash::RaiseSegv << SIGSEGV << "SIGSEGV";
    QTest::newRow("null write") << Crash::NullWrite << SIGSEGV << "SIGSEGV";
    QTest::newRow("stack overflow") << Crash::StackOverflow << SIGSEGV << "SIGSEGV";
    QTest::newRow("abort") << Crash::Abort << SIGABRT << "SIGABRT";
    QTest::newRow("SIGFPE") << Crash::RaiseFpe << SIGFPE << "SIGFPE";
    QTest::newRow("SIGBUS") << Crash::RaiseBus << SIGBUS << "SIGBUS";
    QTest::newRow("SIGILL") << Crash::RaiseIll << SIGILL << "SIGILL";
}

void CrashReporterTest::reportIsWrittenAndSignalEndsProcess() {
    QFETCH(Crash, how);
    QFETCH(int, signal);
    QFETCH(QString, name);
    testsupport::TempHome home;
    const QString folder = home.dataHome() + "/Quorindel Mac";
    const QString ignored = home.dataHome() + "/Other";

    const auto [pid, status] = crashChild(how, folder, ignored);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString("status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), signal);

    // Exactly one file is expected, named crash-<at least ten digits>-<child pid>.txt.
    const QDir reports(folder + "/Crash Reports");
    const QStringList files = reports.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QString("^crash-\\d{10,}-%1\\.txt$").arg(pid))
                 .match(files[0])
                 .hasMatch(),
             qPrintable(files[0]));
    QFile report(reports.filePath(files[0]));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    // For the SIGSEGV rows on Linux, this expects the line "Signal: SIGSEGV (11)".
    QVERIFY2(text.contains(QString("Signal: %1 (%2)\n").arg(name).arg(signal)), qPrintable(text));
    QVERIFY(QRegularExpression("\nTime: \\d{10,} ").match(text).hasMatch());
    // At least a few frames follow the heading.
    QVERIFY2(text.section("Backtrace:\n", 1).count('\n') >= 3, qPrintable(text));
    QVERIFY(!QFileInfo::exists(ignored + "/Crash Reports"));
}

void CrashReporterTest::unusableFolderStillEndsProcess() {
    testsupport::TempHome home;
    // Creates an empty regular file whose path is then given to the reporter as its folder.
    QFile blocker(home.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The reporter cannot make its folder under a file, so it stays out of the way.
    const auto [pid, status] = crashChild(Crash::RaiseSegv, home.path() + "/file", home.path());
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(!QFileInfo::exists(home.path() + "/Crash Reports"));
}

#include "support/TestMain.h"
#include "tst_CrashReporter.moc"
QUORINDEL_TEST(CrashReporterTest)
