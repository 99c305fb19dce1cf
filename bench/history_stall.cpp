// The translation history on a slow disk: every sync of a file takes 200 ms
// (this program's own fsync() waits first, see tests/support/SlowSync.cpp).
// Adds 20 entries, one every 100 ms as finished translations would, and
// prints the longest stall of the main loop meanwhile (the longest gap
// between two turns of a 2 ms ticker), the longest and median time one add
// takes on the main thread, and then the time until the last entry is on
// disk. Target: no stall over 20 ms. The longest gap of the same ticker over
// as long a time with nothing to do is printed first: what the machine itself
// costs (a loaded machine delays a thread now and then).
//
//   bench_history_stall [entries] [sync-delay-ms]

#include "platform/AppPaths.h"
#include "services/history/TranslationHistoryRecord.h"
#include "services/history/TranslationHistoryServiceImpl.h"
#include "support/SlowSync.h"
#include "support/TempHome.h"

#include "BenchSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEntries = 20;
constexpr int kSyncDelayMs = 200;
constexpr int kAddIntervalMs = 100;
constexpr double kTargetStallMs = 20.0;

int recordsOnDisk() {
    QFile file(*platform::AppPaths::appSupportFolder() + QStringLiteral("/translationHistory.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto records = TranslationHistoryRecord::decodeList(file.readAll());
    return records ? int(records->size()) : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : kEntries;
    const int syncDelay = argc > 2 ? std::max(0, std::atoi(argv[2])) : kSyncDelayMs;
    testsupport::TempHome home;
    auto history = std::make_unique<TranslationHistoryServiceImpl>(
        TranslationHistoryServiceImpl::Dependencies{});
    const LanguageItem english = LanguageItem::en();
    const LanguageItem german(QStringLiteral("de"), QStringLiteral("German"));
    const QString padding(400, QLatin1Char('x'));

    testsupport::SlowSync::Delay slowDisk{std::chrono::milliseconds(syncDelay)};
    QEventLoop loop;
    QElapsedTimer tick;
    double longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    std::vector<double> adds;
    QTimer adder;
    adder.setInterval(kAddIntervalMs);
    QObject::connect(&adder, &QTimer::timeout, [&] {
        const int n = int(adds.size());
        QElapsedTimer one;
        one.start();
        history->add(english, german, QStringLiteral("Entry %1 ").arg(n) + padding,
                     QStringLiteral("Eintrag %1").arg(n));
        adds.push_back(one.nsecsElapsed() / 1e6);
        if (int(adds.size()) == entries) {
            adder.stop();
            loop.quit();
        }
    });
    tick.start();
    ticker.start();
    QTimer::singleShot(entries * kAddIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double restGap = longestGap;
    longestGap = 0;

    QElapsedTimer wall;
    wall.start();
    tick.restart();
    adder.start();
    loop.exec();
    // A little longer, for a stall that follows the last add.
    QTimer::singleShot(kAddIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    ticker.stop();
    const double addsMs = wall.nsecsElapsed() / 1e6;
    history->flush();
    const double savedMs = wall.nsecsElapsed() / 1e6;

    const int onDisk = recordsOnDisk();
    std::printf("%d history entries, one every %d ms, each sync %d ms:\n", entries, kAddIntervalMs,
                syncDelay);
    std::printf("  longest main-loop gap with nothing to do %.1f ms\n", restGap);
    std::printf("  longest main-loop stall %.1f ms (target %.0f ms: %s)\n", longestGap,
                kTargetStallMs, bench::verdict(longestGap <= kTargetStallMs));
    std::printf("  add() on the main thread: longest %.2f ms, median %.2f ms\n",
                *std::max_element(adds.begin(), adds.end()), bench::median(adds));
    std::printf("  last entry on disk %.0f ms after the first add (adds took %.0f ms); "
                "%d records in the file\n",
                savedMs, addsMs, onDisk);
    if (onDisk != std::min(entries, TranslationHistoryServiceImpl::kMaxRecords)) {
        std::fprintf(stderr, "the history file does not hold every entry\n");
        return 1;
    }
    return 0;
}
