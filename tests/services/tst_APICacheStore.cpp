/*
 * Tests the API cache store through its public calls. The areas covered are: one fetch shared by
 * every caller of a key, failure and cancellation reaching all waiters, least-recently-used
 * eviction against a byte budget, time-to-live expiry, in-flight claims, completions that call
 * back into the store, clearing, JSON persistence and tolerant loading, setting aside an
 * unreadable file, deleting document files only when their names fit a strict form, deferred
 * loading, and use from several threads. StoreFixture gives each test its own temporary folder and
 * a clock value the test moves by hand, which the store reads through a lambda. Recorder turns
 * each completion into a "name: outcome" line so the order and content of answers can be compared
 * as a list. HeldFetch keeps the completion a fetch receives, so the test decides when, and
 * whether, it is called with bytes, with an error, or not at all.
 */
#include "services/apicache/APICacheStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <thread>

namespace {

// Upper-case UUID-shaped document file name stem; the deletion tests below accept names built from
// it and reject near misses.
const QString kUuid = "0E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5B";

// Each distinct `line` yields a distinct key, so tests create independent entries by varying only
// this argument.
APICacheKey textKey(const QString& line) {
    return {APICacheKey::textTranslate{"en", "de", {line}, "macOS"}};
}

// Document keys carry a content hash; their entries hold document metadata rather than plain bytes
// and get a longer lifetime than text entries (604800 against 86400 in the load test).
APICacheKey docKey(const QString& hash) {
    return {APICacheKey::documentTranslate{hash, "en", "de"}};
}

QByteArray docResult(const QString& fileName) {
    // Serialized metadata that names `fileName`, the file under DocCache that the store deletes
    // when the entry goes, if the name has the accepted form.
    return DocCacheMetadata{fileName, "Report", "pdf"}.toJSON();
}

// "bytes" for a result, "cancelled" or the error's message for a failure.
QString describe(const CacheResult& result) {
    // A result holds either bytes or an exception pointer; bytes are shown as UTF-8 text so
    // comparisons read naturally.
    if (const auto* bytes = std::get_if<QByteArray>(&result))
        return QString::fromUtf8(*bytes);
    try {
        // Rethrowing is the only way to inspect the stored exception's type; CancellationError is
        // caught first because it would otherwise fall into the std::exception branch.
        std::rethrow_exception(std::get<std::exception_ptr>(result));
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const std::exception& error) {
        return QString("error: ") + error.what();
    }
}

// The stored result under `key`, or nothing when there is no entry.
std::optional<QByteArray> storedData(const APICacheStore& store, const QString& key) {
    const auto entry = store.entry(key);
    // Reads by raw key string through entry(), so it does not refresh access time or drop expired
    // entries the way cachedData does.
    return entry ? std::optional(entry->resultData) : std::nullopt;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing or unopenable file reads as empty bytes, so a comparison against expected content
    // fails rather than throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    // Creates parent folders first, so document files can be placed in DocCache before any store
    // has made that folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder of its own and a clock the test moves.
struct StoreFixture {
    QTemporaryDir dir;
    // Starts at 1000 so tests can move it backwards (to 0) as well as forwards; the clock lambda
    // reads it through `this`, so the fixture must outlive every store it makes.
    double now = 1000;

    std::shared_ptr<APICacheStore> make(qint64 budget = APICacheStore::kDefaultMaxTotalBytes) {
        // The store calls this lambda whenever it needs the current time, so changing `now`
        // changes expiry and access times without waiting.
        return std::make_shared<APICacheStore>(budget, dir.path(), [this] { return now; });
    }
    // Fixed file name the store persists to inside its folder; tests read and write it directly to
    // check the on-disk form.
    QString file() const { return dir.path() + "/api_cache.json"; }
    QString docCache() const { return dir.path() + "/DocCache"; }
    QString docFile(const QString& name) const { return docCache() + "/" + name; }
};

// Collects completions in the order they run.
struct Recorder {
    QStringList seen;
    APICacheStore::DataCompletion as(const QString& name) {
        // Captures `this`, so the Recorder must live until every completion made from it has run
        // or been dropped.
        return [this, name](CacheResult result) { seen << name + ": " + describe(result); };
    }
};

// A fetch that keeps its completion for the test to call (or drop).
struct HeldFetch {
    int runs = 0;
    // Holds only the latest completion; a second run overwrites it, and resetting the optional
    // destroys the completion unused, which the store reports to waiters as cancellation.
    std::optional<FetchCompletion> completion;
    APICacheStore::Fetch fetch() {
        return [this](FetchCompletion done) {
            ++runs;
            completion = std::move(done);
        };
    }
};

} // namespace

class APICacheStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void concurrentGetOrFetchRunsTheFetchOnce();
    void failedOrDroppedFetchFailsEveryCaller_data();
    void failedOrDroppedFetchFailsEveryCaller();
    void evictsLeastRecentlyUsedBeyondTheBudget_data();
    void evictsLeastRecentlyUsedBeyondTheBudget();
    void entryLargerThanTheBudgetIsStillAnswered();
    void expiredEntries();
    void inFlightOwnership_data();
    void inFlightOwnership();
    void waitForInFlightNeverHangs();
    void callersMayCallBackIntoTheStore();
    void clearAllFailsWaitersAndEmptiesFiles();
    void persistThenLoad();
    void loadReadsAnyValidForm();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void docFileNamesOutsideTheFormAreNeverDeleted_data();
    void docFileNamesOutsideTheFormAreNeverDeleted();
    void removedDocumentEntryTakesItsFile_data();
    void removedDocumentEntryTakesItsFile();
    void loadSweepsUnreferencedDocFiles();
    void laterLoadMissesThenKeepsWhatWasStored();
    void withoutAFolderNothingIsWritten();
    void concurrentUseKeepsTheTotalExact();
};

