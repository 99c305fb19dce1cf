// Cold start: from starting the program to its main window being shown,
// under the offscreen platform, each run in a fresh temporary home.
// Prints the median, the fastest and the slowest of the runs.
//
//   bench_cold_start [runs]   (default 21)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    std::vector<double> millis;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORINDEL_REPORT_SHOWN", "quit");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", home.path());
        // Nothing may leave the machine during the benchmark.
        env.insert("QUORINDEL_BACKEND_ORIGIN", "http://127.0.0.1:9");
        env.insert("QUORINDEL_SITE_ORIGIN", "http://127.0.0.1:9");

        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QByteArray out;
        while (!out.contains("shown\n") && process.waitForReadyRead(10000))
            out += process.readAllStandardOutput();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        process.waitForFinished(10000);
        if (!out.contains("shown\n")) {
            std::fprintf(stderr, "run %d: the window was never shown\n", i + 1);
            return 1;
        }
        millis.push_back(elapsed);
    }

    std::sort(millis.begin(), millis.end());
    std::printf("cold start to main window shown (offscreen), %d runs: median %.1f ms, "
                "fastest %.1f ms, slowest %.1f ms\n",
                runs, millis[millis.size() / 2], millis.front(), millis.back());
    return 0;
}
