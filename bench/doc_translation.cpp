// Document translation of a 20 MB document through the socket: from the
// service's translate call until the translated file is saved, against the
// fake backend running as a program of its own (so its memory and work are
// not counted here). Per run:
//   wall:  translate to saved file, the loopback transfer and the fake's
//          own work included;
//   cpu:   processor time this process spent meanwhile (all its threads):
//          the client's own time;
//   peak:  highest resident memory during the run above the resident
//          memory at its start;
//   stall: longest gap between two turns of the main loop.
// Every run sends other bytes, so the document cache never answers.
//
// Then ten documents of 200 MB at once, as the document screen allows,
// against a socket of the fake that drops what it reads: the peak resident
// memory of this process over the ten jobs (target: under 1 GB in all).
//
//   bench_doc_translation [runs]

#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "services/apicache/APICacheService.h"
#include "services/apicache/APICacheStore.h"
#include "services/doc/DocTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"

#include "BenchSupport.h"
#include "FakeBackendProcess.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <fstream>
#include <memory>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr qint64 kFileSize = 20 * 1024 * 1024;
constexpr double kTargetSeconds = 0.5;
constexpr double kTargetMemoryFactor = 4.0;
constexpr double kTargetStallMs = 50.0;
constexpr int kManyFiles = 10;
constexpr qint64 kManyFileSize = 200 * 1024 * 1024;
constexpr double kTargetManyPeakMB = 1024.0;