// Two requests for one key while its fetch is pending must share that fetch, and both answers
// arrive only when it completes, in request order.
void APICacheStoreTest::concurrentGetOrFetchRunsTheFetchOnce() {
    StoreFixture f;
    auto store = f.make();
    HeldFetch held;
    Recorder recorder;
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("first"));
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("second"));
    // The second call joined the pending fetch instead of starting its own.
    QCOMPARE(held.runs, 1);
    QVERIFY(recorder.seen.isEmpty());

    (*held.completion)(QByteArray("Hallo"));
    QCOMPARE(recorder.seen, QStringList({"first: Hallo", "second: Hallo"}));
    QCOMPARE(store->count(), 1);
    // The total counts result bytes only: "Hallo" is 5 bytes.
    QCOMPARE(store->totalBytes(), qint64(5));

    // Now a hit, without a fetch.
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("third"));
    QCOMPARE(held.runs, 1);
    QCOMPARE(recorder.seen.last(), QString("third: Hallo"));
}

void APICacheStoreTest::failedOrDroppedFetchFailsEveryCaller_data() {
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fetch failed") << false << "error: offline";
    QTest::newRow("completion dropped") << true << "cancelled";
}

// Runs once with the fetch reporting an error and once with its completion destroyed without being
// called; both waiters must get the same outcome.
void APICacheStoreTest::failedOrDroppedFetchFailsEveryCaller() {
    QFETCH(bool, dropped);
    QFETCH(QString, expected);
    StoreFixture f;
    auto store = f.make();
    HeldFetch held;
    Recorder recorder;
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("first"));
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("second"));
    // Resetting the optional destroys the only copy of the completion, the "dropped" case.
    if (dropped)
        held.completion.reset();
    else
        (*held.completion)(std::make_exception_ptr(std::runtime_error("offline")));
    QCOMPARE(recorder.seen, QStringList({"first: " + expected, "second: " + expected}));
    // A failure leaves no entry behind.
    QCOMPARE(store->count(), 0);

    // Nothing is remembered of the failure: the next call fetches again.
    store->getOrFetch(textKey("a"), held.fetch(), recorder.as("third"));
    // A fresh fetch runs, proving no negative result was cached.
    QCOMPARE(held.runs, 2);
    (*held.completion)(QByteArray("ok"));
    QCOMPARE(recorder.seen.last(), QString("third: ok"));
}

void APICacheStoreTest::evictsLeastRecentlyUsedBeyondTheBudget_data() {
    QTest::addColumn<bool>("touchWithGetOrFetch");
    QTest::newRow("read with cachedData") << false;
    QTest::newRow("read with getOrFetch") << true;
}

// Budget of 30 bytes with three 10-byte entries; the clock advances before each store so their
// access times order them a, b, c.
void APICacheStoreTest::evictsLeastRecentlyUsedBeyondTheBudget() {
    QFETCH(bool, touchWithGetOrFetch);
    StoreFixture f;
    auto store = f.make(30);
    for (const char* name : {"a", "b", "c"}) {
        f.now += 1;
        store->store(textKey(name), QByteArray(10, 'x'));
    }
    // Exactly full: nothing goes.
    QCOMPARE(store->count(), 3);
    QCOMPARE(store->totalBytes(), qint64(30));

    // Reading "a" makes it the most recently used; "b" is now the oldest.
    f.now += 1;
    if (touchWithGetOrFetch) {
        Recorder recorder;
        HeldFetch held;
        // An entry is present, so the held fetch must not run and the answer comes synchronously.
        store->getOrFetch(textKey("a"), held.fetch(), recorder.as("a"));
        QCOMPARE(recorder.seen, QStringList{"a: xxxxxxxxxx"});
        QCOMPARE(held.runs, 0);
    } else {
        QVERIFY(store->cachedData(textKey("a")));
    }

    f.now += 1;
    // 30 + 1 = 31 exceeds the budget, so the oldest-accessed entry, "b" at 10 bytes, goes: 31 - 10
    // = 21.
    store->store(textKey("d"), "1");
    QCOMPARE(store->count(), 3);
    QCOMPARE(store->totalBytes(), qint64(21));
    QVERIFY(!store->entry(textKey("b").cacheKeyString()));
    for (const char* kept : {"a", "c", "d"})
        QVERIFY2(store->entry(textKey(kept).cacheKeyString()), kept);

    // Replacing an entry counts only the difference.
    store->store(textKey("c"), QByteArray(2, 'y'));
    // "c" drops from 10 to 2 bytes, so 21 - 8 = 13.
    QCOMPARE(store->totalBytes(), qint64(13));
}

