/*
 * Tests APICacheService as APICacheFactory builds it over an APICacheStore. Every completion comes
 * later and on the main thread, getOrFetch runs one fetch for concurrent callers of a key and then
 * caches the answer, and persist and persistAndWait write the cache file in call order. Two tests
 * load a store with Loading::later, showing that its file is read off the main thread and not
 * until a window has been shown and the event loop goes idle. The rest check APICacheFileHasher's
 * SHA-256 across chunk boundaries and its errors. init gives each test its own temporary folder
 * and service.
 */
#include "services/apicache/APICacheService.h"
#include "services/apicache/APICacheStore.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <thread>

namespace {

APICacheKey serviceTextKey(const QString& line) {
    return {APICacheKey::textTranslate{"en", "de", {line}, "macOS"}};
}

// Compares with the application object's thread, which runs the event loop in these tests.
bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString textOf(const CacheResult& result) {
    const auto* bytes = std::get_if<QByteArray>(&result);
    // Anything but bytes reads as "<failed>", so a failed result shows up in the compared text.
    return bytes ? QString::fromUtf8(*bytes) : QString("<failed>");
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    // Empty on open failure, which the JSON parse then turns into an object with no entries.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class APICacheServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<APICacheService> service;

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        // Each test's store writes under its own temporary folder, with the default size limit.
        service = APICacheFactory::make(
            std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, dir->path()));
    }
    void cleanup() {
        // The service goes before the folder its store writes into.
        service.reset();
        dir.reset();
    }

    void completionsRunLaterOnTheMainThread();
    void getOrFetchEndToEnd();
    void persistAndWaitOnTheMainThread();
    void fileIsReadOffTheMainThread();
    void fileWaitsForTheStartUpToShowAWindow();
    void hashesFiles_data();
    void hashesFiles();
    void hashingFailures();
};

void APICacheServiceTest::completionsRunLaterOnTheMainThread() {
    // Seeds "hit" so the hit and cachedData rows find data.
    service->store(serviceTextKey("hit"), "cached");

    struct Call {
        const char* name;
        // Starts one call, passing done as its completion.
        std::function<void(std::function<void()>)> run;
    };
    const std::vector<Call> calls = {
        {"getOrFetch hit",
         [&](auto done) {
             service->getOrFetch(serviceTextKey("hit"), {}, [done](CacheResult) { done(); });
         }},
        {"getOrFetch with an immediate fetch",
         [&](auto done) {
             // The fetch completes synchronously inside getOrFetch; the caller's completion must
             // still be deferred.
             service->getOrFetch(
                 serviceTextKey("miss"), [](FetchCompletion c) { c(QByteArray("fetched")); },
                 [done](CacheResult) { done(); });
         }},
        {"getOrFetch ended on another thread",
         [&](auto done) {
             // The fetch completes on a detached thread; the completion must still come on the
             // main thread.
             service->getOrFetch(
                 serviceTextKey("thread"),
                 [](FetchCompletion c) { std::thread([c] { c(QByteArray("x")); }).detach(); },
                 [done](CacheResult) { done(); });
         }},
        {"cachedData",
         [&](auto done) {
             service->cachedData(serviceTextKey("hit"), [done](std::optional<QByteArray>) { done(); });
         }},
        {"beginInFlight",
         [&](auto done) {
             service->beginInFlight(serviceTextKey("w"), [done](InFlightClaim) { done(); });
         }},
        {"waitForInFlight, nobody producing",
         [&](auto done) {
             service->waitForInFlight(serviceTextKey("nobody"), [done](CacheResult) { done(); });
         }},
        {"store", [&](auto done) { service->store(serviceTextKey("s"), "x", done); }},
        {"failInFlight", [&](auto done) { service->failInFlight(serviceTextKey("s"), done); }},
        {"persist", [&](auto done) { service->persist(done); }},
    };
    for (const Call& call : calls) {
        bool ran = false;
        bool onMain = false;
        // ran and onMain are captured by reference. The QTRY below waits for done before the next
        // pass, so both are still alive when done runs.
        call.run([&] {
            ran = true;
            onMain = onMainThread();
        });
        // Not yet run when the call returns: no call here completes inline.
        QVERIFY2(!ran, call.name);
        QTRY_VERIFY2(ran, call.name);
        QVERIFY2(onMain, call.name);
    }
}