// Starts counting the peak resident memory afresh.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Blocks of 4 MiB and more always come from and go back to the system:
    // what a run holds shows in the resident memory, and nothing lingers
    // into the next.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    testsupport::TempHome home;
    QTemporaryDir work;

    // The fake backend: its first line names its HTTP origin and, when it
    // keeps one apart, its socket origin.
    QProcess fake;
    const QStringList origins = bench::startFakeBackend(fake, {QStringLiteral("--document-sink")});
    if (origins.isEmpty()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return 1;
    }
    const QString http = origins.value(0);
    auto socket = std::make_shared<QString>(origins.value(1));
    if (!socket->startsWith(QLatin1String("ws")))
        *socket = QString(http).replace(QLatin1String("http"), QLatin1String("ws"));
    const QString sink = origins.value(2);

    testsupport::buildLocalRegistry();
    quorl::app::appStateWritable()->setFileSaveLocation(FileSaveLocation::Case::custom);
    auto store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                 QDir(work.path()).filePath("cache"));
    auto cache = APICacheFactory::make(store);
    DocTranslatorFactory::Dependencies deps = testsupport::registryDocDependencies();
    deps.apiCache = [cache] { return cache; };
    deps.endpoints = [http, socket] {
        return DocTranslatorFactory::Endpoints{http + "/v2/api/v3/", "Bearer bench",
                                               *socket + "/translateDocument",
                                               http + "/quorindelParseDocumentStatic/",
                                               http + "/v2/static/"};
    };
    deps.docCacheFolder = [store]() -> std::optional<QString> { return store->docCacheFolder(); };
    const auto service =
        DocTranslatorFactory::make(LanguageItem::en(), LanguageItem::en(), nullptr, deps);

    // The main loop's longest gap with nothing to do, for comparison: on a
    // busy machine the scheduler alone makes gaps.
    double idleGap = 0;
    {
        QElapsedTimer tick;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            idleGap = std::max(idleGap, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        tick.start();
        ticker.start();
        idle.exec();
    }
    std::printf("idle main loop: longest gap %.1f ms over 3 s\n", idleGap);

    std::vector<double> walls, cpus, peaks, stalls;
    for (int run = 0; run < runs; ++run) {
        const QString source = QDir(work.path()).filePath(QStringLiteral("Report%1.docx").arg(run));
        {
            QByteArray bytes(kFileSize, Qt::Uninitialized);
            auto* words = reinterpret_cast<quint32*>(bytes.data());
            QRandomGenerator::global()->fillRange(words, bytes.size() / 4);
            QFile file(source);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
        const QString out = QDir(work.path()).filePath(QStringLiteral("out%1").arg(run));

        QEventLoop loop;
        bool ok = false;
        QElapsedTimer wall, tick;
        double longestGap = 0;
        // The longest gap in each stretch: sending, translating, downloading.
        double phaseGap[3] = {0, 0, 0};
        int phase = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, tick.nsecsElapsed() / 1e6);
            phaseGap[phase] = std::max(phaseGap[phase], tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        QCoreApplication::processEvents();
        // Freed memory goes back to the system, so the baseline is honest.
        malloc_trim(0);
        resetPeak();
        const qint64 baseline = bench::statusBytes("VmRSS");
        const double cpuStart = cpuSeconds();
        const double mainStart = cpuSeconds(RUSAGE_THREAD);
        wall.start();
        tick.start();
        ticker.start();
        service->translate(QUrl::fromLocalFile(source), LanguageItem::en(),
                           LanguageItem(QStringLiteral("de"), QStringLiteral("German")),
                           QUrl::fromLocalFile(out),
                           [&](const DocTranslationPhase& p) {
                               phase = std::holds_alternative<DocTranslationPhase::downloading>(p.value) ? 2 : 1;
                           },
                           [&](const DocTranslationOutcome& o) {
                               ok = o.succeeded();
                               loop.quit();
                           });
        loop.exec();
        const double wallSeconds = wall.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpuStart;
        const double mainCpu = cpuSeconds(RUSAGE_THREAD) - mainStart;
        ticker.stop();
        const qint64 peak = bench::statusBytes("VmHWM") - baseline;
        if (!ok || QFileInfo(QDir(out).filePath("Report" + QString::number(run) +
                                                "_translated_de.docx"))
                           .size() != kFileSize) {
            std::fprintf(stderr, "run %d: the translated file was not saved\n", run);
            return 1;
        }
        walls.push_back(wallSeconds);
        cpus.push_back(cpu);
        peaks.push_back(double(peak) / kFileSize);
        stalls.push_back(longestGap);
        std::printf("run %d: wall %.3f s, cpu %.3f s (main thread %.3f s), peak +%.1f MB (%.2f x), "
                    "stall %.1f ms\n",
                    run, wallSeconds, cpu, mainCpu, peak / 1048576.0, double(peak) / kFileSize,
                    longestGap);
        std::printf("       longest gap while sending %.1f ms, translating %.1f ms, downloading "
                    "and saving %.1f ms\n",
                    phaseGap[0], phaseGap[1], phaseGap[2]);
        // Let the cache store its copy before the next run.
        QEventLoop settle;
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
        QFile::remove(source);
    }
    const double wall = bench::median(walls), cpu = bench::median(cpus),
                 peak = bench::median(peaks), stall = bench::median(stalls);
    std::printf("median of %d runs, 20 MB document:\n", runs);
    std::printf("  wall  %.3f s (loopback and fake backend included)\n", wall);
    std::printf("  cpu   %.3f s  target < %.1f s: %s\n", cpu, kTargetSeconds,
                bench::verdict(cpu < kTargetSeconds));
    std::printf("  peak  %.2f x file size  target < %.0f x: %s\n", peak, kTargetMemoryFactor,
                bench::verdict(peak < kTargetMemoryFactor));
    std::printf("  stall %.1f ms  target < %.0f ms: %s\n", stall, kTargetStallMs,
                bench::verdict(stall < kTargetStallMs));

    // Ten large documents at once. The files are sparse (a distinct head
    // each, so no two share a cache key): the disk holds almost nothing.
    if (!sink.startsWith(QLatin1String("ws"))) {
        std::fprintf(stderr, "the fake backend has no discarding document socket\n");
        return 1;
    }
    *socket = sink;
    QStringList sources;
    for (int i = 0; i < kManyFiles; ++i) {
        const QString path = QDir(work.path()).filePath(QStringLiteral("Scan%1.pdf").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QUuid::createUuid().toByteArray()) <= 0 || !file.resize(kManyFileSize)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        sources << path;
    }
    const QString manyOut = QDir(work.path()).filePath(QStringLiteral("many"));
    QCoreApplication::processEvents();
    malloc_trim(0);
    resetPeak();
    const qint64 baseline = bench::statusBytes("VmRSS");
    QElapsedTimer manyClock, manyTick;
    double manyGap = 0;
    QTimer manyTicker;
    manyTicker.setInterval(2);
    QObject::connect(&manyTicker, &QTimer::timeout, [&] {
        manyGap = std::max(manyGap, manyTick.nsecsElapsed() / 1e6);
        manyTick.restart();
    });
    int ended = 0, succeeded = 0;
    QString firstError;
    QEventLoop manyLoop;
    manyClock.start();
    manyTick.start();
    manyTicker.start();
    for (const QString& path : std::as_const(sources))
        service->translate(QUrl::fromLocalFile(path), LanguageItem::en(),
                           LanguageItem(QStringLiteral("de"), QStringLiteral("German")),
                           QUrl::fromLocalFile(manyOut), {},
                           [&](const DocTranslationOutcome& o) {
                               if (o.succeeded())
                                   ++succeeded;
                               else if (firstError.isEmpty())
                                   if (const auto* e = std::get_if<DocTranslationError>(&o.value))
                                       firstError = e->message();
                               if (++ended == kManyFiles)
                                   manyLoop.quit();
                           });
    manyLoop.exec();
    manyTicker.stop();
    const double manyWall = manyClock.nsecsElapsed() / 1e9;
    const double manyPeakMB = (bench::statusBytes("VmHWM") - baseline) / 1048576.0;
    if (succeeded != kManyFiles) {
        std::fprintf(stderr, "ten documents: %d of %d succeeded (%s)\n", succeeded, kManyFiles,
                     qPrintable(firstError));
        return 1;
    }
    std::printf("ten 200 MB documents at once:\n");
    std::printf("  wall  %.1f s (hashing, loopback and the fake's reading included)\n", manyWall);
    std::printf("  stall %.1f ms\n", manyGap);
    std::printf("  peak  +%.0f MB for all ten  target < %.0f MB: %s\n", manyPeakMB,
                kTargetManyPeakMB, bench::verdict(manyPeakMB < kTargetManyPeakMB));
    for (const QString& path : std::as_const(sources))
        QFile::remove(path);

    fake.kill();
    fake.waitForFinished();
    return 0;
}