void APICacheStoreTest::entryLargerThanTheBudgetIsStillAnswered() {
    StoreFixture f;
    // Budget 10 with two 5-byte entries fills it exactly before the oversized result arrives.
    auto store = f.make(10);
    store->store(textKey("a"), "12345");
    store->store(textKey("b"), "12345");

    Recorder recorder;
    const InFlightClaim claim = store->beginInFlight(textKey("big"));
    store->waitForInFlight(textKey("big"), recorder.as("waiter"));
    // The 11-byte result exceeds the whole budget: the waiter still receives it, but eviction then
    // removes "a", "b" and the new entry itself, leaving the store empty.
    store->store(textKey("big"), "0123456789X");
    QCOMPARE(recorder.seen, QStringList{"waiter: 0123456789X"});
    QCOMPARE(store->count(), 0);
    QCOMPARE(store->totalBytes(), qint64(0));

    HeldFetch held;
    store->getOrFetch(textKey("big"), held.fetch(), recorder.as("fetched"));
    (*held.completion)(QByteArray("0123456789Y"));
    QCOMPARE(recorder.seen.last(), QString("fetched: 0123456789Y"));
    // The fetched oversized result is handed to its caller yet not kept either.
    QCOMPARE(store->count(), 0);
}

void APICacheStoreTest::expiredEntries() {
    StoreFixture f;
    auto store = f.make();
    store->store(textKey("a"), "old");
    store->store(textKey("b"), "old");
    const QString a = textKey("a").cacheKeyString();

    // Valid at exactly one day, expired after.
    f.now += 86400;
    QCOMPARE(store->cachedData(textKey("a")), std::optional<QByteArray>("old"));
    f.now += 1;
    // One second past the ttl the read misses and removes the entry, as the next two checks
    // confirm.
    QCOMPARE(store->cachedData(textKey("a")), std::nullopt);
    QVERIFY(!store->entry(a));
    // Only "b" remains: "old" is 3 bytes.
    QCOMPARE(store->totalBytes(), qint64(3));

    // getOrFetch over an expired entry fetches; a failed fetch leaves the
    // entry where it was, a good one replaces it.
    const QString b = textKey("b").cacheKeyString();
    HeldFetch held;
    Recorder recorder;
    store->getOrFetch(textKey("b"), held.fetch(), recorder.as("b"));
    QCOMPARE(held.runs, 1);
    (*held.completion)(std::make_exception_ptr(std::runtime_error("offline")));
    QCOMPARE(recorder.seen, QStringList{"b: error: offline"});
    // Still the stale bytes: a failed refresh neither removes nor replaces the expired entry.
    QCOMPARE(storedData(*store, b), std::optional<QByteArray>("old"));

    store->getOrFetch(textKey("b"), held.fetch(), recorder.as("b"));
    (*held.completion)(QByteArray("new"));
    const auto replaced = store->entry(b);
    QVERIFY(replaced);
    QCOMPARE(replaced->resultData, QByteArray("new"));
    // The replacement gets a new creation time from the clock, so its ttl restarts.
    QCOMPARE(replaced->createdAt, f.now);
    // "new" replaced "old", both 3 bytes, so the total is unchanged.
    QCOMPARE(store->totalBytes(), qint64(3));
}

void APICacheStoreTest::inFlightOwnership_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("expected");
    QTest::newRow("store") << "store"
                           << "done";
    QTest::newRow("failInFlight") << "fail"
                                  << "cancelled";
    QTest::newRow("owner's claim dropped") << "drop"
                                           << "cancelled";
}

// Only the first claim on a key owns it; waiters are answered when the owner stores a result,
// calls failInFlight, or every copy of the owning claim is destroyed.
void APICacheStoreTest::inFlightOwnership() {
    QFETCH(QString, ending);
    QFETCH(QString, expected);
    StoreFixture f;
    auto store = f.make();
    Recorder recorder;
    // Held in an optional so it can be released in the middle of the test.
    auto owner = std::make_optional(store->beginInFlight(docKey("h")));
    QVERIFY(owner->isOwner());
    {
        const InFlightClaim second = store->beginInFlight(docKey("h"));
        QVERIFY(!second.isOwner());
        // Another key is independent.
        QVERIFY(store->beginInFlight(docKey("other")).isOwner());
    } // dropping a claim that owns nothing fails nobody
    store->waitForInFlight(docKey("h"), recorder.as("1"));
    store->waitForInFlight(docKey("h"), recorder.as("2"));
    QVERIFY(recorder.seen.isEmpty());

    if (ending == "store") {
        store->store(docKey("h"), "done");
    } else if (ending == "fail") {
        store->failInFlight(docKey("h"));
        QCOMPARE(store->count(), 0);
    } else {
        // Claims are copyable and share ownership; the key stays claimed until the last copy is
        // destroyed, which here happens at the end of this block.
        const InFlightClaim copy = *owner;
        owner.reset();
        QVERIFY(recorder.seen.isEmpty()); // a copy still holds it
    }
    // In the "store" and "fail" cases the waiters were already answered, so releasing the claim
    // afterwards must not answer them again.
    owner.reset();
    QCOMPARE(recorder.seen, QStringList({"1: " + expected, "2: " + expected}));
    // Whatever the ending, the key is free and the next claim owns it.
    QVERIFY(store->beginInFlight(docKey("h")).isOwner());
}