void APICacheServiceTest::getOrFetchEndToEnd() {
    int fetches = 0;
    bool fetchOnMain = false;
    const auto fetch = [&](FetchCompletion done) {
        ++fetches;
        fetchOnMain = onMainThread();
        // Answers 20 ms later, so the second getOrFetch arrives while the first fetch is still in
        // flight.
        QTimer::singleShot(20, qApp, [done] { done(QByteArray("Hallo Welt")); });
    };
    QStringList answers;
    service->getOrFetch(serviceTextKey("Hello world"), fetch,
                        [&](CacheResult r) { answers.append("1 " + textOf(r)); });
    service->getOrFetch(serviceTextKey("Hello world"), fetch,
                        [&](CacheResult r) { answers.append("2 " + textOf(r)); });
    // Both callers get the one fetched value, in the order they asked.
    QTRY_COMPARE(answers, QStringList({"1 Hallo Welt", "2 Hallo Welt"}));
    // Concurrent requests for one key share a single fetch.
    QCOMPARE(fetches, 1);
    QVERIFY(fetchOnMain);

    std::optional<QByteArray> cached;
    service->cachedData(serviceTextKey("Hello world"), [&](std::optional<QByteArray> d) { cached = d; });
    // The fetched value was stored and is now served from the cache.
    QTRY_COMPARE(cached, std::optional<QByteArray>("Hallo Welt"));
}

void APICacheServiceTest::persistAndWaitOnTheMainThread() {
    // The application's own cache, in the test's temporary home.
    testsupport::TempHome home;
    // Without a store, the factory uses the application's cache under the home's data folder and
    // creates its DocCache folder.
    auto appCache = APICacheFactory::make();
    const QString file = home.dataHome() + "/Quorindel Mac/api_cache.json";
    QVERIFY(QFileInfo(home.dataHome() + "/Quorindel Mac/DocCache").isDir());

    appCache->store(serviceTextKey("a"), "x");
    appCache->persist(); // queued before: the blocking write follows it
    appCache->store(serviceTextKey("b"), "y");
    appCache->persistAndWait();
    // Two entries, one top-level key each, show that the second store made it into the blocking
    // write.
    QCOMPARE(QJsonDocument::fromJson(readFileBytes(file)).object().size(), 2);
}

// The application's cache reads its file on its own thread: the service is
// there at once, misses until the file is read, then answers from it; a
// write asked for at once keeps the file's entries.
void APICacheServiceTest::fileIsReadOffTheMainThread() {
    testsupport::TempHome home;
    const QString folder = home.dataHome() + "/Quorindel Mac";
    {
        auto writer = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, folder);
        writer->store(serviceTextKey("a"), "from the file");
        writer->persist();
    }
    // Where the store reads the clock first: while it reads the file.
    auto firstClockOnMain = std::make_shared<std::optional<bool>>();
    // The clock is read on the thread that loads the file; the shared pointer keeps the result
    // alive for as long as the store holds the clock.
    auto store = std::make_shared<APICacheStore>(
        APICacheStore::kDefaultMaxTotalBytes, folder,
        [firstClockOnMain] {
            if (!*firstClockOnMain)
                *firstClockOnMain = onMainThread();
            return referenceDateNow();
        },
        APICacheStore::Loading::later);
    auto cache = APICacheFactory::make(store);
    QTRY_VERIFY_WITH_TIMEOUT(store->isLoaded(), 15000);
    // The first clock read happened off the main thread, and so did the file read.
    QCOMPARE(*firstClockOnMain, std::optional<bool>(false));
    std::optional<std::optional<QByteArray>> answer;
    cache->cachedData(serviceTextKey("a"), [&](std::optional<QByteArray> data) { answer = data; });
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, std::optional<QByteArray>("from the file"));

    // The application's own: written at once, nothing of the file is lost.
    auto appCache = APICacheFactory::make();
    appCache->store(serviceTextKey("b"), "new");
    appCache->persistAndWait();
    QCOMPARE(QJsonDocument::fromJson(readFileBytes(folder + "/api_cache.json")).object().size(), 2);
}

