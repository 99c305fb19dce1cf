// Cold start as a returning user meets it: from exec of the program to its
// main window being on screen, with the onboarding done (so the main window,
// not the onboarding, is what is timed), each run in a fresh temporary home.
//
//   x11:        a private Xvfb with openbox; the window counts once the X
//               server has mapped and exposed the main window (the program
//               reports its first expose when QUORINDEL_REPORT_SHOWN is set);
//               beside the time, the processor time the program had used by
//               then, which a busy machine disturbs far less;
//   offscreen:  Qt's offscreen platform, the same report;
//   at rest:    one more X11 start left running: resident and proportional
//               memory (RSS, PSS) 20 s after the window showed, then the
//               processor time it spends over the next 10 s.
//
//   bench_cold_start [runs] [program]   (default 11 runs of the built program;
//                                        name another build's program to compare)

#include "BenchSupport.h"
#include "X11Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTargetX11Ms = 500.0;
constexpr double kTargetRssMb = 60.0;

// A fresh home whose settings say the onboarding was completed; nothing the
// program does may leave the machine.
QProcessEnvironment freshHome(const QTemporaryDir& home, const QString& platform,
                              const QString& display) {
    QDir(home.path()).mkpath(QStringLiteral(".config/Quorindel"));
    QDir(home.path()).mkpath(QStringLiteral(".run"));
    QFile::setPermissions(home.filePath(QStringLiteral(".run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile defaults(home.filePath(QStringLiteral(".config/Quorindel/defaults.json")));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(R"({"appState.onboardingCompleted": {"type": "bool", "value": true}})");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral(".run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral(".run/no-bus")));
    env.insert(QStringLiteral("QUORINDEL_BACKEND_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("QUORINDEL_SITE_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

// Starts the program and waits for its "shown" line; the milliseconds from
// start to that line, or a negative value when it never came.
double startUntilShown(QProcess& process, const QString& program) {
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray out;
    while (!out.contains("shown\n") && process.waitForReadyRead(15000))
        out += process.readAllStandardOutput();
    return out.contains("shown\n") ? timer.nsecsElapsed() / 1e6 : -1.0;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// One start: the milliseconds from exec to the main window shown, and the
// processor time the program had used by then (all its threads; on a busy
// machine the steadier figure of the two).
struct Start {
    double wall = -1;
    double cpu = -1;
};

double cpuMillis(qint64 pid);

// `runs` starts, or nothing when one failed.
std::vector<Start> timeStarts(const QString& program, int runs, const QString& platform,
                              const QString& display) {
    std::vector<Start> starts;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = freshHome(home, platform, display);
        env.insert(QStringLiteral("QUORINDEL_REPORT_SHOWN"), QStringLiteral("stay"));
        process.setProcessEnvironment(env);
        Start start;
        start.wall = startUntilShown(process, program);
        start.cpu = cpuMillis(process.processId());
        stop(process);
        if (start.wall < 0) {
            std::fprintf(stderr, "%s run %d: the main window was never shown\n",
                         qPrintable(platform), i + 1);
            return {};
        }
        starts.push_back(start);
    }
    return starts;
}

// A field of /proc/<pid>/smaps_rollup in kB ("Rss", "Pss"); -1 when unknown.
long long rollupKb(qint64 pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// User plus system time of a process, in milliseconds.
double cpuMillis(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command name, which may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void atRest(const QString& program, const QString& display) {
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = freshHome(home, QStringLiteral("xcb"), display);
    env.insert(QStringLiteral("QUORINDEL_REPORT_SHOWN"), QStringLiteral("stay"));
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    if (startUntilShown(process, program) < 0) {
        std::printf("at rest: the main window was never shown\n");
        stop(process);
        return;
    }
    QThread::sleep(20);
    const qint64 pid = process.processId();
    const long long rss = rollupKb(pid, "Rss"), pss = rollupKb(pid, "Pss");
    const double cpuBefore = cpuMillis(pid);
    QThread::sleep(10);
    const double idleCpu = cpuMillis(pid) - cpuBefore;
    std::printf("at rest, 20 s after the window showed (x11): RSS %.1f MB, PSS %.1f MB; "
                "%.0f ms of processor time over the next 10 s\n",
                rss / 1024.0, pss / 1024.0, idleCpu);
    std::printf("  RSS target <= %.0f MB: %s\n", kTargetRssMb,
                bench::verdict(rss >= 0 && rss / 1024.0 <= kTargetRssMb));
    stop(process);
}

void print(const char* what, const std::vector<Start>& starts) {
    std::vector<double> walls, cpus;
    for (const Start& start : starts) {
        walls.push_back(start.wall);
        cpus.push_back(start.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::printf("%s, %zu runs: median %.0f ms (fastest %.0f ms, slowest %.0f ms); processor time "
                "by then, median %.0f ms\n",
                what, walls.size(), walls[walls.size() / 2], walls.front(), walls.back(),
                bench::median(cpus));
}

} // namespace

int main(int argc, char** argv) {
    // Each figure shows as soon as it is known, also when piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QUORINDEL_EXECUTABLE);
    std::printf("program: %s\n", qPrintable(program));

    bench::X11Session session;
    if (!session.ok()) {
        std::fprintf(stderr, "x11: %s\n", qPrintable(session.problem()));
        return 1;
    }
    // One start first, so every timed run finds the libraries in the page cache.
    timeStarts(program, 1, QStringLiteral("xcb"), session.display());

    const auto x11 = timeStarts(program, runs, QStringLiteral("xcb"), session.display());
    const auto offscreen = timeStarts(program, runs, QStringLiteral("offscreen"), QString());
    if (x11.empty() || offscreen.empty())
        return 1;
    print("exec to main window shown, x11 (Xvfb, openbox)", x11);
    std::vector<double> x11Walls;
    for (const Start& start : x11)
        x11Walls.push_back(start.wall);
    std::printf("  target <= %.0f ms: %s\n", kTargetX11Ms,
                bench::verdict(bench::median(x11Walls) <= kTargetX11Ms));
    print("exec to main window shown, offscreen", offscreen);
    atRest(program, session.display());
    return 0;
}