void APICacheStoreTest::waitForInFlightNeverHangs() {
    StoreFixture f;
    auto store = f.make();
    Recorder recorder;
    // With neither an entry nor an owner nothing could ever answer, so the wait is cancelled at
    // once.
    store->waitForInFlight(textKey("nobody"), recorder.as("nobody"));
    QCOMPARE(recorder.seen, QStringList{"nobody: cancelled"});

    // A valid entry answers at once, even while someone produces the key.
    store->store(textKey("a"), "cached");
    const InFlightClaim claim = store->beginInFlight(textKey("a"));
    store->waitForInFlight(textKey("a"), recorder.as("valid"));
    QCOMPARE(recorder.seen.last(), QString("valid: cached"));

    // An expired entry does not answer; without an owner the wait fails.
    store->store(textKey("b"), "stale");
    // 86401 seconds is one past the text ttl, so "b" no longer answers and no one has claimed it.
    f.now += 86401;
    store->waitForInFlight(textKey("b"), recorder.as("expired"));
    QCOMPARE(recorder.seen.last(), QString("expired: cancelled"));
}

void APICacheStoreTest::callersMayCallBackIntoTheStore() {
    // Every answer is given with no lock held: a caller that uses the store
    // again from its completion must not hang.
    StoreFixture f;
    // A budget of 4 bytes makes the 5-byte store below get evicted right after it is answered.
    auto store = f.make(4);
    QStringList seen;
    // Each completion persists, reads, stores and claims again, exercising every locking path from
    // inside a callback.
    const auto reenter = [&](const QString& name) {
        return [&, name](CacheResult result) {
            seen << name + ": " + describe(result);
            store->persist();
            store->cachedData(textKey("a"));
            store->store(textKey("from " + name), "x");
            const InFlightClaim claim = store->beginInFlight(textKey(name));
        };
    };
    const InFlightClaim claim = store->beginInFlight(textKey("w"));
    store->waitForInFlight(textKey("w"), reenter("stored"));
    // The "stored" completion itself stores "from stored", so later entries depend on the call
    // order here.
    store->store(textKey("w"), "12345"); // evicted at once: over the budget
    store->store(textKey("a"), "1");
    store->waitForInFlight(textKey("a"), reenter("hit"));
    HeldFetch held;
    store->getOrFetch(textKey("f"), held.fetch(), reenter("fetched"));
    (*held.completion)(QByteArray("y"));
    auto owner = std::make_optional(store->beginInFlight(textKey("c")));
    store->waitForInFlight(textKey("c"), reenter("cleared"));
    // Fails the "c" waiter with cancellation while its owner's claim is still alive.
    store->clearAll();
    auto dropped = std::make_optional(store->beginInFlight(textKey("d")));
    store->waitForInFlight(textKey("d"), reenter("dropped"));
    dropped.reset();
    // The list is in the order the five ways of answering a waiter were triggered, and each
    // completion ran exactly once.
    QCOMPARE(seen, QStringList({"stored: 12345", "hit: 1", "fetched: y", "cleared: cancelled",
                                "dropped: cancelled"}));
}