// Made on the busy main thread (the start-up showing the window), the
// application's cache leaves its file alone until a window was shown and
// the main thread then waits for something to do.
void APICacheServiceTest::fileWaitsForTheStartUpToShowAWindow() {
    testsupport::TempHome home;
    const QString folder = home.dataHome() + "/Quorindel Mac";
    {
        auto writer = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, folder);
        writer->store(serviceTextKey("a"), "from the file");
        writer->persist();
    }
    auto store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, folder,
                                                 referenceDateNow,
                                                 APICacheStore::Loading::later);
    auto cache = APICacheFactory::make(store);
    QThread::msleep(300); // the main thread at work, its event loop not running
    // Blocking the main thread for 300 ms does not start the read.
    QVERIFY(!store->isLoaded());

    // The window shows, the event loop runs out of work and waits: the
    // file is read.
    QWindow window;
    window.resize(200, 100);
    window.show();
    QEventLoop idle;
    QTimer poll;
    // Polls every 20 ms and leaves the loop once the store is loaded; the 20 s timer ends the loop
    // if loading never happens.
    QObject::connect(&poll, &QTimer::timeout, &idle, [&] {
        if (store->isLoaded())
            idle.quit();
    });
    poll.start(20);
    QTimer::singleShot(20000, &idle, &QEventLoop::quit);
    idle.exec();
    QVERIFY(store->isLoaded());
    // Read straight from the store, synchronously, now that it is loaded.
    QCOMPARE(store->cachedData(serviceTextKey("a")), std::optional<QByteArray>("from the file"));
}

void APICacheServiceTest::hashesFiles_data() {
    // Sizes around the 1048576-byte (1 MiB) chunk: none, one byte, exactly one chunk, one byte
    // over, and several chunks plus a remainder.
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("one chunk") << qint64(1048576);
    QTest::newRow("one chunk and a byte") << qint64(1048577);
    QTest::newRow("several chunks") << qint64(3 * 1048576 + 100);
}

void APICacheServiceTest::hashesFiles() {
    QFETCH(qint64, size);
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char((i * 7919) >> 3);
    const QString path = dir->path() + "/document.pdf";
    QVERIFY(writeFileBytes(path, content));

    const auto hash = APICacheFileHasher::sha256Hex(path);
    QVERIFY(hash);
    // Lower-case hex, equal to hashing the whole content in one call.
    QCOMPARE(*hash, QString::fromLatin1(
                        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    if (size == 0)
        QCOMPARE(*hash,
                 QString("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // The name plays no part.
    const QString other = dir->path() + "/copy with another name.docx";
    QVERIFY(QFile::copy(path, other));
    // The same bytes under another name and extension give the same hash.
    QCOMPARE(APICacheFileHasher::sha256Hex(other), hash);
}

void APICacheServiceTest::hashingFailures() {
    QString error;
    // A missing file gives no hash and a non-empty error.
    QCOMPARE(APICacheFileHasher::sha256Hex(dir->path() + "/missing.pdf", &error), std::nullopt);
    QVERIFY(!error.isEmpty());
    // Cleared so the next check proves that a new error was written.
    error.clear();
    // A directory path fails the same way.
    QCOMPARE(APICacheFileHasher::sha256Hex(dir->path(), &error), std::nullopt);
    QVERIFY(!error.isEmpty());
}

#include "support/TestMain.h"
#include "tst_APICacheService.moc"
QUORINDEL_TEST(APICacheServiceTest)
