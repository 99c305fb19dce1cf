// API cache: a hit through the service (latency and rate) with 10,000
// entries present, a miss then store, persisting and loading 10,000 entries
// of 1 KiB, and hashing a 100 MiB file. Runs in a temporary home of its own.
//
//   bench_api_cache

#include "services/apicache/APICacheService.h"
#include "services/apicache/APICacheStore.h"

#include "support/TempHome.h"

#include "BenchSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr qsizetype kEntrySize = 1024;
constexpr qint64 kHashFileSize = 100 * 1024 * 1024;

APICacheKey textKey(int i) {
    return {APICacheKey::textTranslate{
        "en",
        "de",
        {QStringLiteral("Sentence number %1 of the benchmark's source text.").arg(i)},
        "macOS"}};
}

// Spins the event loop until `done` is true.
template <typename Done> void spinUntil(const Done& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

int main(int argc, char** argv) {
    // Nothing here may touch the user's files.
    testsupport::TempHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);

    const QString folder = home.path() + "/Quorindel Mac";
    auto store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, folder);
    auto service = APICacheFactory::make(store);

    QRandomGenerator random(42);
    std::vector<APICacheKey> keys;
    keys.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        QByteArray data(kEntrySize, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), kEntrySize / 4);
        keys.push_back(textKey(i));
        store->store(keys.back(), data);
    }
    const APICacheService::Fetch neverCalled = [](FetchCompletion) {
        std::fprintf(stderr, "a hit fetched\n");
    };

    // (1) Hit latency: one call at a time, from the call to its completion
    // on the main thread (the key's hashing included).
    std::vector<double> micros;
    for (int i = 0; i < 20000; ++i) {
        bool done = false;
        qint64 end = 0;
        QElapsedTimer timer;
        timer.start();
        service->getOrFetch(keys[size_t(i % kEntries)], neverCalled, [&](CacheResult) {
            end = timer.nsecsElapsed();
            done = true;
        });
        spinUntil([&] { return done; });
        micros.push_back(end / 1e3);
    }
    const double hitMedian = bench::median(micros);
    std::printf("hit, one at a time (10,000 entries): median %.1f us   [target < 50 us: %s]\n",
                hitMedian, bench::verdict(hitMedian < 50));

    // Hits issued back to back, then the event loop answers them all.
    {
        constexpr int kCalls = 200000;
        int answered = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCalls; ++i)
            service->getOrFetch(keys[size_t(i % kEntries)], neverCalled,
                                [&](CacheResult) { ++answered; });
        spinUntil([&] { return answered == kCalls; });
        const double perSecond = kCalls / (timer.nsecsElapsed() / 1e9);
        std::printf("hits back to back: %.0f hits/s   [target >= 50,000: %s]\n", perSecond,
                    bench::verdict(perSecond >= 50000));
    }

    // (2) A miss then store: the fetch answers at once.
    {
        micros.clear();
        for (int i = 0; i < 2000; ++i) {
            bool done = false;
            qint64 end = 0;
            QElapsedTimer timer;
            timer.start();
            service->getOrFetch(
                textKey(kEntries + i),
                [](FetchCompletion completion) { completion(QByteArray(kEntrySize, 'x')); },
                [&](CacheResult) {
                    end = timer.nsecsElapsed();
                    done = true;
                });
            spinUntil([&] { return done; });
            micros.push_back(end / 1e3);
        }
        std::printf("miss then store: median %.1f us\n", bench::median(micros));
    }

    // (3) Persist and load 10,000 entries of 1 KiB.
    {
        auto fileStore = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                         home.path() + "/persist");
        for (int i = 0; i < kEntries; ++i) {
            QByteArray data(kEntrySize, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(data.data()), kEntrySize / 4);
            fileStore->store(keys[size_t(i)], data);
        }
        auto fileService = APICacheFactory::make(fileStore);
        std::vector<double> persistMs;
        std::vector<double> loadMs;
        qsizetype loaded = 0;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer timer;
            timer.start();
            fileService->persistAndWait();
            persistMs.push_back(timer.nsecsElapsed() / 1e6);

            timer.restart();
            auto reader = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                          home.path() + "/persist");
            loadMs.push_back(timer.nsecsElapsed() / 1e6);
            loaded = reader->count();
        }
        const qint64 fileSize = QFileInfo(fileStore->filePath()).size();
        const double persist = bench::median(persistMs);
        const double load = bench::median(loadMs);
        std::printf("persist %d entries of 1 KiB (%.1f MB file): median %.1f ms   [target < 200 "
                    "ms: %s]\n",
                    kEntries, fileSize / 1e6, persist, bench::verdict(persist < 200));
        std::printf("load them (%lld entries read): median %.1f ms   [target < 200 ms: %s]\n",
                    static_cast<long long>(loaded), load,
                    bench::verdict(load < 200 && loaded == kEntries));
    }

    // (4) Hashing a 100 MiB file, written once; the first read warms the
    // disk cache.
    {
        const QString path = home.path() + "/large.bin";
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            QByteArray chunk(1024 * 1024, Qt::Uninitialized);
            for (qint64 written = 0; written < kHashFileSize; written += chunk.size()) {
                random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
                file.write(chunk);
            }
        }
        APICacheFileHasher::sha256Hex(path);
        std::vector<double> rates;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto hash = APICacheFileHasher::sha256Hex(path);
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (!hash)
                return 1;
            rates.push_back(kHashFileSize / 1e6 / seconds);
        }
        const double rate = bench::median(rates);
        std::printf("hash a 100 MiB file: median %.0f MB/s   [target >= 400 MB/s: %s]\n", rate,
                    bench::verdict(rate >= 400));
    }
    return 0;
}