void APICacheStoreTest::clearAllFailsWaitersAndEmptiesFiles() {
    StoreFixture f;
    auto store = f.make();
    Recorder recorder;
    store->store(textKey("a"), "x");
    // The file is written first so the document entry refers to a file that exists.
    QVERIFY(writeAll(f.docFile(kUuid + ".pdf"), "pdf"));
    store->store(docKey("d"), docResult(kUuid + ".pdf"));
    store->persist();
    QVERIFY(QFile::exists(f.file()));

    // Kept alive across clearAll to check that a claim from before the clear cannot affect later
    // owners.
    auto staleOwner = std::make_optional(store->beginInFlight(textKey("w")));
    store->waitForInFlight(textKey("w"), recorder.as("waiter"));
    HeldFetch held;
    store->getOrFetch(textKey("f"), held.fetch(), recorder.as("fetching"));

    store->clearAll();
    // Only the waiter is failed; the running fetch's caller is not answered by clearAll.
    QCOMPARE(recorder.seen, QStringList{"waiter: cancelled"});
    QCOMPARE(store->count(), 0);
    QCOMPARE(store->totalBytes(), qint64(0));
    QVERIFY(!QFile::exists(f.file()));
    QVERIFY(QFileInfo(f.docCache()).isDir());
    // The document folder survives but is emptied, including hidden entries.
    QVERIFY(QDir(f.docCache()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The key can be claimed afresh; the earlier owner's leftover claim
    // does not fail the new owner's waiters.
    const InFlightClaim newOwner = store->beginInFlight(textKey("w"));
    QVERIFY(newOwner.isOwner());
    store->waitForInFlight(textKey("w"), recorder.as("new waiter"));
    staleOwner.reset();
    // Still only the first line: dropping the stale claim did not cancel the new owner's waiter.
    QCOMPARE(recorder.seen.size(), 1);

    // The running fetch goes on and stores its result.
    (*held.completion)(QByteArray("late"));
    QCOMPARE(recorder.seen.last(), QString("fetching: late"));
    // A fetch begun before the clear still stores its result afterwards.
    QCOMPARE(store->count(), 1);
}

void APICacheStoreTest::persistThenLoad() {
    StoreFixture f;
    {
        auto store = f.make();
        store->persist();
        // An empty store persists as an empty JSON object.
        QCOMPARE(readAll(f.file()), QByteArray("{}"));

        f.now = 0;
        // Created at 0 with a 86400 ttl, this entry has expired by the time 86401 is reached
        // below.
        store->store(textKey("expires"), "gone");
        f.now = 1000;
        store->store(textKey("a"), QByteArray("\xff\xff\xff", 3)); // Base64 "////"
        f.now = 1000.25;
        store->store(docKey("d"), docResult(kUuid + ".pdf"));
        // Binary results of every Base64 padding.
        for (int length = 0; length < 5; ++length)
            store->store(docKey(QString::number(length)), QByteArray(length, '\xfb'));
        // The read at 86401 sets the access time of "a", which the raw check below expects on
        // disk.
        f.now = 86401;
        QVERIFY(store->cachedData(textKey("a")));
        store->persist();
        // Seven entries: "a", "d" and the five binary ones; persisting dropped the expired one
        // from memory too.
        QCOMPARE(store->count(), 7); // the expired entry left memory too
    }

    const QByteArray raw = readAll(f.file());
    const QString a = textKey("a").cacheKeyString();
    // Pins the exact on-disk form: compact JSON, members in alphabetical order, "/" escaped as
    // "\/", and whole numbers written without a fraction.
    QVERIFY2(raw.contains(QByteArray("\"" + a.toLatin1() +
                                     "\":{\"createdAt\":1000,\"lastAccessAt\":86401,"
                                     "\"resultData\":\"\\/\\/\\/\\/\",\"ttl\":86400}")),
             raw.constData());
    const QJsonObject file = QJsonDocument::fromJson(raw).object();
    QCOMPARE(file.size(), 7);
    for (const QJsonValue& entry : file)
        QCOMPARE(entry.toObject().keys(),
                 QStringList({"createdAt", "lastAccessAt", "resultData", "ttl"}));

    auto store = f.make();
    QCOMPARE(store->count(), 7);
    // Totals are recomputed on load: 3 bytes for "a", the metadata length for "d", and 0+1+2+3+4 =
    // 10 for the binary entries.
    QCOMPARE(store->totalBytes(), qint64(3 + docResult(kUuid + ".pdf").size() + 10));
    for (int length = 0; length < 5; ++length)
        QCOMPARE(storedData(*store, docKey(QString::number(length)).cacheKeyString()),
                 std::optional(QByteArray(length, '\xfb')));
    const auto entry = store->entry(a);
    QVERIFY(entry);
    QCOMPARE(entry->resultData, QByteArray("\xff\xff\xff", 3));
    QCOMPARE(entry->createdAt, 1000.0);
    QCOMPARE(entry->lastAccessAt, 86401.0);
    QCOMPARE(entry->ttl, 86400.0);
    const auto doc = store->entry(docKey("d").cacheKeyString());
    QVERIFY(doc);
    QCOMPARE(doc->createdAt, 1000.25);
    // Document entries keep their longer ttl through the round trip.
    QCOMPARE(doc->ttl, 604800.0);

    // Entries that expired while the file lay on disk are left out.
    f.now = 1000 + 86400 + 1;
    QCOMPARE(f.make()->count(), 6);
}

void APICacheStoreTest::loadReadsAnyValidForm() {
    // White space, members in another order, an extra member, "/" escaped
    // or not or as \u002f, and a key holding a backslash before a slash.
    StoreFixture f;
    QVERIFY(writeAll(f.file(),
                     "{\n  \"a\\\\/b\" : { \"ttl\": 86400, \"resultData\": \"\\/\\u002f/w\",\n"
                     "    \"note\": [1, {\"x\": null}], \"lastAccessAt\": 999.5,"
                     " \"createdAt\": 999 },\n"
                     "  \"plain\": {\"createdAt\": 1e3, \"lastAccessAt\": 1000, \"ttl\": 86400,"
                     " \"resultData\": \"\"}\n}\n"));
    auto store = f.make();
    QCOMPARE(store->count(), 2);
    // The key after JSON unescaping is a, backslash, slash, b.
    const auto entry = store->entry("a\\/b");
    QVERIFY(entry);
    QCOMPARE(entry->resultData, QByteArray("\xff\xff\xf0", 3));
    QCOMPARE(entry->createdAt, 999.0);
    QCOMPARE(entry->lastAccessAt, 999.5);
    // An empty resultData string loads as an empty byte array, not as a missing entry.
    QCOMPARE(storedData(*store, "plain"), std::optional(QByteArray()));
}

void APICacheStoreTest::unreadableFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("earlierCopy");
    // A complete set of members except ttl, to be combined below into entries that break one rule
    // at a time.
    const QByteArray good = "\"resultData\":\"eA==\",\"createdAt\":1000,\"lastAccessAt\":1000";
    QTest::newRow("entry without ttl") << "{\"k\":{" + good + "}}" << false;
    QTest::newRow("ttl as text") << "{\"k\":{" + good + ",\"ttl\":\"86400\"}}" << false;
    QTest::newRow("resultData not Base64") << QByteArray("{\"k\":{\"resultData\":\"%%\","
                                                         "\"createdAt\":1,\"lastAccessAt\":1,"
                                                         "\"ttl\":1}}")
                                           << false;
    QTest::newRow("entry not an object") << QByteArray("{\"k\":3}") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("{\"k\":") << true;
}

// Any file that cannot be read as a whole is renamed aside instead of being loaded in part or
// deleted.
void APICacheStoreTest::unreadableFileIsKeptAside() {
    QFETCH(QByteArray, content);
    QFETCH(bool, earlierCopy);
    StoreFixture f;
    QVERIFY(writeAll(f.file(), content));
    QVERIFY(writeAll(f.docFile(kUuid + ".pdf"), "pdf"));
    if (earlierCopy)
        QVERIFY(writeAll(f.file() + ".corrupt", "earlier"));
    // When a ".corrupt" copy already exists the new one takes ".corrupt.1", so the earlier copy is
    // not overwritten.
    const QString aside = f.file() + (earlierCopy ? ".corrupt.1" : ".corrupt");

    auto store = f.make();
    QCOMPARE(store->count(), 0);
    QVERIFY(!QFile::exists(f.file()));
    // The aside copy holds the original bytes unchanged.
    QCOMPARE(readAll(aside), content);
    // Its documents stay too: the kept copy may still name them.
    QVERIFY(QFile::exists(f.docFile(kUuid + ".pdf")));

    store->store(textKey("a"), "x");
    store->persist();
    QCOMPARE(QJsonDocument::fromJson(readAll(f.file())).object().size(), 1);
    // Persisting writes a new cache file and leaves the aside copy untouched.
    QCOMPARE(readAll(aside), content);
    if (earlierCopy)
        QCOMPARE(readAll(f.file() + ".corrupt"), QByteArray("earlier"));
}

void APICacheStoreTest::docFileNamesOutsideTheFormAreNeverDeleted_data() {
    // The name an entry gives, the file (from the cache's folder) it would
    // reach, and whether that file is deleted with the entry.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("UUID, upper case") << kUuid + ".pdf"
                                      << "DocCache/" + kUuid + ".pdf" << true;
    QTest::newRow("UUID, lower case") << kUuid.toLower() + ".docx"
                                      << "DocCache/" + kUuid.toLower() + ".docx" << true;
    QTest::newRow("16-character extension") << kUuid + ".abcdefghijklmnop"
                                            << "DocCache/" + kUuid + ".abcdefghijklmnop" << true;
    QTest::newRow("traversal to the cache file") << "../api_cache.json"
                                                 << "api_cache.json" << false;
    QTest::newRow("traversal") << "../victim.txt"
                               << "victim.txt" << false;
    QTest::newRow("absolute") << "<root>/victim.txt"
                              << "victim.txt" << false;
    QTest::newRow("subfolder") << "a/b.txt"
                               << "DocCache/a/b.txt" << false;
    QTest::newRow("traversal back inside") << "../DocCache/" + kUuid + ".pdf"
                                           << "DocCache/" + kUuid + ".pdf" << false;
    QTest::newRow("no extension") << kUuid << "DocCache/" + kUuid << false;
    QTest::newRow("two extensions") << kUuid + ".tar.gz"
                                    << "DocCache/" + kUuid + ".tar.gz" << false;
    QTest::newRow("17-character extension") << kUuid + ".abcdefghijklmnopq"
                                            << "DocCache/" + kUuid + ".abcdefghijklmnopq" << false;
    QTest::newRow("punctuation in extension") << kUuid + ".p_f"
                                              << "DocCache/" + kUuid + ".p_f" << false;
    QTest::newRow("not a UUID") << "0E1D9A52X3C6B-4F0E-9B43-9C1D2E3F4A5B.pdf"
                                << "DocCache/0E1D9A52X3C6B-4F0E-9B43-9C1D2E3F4A5B.pdf" << false;
    QTest::newRow("not hex") << "0E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5G.pdf"
                             << "DocCache/0E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5G.pdf" << false;
}

// A document entry may name any file; only names of the form UUID, one dot, then 1 to 16 letters
// or digits are deleted when the entry expires.
void APICacheStoreTest::docFileNamesOutsideTheFormAreNeverDeleted() {
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, deleted);
    StoreFixture f;
    // Turns the placeholder into an absolute path inside the temporary folder.
    name.replace("<root>", f.dir.path());
    auto store = f.make();
    const QString path = f.dir.path() + "/" + target;
    store->store(docKey("d"), docResult(name));
    // Written after the entry, so that the store's own file is there too.
    store->persist();
    if (!QFile::exists(path))
        QVERIFY(writeAll(path, "keep"));

    // One second past the document ttl of 604800, so the read below removes the entry.
    f.now += 604801;
    QCOMPARE(store->cachedData(docKey("d")), std::nullopt);
    QCOMPARE(!QFile::exists(path), deleted);
}

