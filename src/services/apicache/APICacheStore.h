#pragma once

#include "platform/AppPaths.h"
#include "services/apicache/APICacheKey.h"
#include "services/apicache/APICacheService.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class APICacheStore;

// What an owning claim remembers: the store (weakly) and the key it owns.
// Its destructor fails the key when the owner gave up without a result.
struct InFlightClaim::State {
    std::weak_ptr<APICacheStore> store;
    QString key;
    ~State();
};

// The cache's state and its file. Every operation runs on the calling thread
// and is serialised by one mutex; completions are called after it is
// released, on the calling thread (or the thread that ends a fetch). Always
// held by a shared_ptr: fetches and claims refer back to it weakly.
//
// Files: "<folder>/api_cache.json" and the documents' folder
// "<folder>/DocCache". Without a folder the cache lives in memory only.
class APICacheStore : public std::enable_shared_from_this<APICacheStore> {
public:
    using Clock = std::function<double()>; // seconds since 2001-01-01
    using Fetch = APICacheService::Fetch;
    using DataCompletion = APICacheService::DataCompletion;

    static constexpr qint64 kDefaultMaxTotalBytes = 104857600;

    // When the file is read: in the constructor, or by loadFile() (the
    // application's cache reads it on its own thread, as the file may hold
    // 100 MiB).
    enum class Loading { now, later };

    // Loads the file, if any, unless `loading` is later. The clock must not
    // call into the store.
    explicit APICacheStore(
        qint64 maxTotalBytes = kDefaultMaxTotalBytes,
        std::optional<QString> folder = platform::AppPaths::ensureAppSupportFolder(),
        Clock clock = referenceDateNow, Loading loading = Loading::now);
    // Fails whoever still waits, so nobody waits for ever.
    ~APICacheStore();
    APICacheStore(const APICacheStore&) = delete;
    APICacheStore& operator=(const APICacheStore&) = delete;

    // A valid entry's bytes, else joins the key's running fetch, else starts
    // `fetch` here, on the calling thread.
    void getOrFetch(const APICacheKey& key, const Fetch& fetch, DataCompletion completion);
    std::optional<QByteArray> cachedData(const APICacheKey& key);
    InFlightClaim beginInFlight(const APICacheKey& key);
    void waitForInFlight(const APICacheKey& key, DataCompletion completion);
    void store(const APICacheKey& key, QByteArray data);
    void failInFlight(const APICacheKey& key);
    // Reads the file once, on the calling thread; later calls do nothing.
    // Until it has been read the cache misses; what is stored meanwhile
    // stays and wins over the file's entry for the same key. persist() and
    // clearAll() wait for it.
    void loadFile();
    bool isLoaded() const;

    // Drops expired entries and writes the file atomically; failures are
    // only logged.
    void persist();
    void clearAll();

    // Empty without a folder.
    QString filePath() const { return m_filePath; }
    QString docCacheFolder() const { return m_docCacheFolder; }

    // For tests and diagnostics.
    qsizetype count() const;
    qint64 totalBytes() const;
    std::optional<CacheEntry> entry(const QString& keyString) const;

private:
    friend struct InFlightClaim::State;

    struct Slot {
        CacheEntry entry;
        quint64 order = 0; // breaks ties between equal access times
    };
    struct Registration {
        std::vector<DataCompletion> waiters;
        const InFlightClaim::State* owner = nullptr;
    };

    void load();
    QSet<QString> referencedDocFiles() const;
    void sweepDocCache(const QSet<QString>& referenced);
    void finishFetch(const QString& key, double ttl, const CacheResult& result);
    void releaseClaim(const InFlightClaim::State* claim);

    // The helpers below run with m_mutex held.
    void putEntry(const QString& key, QByteArray data, double ttl, double now);
    // Answers the next entry.
    QHash<QString, Slot>::iterator removeEntry(QHash<QString, Slot>::iterator it);
    // A valid entry's bytes, counted as a use; nothing for an absent or
    // expired one. Called with the lock held.
    std::optional<QByteArray> touchValidEntry(const QString& keyString);
    void evict(const QString& justStored);
    std::vector<DataCompletion> takeWaiters(const QString& key);
    void removeDocFile(const QString& fileName);
    bool docCacheIsFolder() const;

    const qint64 m_maxTotalBytes;
    const Clock m_clock;
    QString m_filePath;
    QString m_docCacheFolder;

    mutable std::mutex m_mutex;
    QHash<QString, Slot> m_entries;
    QHash<QString, std::vector<DataCompletion>> m_inFlightTasks;
    QHash<QString, Registration> m_inFlightWaiters;
    qint64 m_totalBytes = 0;
    quint64 m_nextOrder = 0;

    // Orders the file operations (loadFile, persist, clearAll) without
    // holding the state's mutex while a large file is read or written.
    mutable std::mutex m_fileMutex;
    bool m_loaded = false;
    // The names in "DocCache" when the store was made: only these may be
    // swept by the load as unreachable (a file copied in since then may
    // still be waiting for its entry).
    QStringList m_docFilesAtStart;
    // False while a file we could not read nor set aside sits at the path:
    // it is never overwritten.
    bool m_canWrite = true;
};
