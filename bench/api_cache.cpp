// API cache: a hit through the service (latency and rate) with 10,000
// entries present, a miss then store, persisting and loading 10,000 entries
// of 1 KiB, hashing a 100 MiB file, and a 100 MiB cache file at start: the
// main thread's share of making the cache, and the program's start to its
// window shown with that file and with none (offscreen, 7 runs each).
// Runs in temporary homes of its own.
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
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Both the service's store and the persist store are filled with this many entries; the hit loops
// pick keys by `i % kEntries`, so 20,000 calls ask for each key twice.
constexpr int kEntries = 10000;
// Entries are filled as `kEntrySize / 4` = 256 random 32-bit words, so this size must stay a
// multiple of 4.
constexpr qsizetype kEntrySize = 1024;
// This is 104,857,600 bytes, but the rate is reported in MB of 1e6 bytes, so hashing it in 0.25 s
// reads as about 419 MB/s.
constexpr qint64 kHashFileSize = 100 * 1024 * 1024;

// The text carries `i`, so each `i` gives its own key, and the same `i` gives an equal key.
// Storing and looking up both go through here, and `kEntries + i` gives keys that were never
// stored.
APICacheKey textKey(int i) {
    return {APICacheKey::textTranslate{
        "en",
        "de",
        {QStringLiteral("Sentence number %1 of the benchmark's source text.").arg(i)},
        "macOS"}};
}