void APICacheStoreTest::removedDocumentEntryTakesItsFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("evicted") << "evicted" << true;
    QTest::newRow("expired, then read") << "read" << true;
    QTest::newRow("expired at persist") << "persist" << true;
    QTest::newRow("expired at load") << "load" << true;
    QTest::newRow("replaced, other file") << "replaced" << true;
    QTest::newRow("replaced, same file") << "same" << false;
    QTest::newRow("still valid at load") << "valid" << false;
}

// Every way a document entry leaves memory deletes its file, except when the replacement names the
// same file or the entry is still valid at load.
void APICacheStoreTest::removedDocumentEntryTakesItsFile() {
    QFETCH(QString, how);
    QFETCH(bool, deleted);
    StoreFixture f;
    const QString path = f.docFile(kUuid + ".pdf");
    QVERIFY(writeAll(path, "pdf"));
    // Budget 1000, so the 990-byte text entry below plus the metadata entry overflow it.
    auto store = f.make(1000);
    store->store(docKey("d"), docResult(kUuid + ".pdf"));

    if (how == "evicted") {
        // Moves the clock so the document entry is the older one and is the one evicted.
        f.now += 1;
        store->store(textKey("big"), QByteArray(990, 'x'));
        QVERIFY(!store->entry(docKey("d").cacheKeyString()));
    } else if (how == "read") {
        f.now += 604801;
        QVERIFY(!store->cachedData(docKey("d")));
    } else if (how == "persist") {
        f.now += 604801;
        store->persist();
    } else if (how == "load" || how == "valid") {
        store->persist();
        store.reset();
        // 604801 is one second past the document ttl; 604800 is exactly at it, which still counts
        // as valid.
        f.now += how == "load" ? 604801 : 604800;
        QCOMPARE(f.make()->count(), how == "load" ? 0 : 1);
    } else {
        // The lower-case name is a different name from the stored one, so replacing the entry
        // removes the old file; the same name keeps it.
        const QString other = how == "same" ? kUuid + ".pdf" : kUuid.toLower() + ".pdf";
        store->store(docKey("d"), docResult(other));
    }
    QCOMPARE(!QFile::exists(path), deleted);
}

// Loading deletes UUID-form files in DocCache that no loaded entry names, and leaves everything
// else there alone.
void APICacheStoreTest::loadSweepsUnreferencedDocFiles() {
    StoreFixture f;
    const QString kept = f.docFile(kUuid + ".pdf");
    const QString orphan = f.docFile(kUuid.toLower() + ".pdf");
    const QString hidden = f.docFile(".partial");
    const QString outside = f.dir.path() + "/outside.txt";
    const QString link = f.docFile("1E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5B.pdf");
    const QString subfolder = f.docFile("folder");
    {
        auto store = f.make();
        store->store(docKey("d"), docResult(kUuid + ".pdf"));
        store->persist();
    }
    // All written after the first store is gone, so the store that loads next finds them already
    // present.
    for (const QString& path : {kept, orphan, hidden, outside, QString(subfolder + "/inner.txt")})
        QVERIFY(writeAll(path, "x"));
    // A link with a valid UUID-form name pointing outside DocCache.
    QVERIFY(QFile::link(outside, link));

    auto store = f.make();
    QCOMPARE(store->count(), 1);
    QVERIFY(QFile::exists(kept));
    // The lower-case copy fits the accepted form but no entry names it, so it is swept.
    QVERIFY(!QFile::exists(orphan));
    // What the cache did not name as its own stays: another name, a link.
    QVERIFY(QFile::exists(hidden));
    QVERIFY(QFileInfo(link).isSymLink());
    // The link is not followed: the file outside keeps its content.
    QCOMPARE(readAll(outside), QByteArray("x"));
    QVERIFY(QFile::exists(subfolder + "/inner.txt"));
}