// Spins the event loop until `done` is true.
template <typename Done> void spinUntil(const Done& done) {
    // This only processes events, with neither a timeout nor a sleep, so it returns only once a
    // completion has set the flag.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// The sections run in order and share `random` (seeded once) and `keys`. Each section builds the
// stores it measures, apart from the first two, which use `store` and `service`.
int main(int argc, char** argv) {
    // Nothing here may touch the user's files.
    testsupport::TempHome home;
    // This is set before the application object is made, so it holds for this process.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);

    const QString folder = home.path() + "/Quorindel Mac";
    // Filling the store directly, without going through the service, leaves 10,000 entries present
    // before the first timed hit.
    auto store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, folder);
    auto service = APICacheFactory::make(store);

    // The fixed seed makes every run write the same bytes.
    QRandomGenerator random(42);
    std::vector<APICacheKey> keys;
    keys.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // Leaving the bytes uninitialised is enough, because `fillRange` overwrites all 256 words.
        QByteArray data(kEntrySize, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), kEntrySize / 4);
        keys.push_back(textKey(i));
        store->store(keys.back(), data);
    }
    // On a hit the service must not fetch. If it does, this prints a line and never calls its
    // completion.
    const APICacheService::Fetch neverCalled = [](FetchCompletion) {
        std::fprintf(stderr, "a hit fetched\n");
    };

    // (1) Hit latency: one call at a time, from the call to its completion
    // on the main thread (the key's hashing included).
    std::vector<double> micros;
    // 20,000 calls over 10,000 keys means each key is hit twice.
    for (int i = 0; i < 20000; ++i) {
        bool done = false;
        qint64 end = 0;
        QElapsedTimer timer;
        timer.start();
        service->getOrFetch(keys[size_t(i % kEntries)], neverCalled, [&](CacheResult) {
            // The end time is taken inside the completion, so the spinning that follows it is not
            // counted. For example, a completion at 12,400 ns is recorded as 12.4 us.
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
        // This is 20 calls per key.
        constexpr int kCalls = 200000;
        int answered = 0;
        QElapsedTimer timer;
        timer.start();
        // Every call is issued before the loop runs, so any answers deferred to the event loop
        // pile up. The rate therefore covers issuing and answering together.
        for (int i = 0; i < kCalls; ++i)
            service->getOrFetch(keys[size_t(i % kEntries)], neverCalled,
                                [&](CacheResult) { ++answered; });
        spinUntil([&] { return answered == kCalls; });
        // For example, 200,000 answers in 2.5 s give 80,000 hits/s.
        const double perSecond = kCalls / (timer.nsecsElapsed() / 1e9);
        std::printf("hits back to back: %.0f hits/s   [target >= 50,000: %s]\n", perSecond,
                    bench::verdict(perSecond >= 50000));
    }

    // (2) A miss then store: the fetch answers at once.
    {
        micros.clear();
        // Keys 10,000 to 11,999 were never stored, so each call misses. The fetch completes at
        // once with 1 KiB of 'x', which the service then stores.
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
        // This store gets its own folder and holds the same keys as the first, with fresh random
        // bytes.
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
        // Each run persists, then times only the constructor of a new store reading that folder.
        // The count is read after the timing, and the verdict uses the last run's count.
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
        // The file's size is read after all seven persists, so it is the size of the last one
        // written.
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
            // The file is written as 100 chunks of 1 MiB, each refilled with random bytes.
            for (qint64 written = 0; written < kHashFileSize; written += chunk.size()) {
                random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
                file.write(chunk);
            }
        }
        // This first hash is untimed and its result dropped; it only brings the file into the page
        // cache.
        APICacheFileHasher::sha256Hex(path);
        std::vector<double> rates;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto hash = APICacheFileHasher::sha256Hex(path);
            const double seconds = timer.nsecsElapsed() / 1e9;
            // An empty result ends the benchmark with status 1.
            if (!hash)
                return 1;
            // For example, 104.86 MB hashed in 0.2 s gives 524 MB/s.
            rates.push_back(kHashFileSize / 1e6 / seconds);
        }
        const double rate = bench::median(rates);
        std::printf("hash a 100 MiB file: median %.0f MB/s   [target >= 400 MB/s: %s]\n", rate,
                    bench::verdict(rate >= 400));
    }
    // (5) A cache file of 100 MiB at start.
    {
        testsupport::TempHome full;
        const QString appFolder = full.dataHome() + "/Quorindel Mac";
        {
            auto writer = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                          appFolder);
            // 300 results of 256 KiB: 75 MiB of data, 100 MiB of Base64.
            for (int i = 0; i < 300; ++i) {
                // 300 × 256 KiB gives the 75 MiB of data that the comment above counts.
                QByteArray data(256 * 1024, Qt::Uninitialized);
                random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
                writer->store(textKey(i), data);
            }
            // `persist` runs here, before `writer` is destroyed at the end of this block.
            writer->persist();
        }
        const qint64 fileSize = QFileInfo(appFolder + "/api_cache.json").size();

        std::vector<double> readHere, madeMs, readyMs;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            // This times reading the whole file synchronously in the constructor, the figure
            // reported as "read in the constructor".
            auto sync = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                        appFolder);
            readHere.push_back(timer.nsecsElapsed() / 1e6);

            timer.restart();
            // Only the factory call is timed here; the readiness loop below continues the same
            // timer.
            auto appCache = APICacheFactory::make();
            madeMs.push_back(timer.nsecsElapsed() / 1e6);
            bool ready = false;
            appCache->cachedData(textKey(0), [](std::optional<QByteArray>) {});
            // Each pass asks for `textKey(1)`, which was stored in the file, and waits for the
            // answer. An empty answer repeats the ask, so the loop ends only once the cache
            // answers with the file's data. `readyMs` thus runs from `make()` to that first hit.
            while (!ready) {
                std::optional<QByteArray> hit;
                bool answered = false;
                appCache->cachedData(textKey(1), [&](std::optional<QByteArray> data) {
                    hit = data;
                    answered = true;
                });
                spinUntil([&] { return answered; });
                ready = hit.has_value();
            }
            readyMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("a %.0f MB cache file: read in the constructor (as at start before) median "
                    "%.0f ms; the application's cache made on the main thread median %.1f ms, "
                    "answering from the file after %.0f ms\n",
                    fileSize / 1e6, bench::median(readHere), bench::median(madeMs),
                    bench::median(readyMs));

        // The program itself, started with that home and with an empty one.
        testsupport::TempHome empty;
        // This returns the milliseconds until a "shown" line appears, or -1 when 20 s pass with no
        // output before it.
        const auto shownAfter = [](const testsupport::TempHome& home) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            // With "quit" the program is expected to exit after reporting; `waitForFinished` below
            // allows it 60 s.
            env.insert("QUORINDEL_REPORT_SHOWN", "quit");
            env.insert("HOME", home.path());
            env.insert("XDG_CONFIG_HOME", home.configHome());
            env.insert("XDG_DATA_HOME", home.dataHome());
            env.insert("XDG_CACHE_HOME", home.cacheHome());
            env.insert("XDG_RUNTIME_DIR", home.runtimeDir());
            // Nothing may leave the machine.
            env.insert("QUORINDEL_BACKEND_ORIGIN", "http://127.0.0.1:9");
            env.insert("QUORINDEL_SITE_ORIGIN", "http://127.0.0.1:9");
            QProcess process;
            process.setProcessEnvironment(env);
            QElapsedTimer timer;
            timer.start();
            process.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
            QByteArray out;
            while (!out.contains("shown\n") && process.waitForReadyRead(20000))
                out += process.readAllStandardOutput();
            // The time is taken before waiting for the exit, so shutdown is not counted.
            const double elapsed = timer.nsecsElapsed() / 1e6;
            process.waitForFinished(60000);
            return out.contains("shown\n") ? elapsed : -1.0;
        };
        std::vector<double> withFile, withNone;
        // Alternating the two homes lets any slowdown of the machine fall on both series alike.
        for (int run = 0; run < 7; ++run) {
            withFile.push_back(shownAfter(full));
            withNone.push_back(shownAfter(empty));
        }
        // The smallest value is negative only if some run never showed its window.
        if (*std::min_element(withFile.begin(), withFile.end()) < 0 ||
            *std::min_element(withNone.begin(), withNone.end()) < 0) {
            std::fprintf(stderr, "the program never showed its window\n");
            return 1;
        }
        // The target allows 10% over: with none at 400 ms, up to 440 ms with the file meets it.
        const double a = bench::median(withFile), b = bench::median(withNone);
        std::printf("start to window shown (offscreen): with the %.0f MB cache file median %.0f "
                    "ms, with none %.0f ms   [target: within 10%%: %s]\n",
                    fileSize / 1e6, a, b, bench::verdict(a <= b * 1.1));
    }
    return 0;
}