// A store that reads its file later misses until then; what is stored
// meanwhile wins over the file's entry, a document copied in meanwhile is
// not swept, and a write before the read loses nothing of the file.
void APICacheStoreTest::laterLoadMissesThenKeepsWhatWasStored() {
    StoreFixture f;
    const QString oldDoc = kUuid + ".pdf";
    const QString orphan = kUuid.toLower() + ".pdf";
    const QString freshDoc = "1E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5B.pdf";
    {
        auto store = f.make();
        store->store(textKey("a"), "from the file");
        store->store(textKey("b"), "from the file");
        store->store(docKey("d"), docResult(oldDoc));
        store->persist();
    }
    QVERIFY(writeAll(f.docFile(oldDoc), "x"));
    QVERIFY(writeAll(f.docFile(orphan), "x"));

    // A store built with Loading::later starts empty and reads its file only when loadFile is
    // called, or when persist needs it.
    const auto later = [&f] {
        return std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes, f.dir.path(),
                                               [&f] { return f.now; },
                                               APICacheStore::Loading::later);
    };
    auto store = later();
    QVERIFY(!store->isLoaded());
    QCOMPARE(store->count(), 0);
    QCOMPARE(store->cachedData(textKey("a")), std::nullopt);
    store->store(textKey("a"), "stored meanwhile");
    // Written after this store was built but before it loads; the sweep must not remove it.
    QVERIFY(writeAll(f.docFile(freshDoc), "x")); // its entry is still to come

    // Loading on another thread checks that loadFile need not run on the thread that built the
    // store.
    std::thread([store] { store->loadFile(); }).join();
    QVERIFY(store->isLoaded());
    // "a" from memory plus "b" and "d" from the file.
    QCOMPARE(store->count(), 3);
    QCOMPARE(store->cachedData(textKey("a")), std::optional<QByteArray>("stored meanwhile"));
    QCOMPARE(store->cachedData(textKey("b")), std::optional<QByteArray>("from the file"));
    QVERIFY(QFile::exists(f.docFile(oldDoc)));
    QVERIFY(QFile::exists(f.docFile(freshDoc)));
    QVERIFY(!QFile::exists(f.docFile(orphan)));
    // A second call does not read the file again, so the file's "a" still does not overwrite the
    // newer one.
    store->loadFile(); // once only
    QCOMPARE(store->cachedData(textKey("a")), std::optional<QByteArray>("stored meanwhile"));

    // Persisting before the file was read reads it first.
    auto unread = later();
    unread->store(textKey("c"), "new");
    unread->persist();
    QVERIFY(unread->isLoaded());
    auto reread = f.make();
    // The file held "a", "b" and "d"; the persist merged them with "c" rather than replacing them.
    QCOMPARE(reread->count(), 4);
    QCOMPARE(reread->cachedData(textKey("b")), std::optional<QByteArray>("from the file"));
    QCOMPARE(reread->cachedData(textKey("c")), std::optional<QByteArray>("new"));
}

void APICacheStoreTest::withoutAFolderNothingIsWritten() {
    // With no folder the store keeps entries in memory only.
    auto store = std::make_shared<APICacheStore>(100, std::nullopt);
    store->store(textKey("a"), "x");
    store->persist();
    store->clearAll();
    store->store(textKey("a"), "y");
    QCOMPARE(store->cachedData(textKey("a")), std::optional<QByteArray>("y"));
    // An empty path is how a store without a folder reports that it has no file.
    QVERIFY(store->filePath().isEmpty());
}

void APICacheStoreTest::concurrentUseKeepsTheTotalExact() {
    StoreFixture f;
    f.now = referenceDateNow();
    // No clock is passed, so this store uses its own source of time.
    auto store = std::make_shared<APICacheStore>(4000, f.dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread copies the shared pointer, so the store lives until every thread has
        // finished.
        threads.emplace_back([store, t] {
            for (int i = 0; i < 300; ++i) {
                const APICacheKey key = textKey(QString::number(i % 50));
                // Values range from 10 to 99 bytes across 50 keys, which can total more than 4000,
                // forcing evictions while other threads read, claim and persist.
                store->store(key, QByteArray(10 + (i + t) % 90, 'x'));
                store->cachedData(textKey(QString::number((i * 7) % 50)));
                const InFlightClaim claim = store->beginInFlight(key);
                // Claiming a key that may already be claimed and then waiting exercises the
                // in-flight table under contention; the completion ignores its result.
                store->waitForInFlight(key, [](CacheResult) {});
                if (i % 100 == 0)
                    store->persist();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    store->persist();
    QVERIFY(store->totalBytes() <= 4000);
    auto reloaded = std::make_shared<APICacheStore>(4000, f.dir.path());
    // A reload matching both count and total shows the persisted file and the in-memory totals
    // agree.
    QCOMPARE(reloaded->count(), store->count());
    QCOMPARE(reloaded->totalBytes(), store->totalBytes());
}

#include "support/TestMain.h"
#include "tst_APICacheStore.moc"
QUORINDEL_TEST(APICacheStoreTest)
