/*
 * Keeps the backend result cache: a hash of entries keyed by key string, guarded by m_mutex, with
 * a byte budget enforced by dropping the least recently used entries. A second mutex, m_fileMutex,
 * serialises reading, writing and clearing "api_cache.json". Two ways to share work run side by
 * side: getOrFetch merges concurrent fetches of one key through m_inFlightTasks, while
 * beginInFlight, waitForInFlight, store and failInFlight let one claim owner produce a result for
 * the waiters in m_inFlightWaiters. Document entries name files in "DocCache": replacing or
 * removing such an entry deletes its file, and a load sweeps the files no entry names. Waiters are
 * resumed only after m_mutex is released.
 */
#include "services/apicache/APICacheStore.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Member names of each entry object in the file; persist writes the same names as literal text.
const QLatin1String kResultData("resultData");
const QLatin1String kCreatedAt("createdAt");
const QLatin1String kLastAccessAt("lastAccessAt");
const QLatin1String kTtl("ttl");

// The first twelve digits of a key, for the log.
QStringView shortKey(const QString& key) {
    // Twelve characters of a 64-digit key; a shorter string comes back whole.
    return QStringView(key).left(12);
}

std::exception_ptr cancellation() {
    return std::make_exception_ptr(CancellationError());
}

// Empty completions are skipped: getOrFetch and waitForInFlight may queue a completion the caller
// left empty.
void resumeAll(std::vector<APICacheStore::DataCompletion>& waiters, const CacheResult& result) {
    for (auto& waiter : waiters) {
        if (waiter)
            waiter(result);
    }
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "<UUID>.<extension>": the only names of files the cache ever deletes, so
// a record naming "../api_cache.json" or "/etc/passwd" deletes nothing.
bool isDocCacheFileName(const QString& name) {
    // 36 UUID characters, a full stop and 1 to 16 extension characters: 38 to 53 in all. A name
    // with a three-letter extension such as "pdf" has 40.
    constexpr qsizetype kUuidLength = 36;
    if (name.size() < kUuidLength + 2 || name.size() > kUuidLength + 17)
        return false;
    for (qsizetype i = 0; i < kUuidLength; ++i) {
        // Dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping; upper- and lower-case hex
        // digits are both accepted.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != u'-' : !isHexDigit(name[i]))
            return false;
    }
    if (name[kUuidLength] != u'.')
        return false;
    // The extension holds only ASCII letters and digits, so no "/" or ".." can reach the path
    // built from the name.
    for (qsizetype i = kUuidLength + 1; i < name.size(); ++i) {
        if (!isAsciiLetterOrDigit(name[i]))
            return false;
    }
    return true;
}

// The metadata of a document entry, or nothing for any other result.
std::optional<DocCacheMetadata> docMetadata(const QByteArray& resultData) {
    // Most results are not documents: skip parsing those.
    if (!resultData.contains("cachedFileName"))
        return std::nullopt;
    // A result that merely contains the text but is not valid metadata still yields nothing here.
    return DocCacheMetadata::fromJSON(resultData);
}

// The cache file writes every "/" of its Base64 texts as "\/". The system
// parser copies such strings one character at a time; with the escape
// undone first it takes its fast path. Only "\/" changes: "\\" and the
// other escapes are copied as they are, so the meaning stays the same.
QByteArray withoutEscapedSlashes(const QByteArray& json) {
    // Each step writes at most as many bytes as it reads, so the input's size is enough; the
    // unused tail is cut off at the end.
    QByteArray out(json.size(), Qt::Uninitialized);
    char* to = out.data();
    const char* from = json.constData();
    const char* const end = from + json.size();
    while (from < end) {
        // Runs without a backslash are copied in one block up to the next backslash, or up to the
        // end when there is none.
        const char* backslash =
            static_cast<const char*>(std::memchr(from, '\\', size_t(end - from)));
        if (!backslash)
            backslash = end;
        std::memcpy(to, from, size_t(backslash - from));
        to += backslash - from;
        from = backslash;
        if (end - from < 2) {
            // Nothing, or a backslash at the very end (the parser rejects it).
            std::memcpy(to, from, size_t(end - from));
            to += end - from;
            break;
        }
        // Each escape is taken as a pair. In `a\/b\\/c` the "\/" becomes "/" while "\\" is copied
        // whole, so the "/" after it is never read as part of an escape, and the output is
        // `a/b\\/c`.
        if (from[1] == '/') {
            *to++ = '/';
        } else {
            *to++ = '\\';
            *to++ = from[1];
        }
        from += 2;
    }
    out.truncate(to - out.constData());
    return out;
}

// Padded standard Base64, several times faster than QByteArray's decoder,
// which still reads whatever else it accepts.
std::optional<QByteArray> decodeBase64(QLatin1StringView text) {
    // Built once: each byte of the 64-character alphabet maps to its 6-bit value, and every other
    // byte maps to -1.
    static const auto table = [] {
        std::array<signed char, 256> values;
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[size_t(static_cast<unsigned char>(alphabet[i]))] = static_cast<signed char>(i);
        return values;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype size = text.size();
    // Only lengths that are a multiple of 4 are tried here; anything else goes straight to Qt's
    // decoder.
    if (size % 4 == 0) {
        qsizetype padding = 0;
        if (size > 0 && in[size - 1] == '=')
            padding = (size > 1 && in[size - 2] == '=') ? 2 : 1;
        // Three bytes per group, less one per "=": 8 characters ending in "==" give 8/4*3-2 = 4
        // bytes.
        QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
        auto* to = reinterpret_cast<unsigned char*>(out.data());
        // With padding, the last group is decoded separately after the loop.
        const qsizetype full = padding ? size - 4 : size;
        bool ok = true;
        for (qsizetype i = 0; i < full; i += 4) {
            const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]],
                      d = table[in[i + 3]];
            // A -1 from any lookup makes the OR negative, so one test checks all four values.
            // After a failure the loop still writes bytes, but they are discarded.
            ok &= (a | b | c | d) >= 0;
            const unsigned v =
                (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
            *to++ = static_cast<unsigned char>(v >> 16);
            *to++ = static_cast<unsigned char>(v >> 8);
            *to++ = static_cast<unsigned char>(v);
        }
        if (ok && padding) {
            const qsizetype i = size - 4;
            const int a = table[in[i]], b = table[in[i + 1]];
            // With two "=", the third character is padding too and counts as zero bits.
            const int c = padding == 1 ? table[in[i + 2]] : 0;
            ok = (a | b | c) >= 0;
            const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
            *to++ = static_cast<unsigned char>(v >> 16);
            // One "=" leaves two data bytes in the last group; two leave one.
            if (padding == 1)
                *to++ = static_cast<unsigned char>(v >> 8);
        }
        if (ok)
            return out;
    }
    // Takes whatever the fast path rejects, such as an "=" inside a group or a length that is not
    // a multiple of 4. Aborting on errors turns invalid text into nothing.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), text.size()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace

// Runs when the last copy of a claim goes. Only an owning claim still holds the store, and
// releaseClaim ignores it once store, failInFlight or clearAll has removed its registration.
InFlightClaim::State::~State() {
    if (const auto owner = store.lock())
        owner->releaseClaim(this);
}

// A null clock falls back to referenceDateNow.
APICacheStore::APICacheStore(qint64 maxTotalBytes, std::optional<QString> folder, Clock clock,
                             Loading loading)
    : m_maxTotalBytes(maxTotalBytes), m_clock(clock ? std::move(clock) : Clock(referenceDateNow)) {
    // Without a folder, or with an empty one, the file path stays empty: nothing is read or
    // written, and no document file is deleted.
    if (folder && !folder->isEmpty()) {
        const QString base = QDir::cleanPath(*folder);
        m_filePath = base + QStringLiteral("/api_cache.json");
        m_docCacheFolder = base + QStringLiteral("/DocCache");
        platform::AppPaths::makePrivateFolder(m_docCacheFolder);
        // The names are taken now, and only these are ever swept, so files that running document
        // jobs add later are never deleted as unreferenced.
        if (docCacheIsFolder())
            m_docFilesAtStart = QDir(m_docCacheFolder)
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    }
    // With Loading::later the entries arrive when loadFile or persist first reads the file.
    if (loading == Loading::now)
        loadFile();
}

// m_loaded is set before load runs, under the same mutex persist checks, so the file is read at
// most once, even when that read fails.
void APICacheStore::loadFile() {
    std::lock_guard fileLock(m_fileMutex);
    if (m_loaded)
        return;
    m_loaded = true;
    load();
}

bool APICacheStore::isLoaded() const {
    std::lock_guard fileLock(m_fileMutex);
    return m_loaded;
}

// Fails every waiter of both kinds with a cancellation, outside the lock. A fetch still running
// holds only a weak pointer, so its later result finds no store and is dropped.
APICacheStore::~APICacheStore() {
    std::vector<DataCompletion> waiters;
    {
        std::lock_guard lock(m_mutex);
        for (auto& joined : m_inFlightTasks)
            std::move(joined.begin(), joined.end(), std::back_inserter(waiters));
        for (auto& registration : m_inFlightWaiters)
            std::move(registration.waiters.begin(), registration.waiters.end(),
                      std::back_inserter(waiters));
        m_inFlightTasks.clear();
        m_inFlightWaiters.clear();
    }
    resumeAll(waiters, cancellation());
}

// MARK: - Reading and producing results

void APICacheStore::getOrFetch(const APICacheKey& key, const Fetch& fetch,
                               DataCompletion completion) {
    // The key is hashed before the lock is taken, keeping the locked section short.
    const QString keyString = key.cacheKeyString();
    std::optional<QByteArray> hit;
    {
        std::lock_guard lock(m_mutex);
        hit = touchValidEntry(keyString);
        if (!hit) {
            // Another caller is already fetching this key: this one joins its list and runs no
            // fetch.
            if (const auto task = m_inFlightTasks.find(keyString); task != m_inFlightTasks.end()) {
                task->push_back(std::move(completion));
                qCDebug(lcCache).noquote().nospace()
                    << "[APICache] in-flight dedup: " << shortKey(keyString) << "...";
                return;
            }
            // An expired entry stays until the new result replaces it.
            m_inFlightTasks[keyString].push_back(std::move(completion));
        }
    }
    if (hit) {
        if (completion)
            completion(*hit);
        return;
    }

    // The weak pointer lets the store be destroyed while a fetch is still running. The ttl is
    // fixed when the fetch starts.
    FetchCompletion done(
        [weakStore = weak_from_this(), keyString, ttl = key.ttl()](CacheResult result) {
            if (const auto store = weakStore.lock())
                store->finishFetch(keyString, ttl, result);
        });
    // A fetch that throws synchronously fails every joined caller. FetchCompletion runs its
    // handler once at most, so a later call from the fetch does nothing.
    try {
        fetch(done);
    } catch (...) {
        done(std::current_exception());
    }
}

// A failure clears the caller list and stores nothing, so an expired entry stays in place. Claim
// waiters in m_inFlightWaiters are not touched here.
void APICacheStore::finishFetch(const QString& key, double ttl, const CacheResult& result) {
    std::vector<DataCompletion> joined;
    const QByteArray* bytes = std::get_if<QByteArray>(&result);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_inFlightTasks.find(key); it != m_inFlightTasks.end()) {
            joined = std::move(*it);
            m_inFlightTasks.erase(it);
        }
        if (bytes) {
            // The new entry is kept out of the eviction ranking until the end, so it is dropped
            // only if everything else cannot bring the total within budget.
            putEntry(key, *bytes, ttl, m_clock());
            evict(key);
        }
    }
    if (bytes)
        qCDebug(lcCache).noquote().nospace()
            << "[APICache] stored: " << shortKey(key) << "... (" << bytes->size() << " bytes)";
    resumeAll(joined, result);
}

std::optional<QByteArray> APICacheStore::cachedData(const APICacheKey& key) {
    const QString keyString = key.cacheKeyString();
    std::lock_guard lock(m_mutex);
    // An entry that is present and valid is returned; its use was already recorded by
    // touchValidEntry.
    if (auto hit = touchValidEntry(keyString))
        return hit;
    // An expired entry is dropped here (an absent one changes nothing).
    if (const auto it = m_entries.find(keyString); it != m_entries.end())
        removeEntry(it);
    return std::nullopt;
}

// Expired entries count as absent but are not removed here. A hit sets lastAccessAt and a fresh
// order, so two uses at the same clock value still rank by which came later.
std::optional<QByteArray> APICacheStore::touchValidEntry(const QString& keyString) {
    const auto it = m_entries.find(keyString);
    const double now = m_clock();
    if (it == m_entries.end() || it->entry.isExpired(now))
        return std::nullopt;
    it->entry.lastAccessAt = now;
    it->order = m_nextOrder++;
    qCDebug(lcCache).noquote().nospace() << "[APICache] hit: " << shortKey(keyString) << "...";
    return it->entry.resultData;
}

InFlightClaim APICacheStore::beginInFlight(const APICacheKey& key) {
    // The state is built outside the lock. Its raw pointer is stored in the registration only so
    // that releaseClaim can compare it.
    auto state = std::make_shared<InFlightClaim::State>();
    state->store = weak_from_this();
    state->key = key.cacheKeyString();
    bool owner = false;
    {
        std::lock_guard lock(m_mutex);
        // The first caller for a key becomes the owner; later callers get an empty claim until the
        // registration goes.
        if (!m_inFlightWaiters.contains(state->key)) {
            m_inFlightWaiters.insert(state->key, Registration{{}, state.get()});
            owner = true;
        }
    }
    if (!owner) {
        // Not registered: dropping it must not fail the real owner's key.
        state->store.reset();
        return {};
    }
    return InFlightClaim(std::move(state));
}

// A valid entry answers at once and a registered owner queues the completion; otherwise it fails
// with a cancellation at once. Fetches running through getOrFetch are not joined here.
void APICacheStore::waitForInFlight(const APICacheKey& key, DataCompletion completion) {
    const QString keyString = key.cacheKeyString();
    std::optional<QByteArray> hit;
    {
        std::lock_guard lock(m_mutex);
        hit = touchValidEntry(keyString);
        if (!hit) {
            if (const auto registration = m_inFlightWaiters.find(keyString);
                registration != m_inFlightWaiters.end()) {
                registration->waiters.push_back(std::move(completion));
                qCDebug(lcCache).noquote().nospace()
                    << "[APICache] in-flight wait: " << shortKey(keyString) << "...";
                return;
            }
        }
    }
    if (!completion)
        return;
    if (hit)
        completion(*hit);
    else
        completion(cancellation());
}

// Works with or without a claim. Taking the registration here means a claim dropped later finds
// nothing to fail.
void APICacheStore::store(const APICacheKey& key, QByteArray data) {
    const QString keyString = key.cacheKeyString();
    const qsizetype size = data.size();
    std::vector<DataCompletion> waiters;
    {
        std::lock_guard lock(m_mutex);
        putEntry(keyString, data, key.ttl(), m_clock());
        evict(keyString);
        waiters = takeWaiters(keyString);
    }
    qCDebug(lcCache).noquote().nospace()
        << "[APICache] stored: " << shortKey(keyString) << "... (" << size << " bytes)";
    resumeAll(waiters, data);
}

// Cancels the waiters and removes the registration; the entries are untouched.
void APICacheStore::failInFlight(const APICacheKey& key) {
    const QString keyString = key.cacheKeyString();
    std::vector<DataCompletion> waiters;
    {
        std::lock_guard lock(m_mutex);
        waiters = takeWaiters(keyString);
    }
    resumeAll(waiters, cancellation());
}

// Runs from the claim's destructor, outside any store lock, so m_mutex is taken here.
void APICacheStore::releaseClaim(const InFlightClaim::State* claim) {
    std::vector<DataCompletion> waiters;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_inFlightWaiters.find(claim->key);
        // Only the claim that registered the key may fail it: an earlier
        // owner's leftover claim must not touch a later registration.
        if (it == m_inFlightWaiters.end() || it->owner != claim)
            return;
        waiters = std::move(it->waiters);
        m_inFlightWaiters.erase(it);
    }
    resumeAll(waiters, cancellation());
}

// MARK: - Entries (m_mutex held)

void APICacheStore::putEntry(const QString& key, QByteArray data, double ttl, double now) {
    // The size is read before the bytes are moved. Replacing a 300-byte entry with 500 bytes
    // subtracts 300 and then adds 500, a net change of +200.
    const qint64 size = data.size();
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // A replaced document entry's file is unreachable unless the new
        // entry names the same file.
        if (const auto old = docMetadata(it->entry.resultData)) {
            const auto replacement = docMetadata(data);
            if (!replacement || replacement->cachedFileName != old->cachedFileName)
                removeDocFile(old->cachedFileName);
        }
        m_totalBytes -= it->entry.size();
        it->entry = CacheEntry{std::move(data), now, now, ttl};
        it->order = m_nextOrder++;
    } else {
        m_entries.insert(key, Slot{CacheEntry{std::move(data), now, now, ttl}, m_nextOrder++});
    }
    m_totalBytes += size;
}

QHash<QString, APICacheStore::Slot>::iterator
APICacheStore::removeEntry(QHash<QString, Slot>::iterator it) {
    m_totalBytes -= it->entry.size();
    if (const auto metadata = docMetadata(it->entry.resultData))
        removeDocFile(metadata->cachedFileName);
    return m_entries.erase(it);
}

// Nothing happens within budget. Otherwise the least recently used entries go first, with order as
// the tie-break. With a budget of 1000, a total of 1200, A (300 bytes, used at 5) and B (400
// bytes, used at 3), B goes and the total falls to 800.
void APICacheStore::evict(const QString& justStored) {
    if (m_totalBytes <= m_maxTotalBytes)
        return;
    struct Candidate {
        double lastAccessAt;
        quint64 order;
        QString key;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // load passes an empty string, so every entry is ranked.
        if (it.key() != justStored)
            candidates.push_back({it->entry.lastAccessAt, it->order, it.key()});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.lastAccessAt != b.lastAccessAt ? a.lastAccessAt < b.lastAccessAt
                                                : a.order < b.order;
    });
    // The entry just stored goes last, whatever the clock says.
    if (m_entries.contains(justStored))
        candidates.push_back({0, 0, justStored});
    for (const Candidate& candidate : candidates) {
        if (m_totalBytes <= m_maxTotalBytes)
            break;
        qCDebug(lcCache).noquote().nospace()
            << "[APICache] evicted: " << shortKey(candidate.key) << "...";
        removeEntry(m_entries.find(candidate.key));
    }
}

// The caller holds m_mutex; the waiters are resumed after the caller releases it.
std::vector<APICacheStore::DataCompletion> APICacheStore::takeWaiters(const QString& key) {
    std::vector<DataCompletion> waiters;
    if (const auto it = m_inFlightWaiters.find(key); it != m_inFlightWaiters.end()) {
        waiters = std::move(it->waiters);
        m_inFlightWaiters.erase(it);
    }
    return waiters;
}

bool APICacheStore::docCacheIsFolder() const {
    // Never work through a link put in the folder's place.
    const QFileInfo info(m_docCacheFolder);
    // QFileInfo follows links for isDir, so isSymLink rules out a link that points at a directory.
    return !m_docCacheFolder.isEmpty() && info.isDir() && !info.isSymLink();
}

// Deletes only names of the cache's own form, only inside a real "DocCache" folder, and never a
// real directory.
void APICacheStore::removeDocFile(const QString& fileName) {
    if (!isDocCacheFileName(fileName) || !docCacheIsFolder())
        return;
    const QFileInfo info(m_docCacheFolder + u'/' + fileName);
    if (info.absolutePath() != m_docCacheFolder || (info.isDir() && !info.isSymLink()))
        return;
    QFile::remove(info.filePath());
}

// MARK: - The file

void APICacheStore::load() {
    if (m_filePath.isEmpty())
        return;
    const QFileInfo info(m_filePath);
    // A dangling link does not exist but is a link: it is opened, and the open fails with a
    // warning instead of being skipped silently.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCache).noquote().nospace() << "[APICache] load failed: " << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    struct Loaded {
        QString key;
        CacheEntry entry;
    };
    std::vector<Loaded> loaded;
    QString problem;
    QJsonParseError error;
    // The escapes are undone before parsing so that the parser takes its fast path.
    const QJsonDocument document = QJsonDocument::fromJson(withoutEscapedSlashes(bytes), &error);
    if (error.error != QJsonParseError::NoError) {
        problem = error.errorString();
    } else if (!document.isObject()) {
        problem = QStringLiteral("not a JSON object");
    } else {
        const QJsonObject root = document.object();
        loaded.reserve(size_t(root.size()));
        for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
            const QJsonObject object = it.value().toObject();
            const QJsonValue resultData = object.value(kResultData);
            const QJsonValue createdAt = object.value(kCreatedAt);
            const QJsonValue lastAccessAt = object.value(kLastAccessAt);
            const QJsonValue ttl = object.value(kTtl);
            // One bad entry stops the whole load. Nothing from the file is kept, and the file is
            // set aside below.
            if (!it.value().isObject() || !resultData.isString() || !createdAt.isDouble() ||
                !lastAccessAt.isDouble() || !ttl.isDouble()) {
                problem = QStringLiteral("malformed entry");
                break;
            }
            // Characters beyond Latin-1 turn into "?", which no Base64 text holds.
            const auto decoded = decodeBase64(QLatin1StringView(resultData.toString().toLatin1()));
            if (!decoded) {
                problem = QStringLiteral("malformed entry");
                break;
            }
            loaded.push_back({it.key(), CacheEntry{*decoded, createdAt.toDouble(),
                                                   lastAccessAt.toDouble(), ttl.toDouble()}});
        }
    }

    // If the bad file cannot be set aside, m_canWrite stays false, and persist will not overwrite
    // it.
    if (!problem.isEmpty()) {
        // Keep what we could not read next to the cache, so that the next
        // write does not destroy it, and start empty.
        if (!platform::AppPaths::setAside(m_filePath))
            m_canWrite = false;
        qCWarning(lcCache).noquote().nospace() << "[APICache] load failed: " << problem;
        return;
    }

    {
        // The file was parsed without m_mutex, so store or getOrFetch may have added entries in
        // the meantime; the merge happens under the lock.
        std::lock_guard lock(m_mutex);
        const double now = m_clock();
        int discarded = 0;
        int superseded = 0;
        std::vector<Loaded*> kept;
        kept.reserve(loaded.size());
        for (Loaded& item : loaded) {
            if (item.entry.isExpired(now)) {
                ++discarded;
            } else if (m_entries.contains(item.key)) {
                // Stored while the file was being read: the newer result stays.
                ++superseded;
            } else {
                kept.push_back(&item);
            }
        }
        // Oldest use first, so that the tie-breaking order follows the file;
        // what was stored while the file was read counts as newer.
        std::stable_sort(kept.begin(), kept.end(), [](const Loaded* a, const Loaded* b) {
            return a->entry.lastAccessAt < b->entry.lastAccessAt;
        });
        // Existing entries move up by the number loaded so that loaded ones rank older in ties.
        // With two existing entries at orders 0 and 1 and three loaded, the existing become 3 and
        // 4, the loaded take 0 to 2, and the next order is 5.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            it->order += quint64(kept.size());
        m_nextOrder += quint64(kept.size());
        m_entries.reserve(m_entries.size() + qsizetype(kept.size()));
        quint64 order = 0; // the loaded entries come first
        for (Loaded* item : kept) {
            m_totalBytes += item->entry.size();
            m_entries.insert(item->key, Slot{std::move(item->entry), order++});
        }
        // The merged set may exceed the budget; nothing is protected.
        evict(QString());
        qCDebug(lcCache).noquote().nospace()
            << "[APICache] loaded " << qsizetype(kept.size()) << " entries from disk (discarded "
            << discarded << " expired, " << superseded << " stored meanwhile)";
    }
    // Called after m_mutex is released: referencedDocFiles takes it again itself.
    sweepDocCache(referencedDocFiles());
}

QSet<QString> APICacheStore::referencedDocFiles() const {
    QSet<QString> referenced;
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (const auto metadata = docMetadata(it->entry.resultData))
            referenced.insert(metadata->cachedFileName);
    return referenced;
}

// Files in "DocCache" that no entry names can never be reached: sweep
// them. Only files that were there when the store was made, named as the
// cache names its files, and only plain files of this user: a link or
// anything else found there is not the cache's own and stays.
void APICacheStore::sweepDocCache(const QSet<QString>& referenced) {
    if (!docCacheIsFolder())
        return;
    for (const QString& name : std::as_const(m_docFilesAtStart)) {
        if (referenced.contains(name) || !isDocCacheFileName(name))
            continue;
        const QByteArray path = QFile::encodeName(m_docCacheFolder + u'/' + name);
        // lstat does not follow links. Only a regular file owned by the current user is unlinked.
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::getuid())
            ::unlink(path.constData());
    }
    // Clearing the list makes any later call do nothing.
    m_docFilesAtStart.clear();
}

// m_fileMutex is held throughout, so a write never interleaves with a load or a clearing.
void APICacheStore::persist() {
    std::lock_guard fileLock(m_fileMutex);
    // Writing before the file was read would lose its entries.
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
    std::vector<std::pair<QString, CacheEntry>> snapshot;
    {
        std::lock_guard lock(m_mutex);
        const double now = m_clock();
        // Expired entries are removed, their document files included, before the snapshot, so they
        // are never written.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->entry.isExpired(now))
                it = removeEntry(it);
            else
                ++it;
        }
        // Without a file path, persisting only purges expired entries.
        if (m_filePath.isEmpty())
            return;
        snapshot.reserve(size_t(m_entries.size()));
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            snapshot.emplace_back(it.key(), it->entry);
    }
    if (!m_canWrite) {
        qCWarning(lcCache).noquote().nospace()
            << "[APICache] persist failed: an unreadable cache file is in the way";
        return;
    }

    // The file's members in key order, written straight into one buffer.
    std::sort(snapshot.begin(), snapshot.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Base64 needs about 4 characters per 3 bytes, and 200 covers the member names and numbers. A
    // 3000-byte entry with a 64-character key adds 4264.
    qsizetype estimate = 2;
    for (const auto& [key, entry] : snapshot)
        estimate += key.size() + entry.size() / 3 * 4 + 200;
    QByteArray out;
    out.reserve(estimate);
    out.append('{');
    for (const auto& [key, entry] : snapshot) {
        // JSON has no form for infinities or NaN, so one such value abandons the whole write
        // before the file is touched.
        if (!std::isfinite(entry.createdAt) || !std::isfinite(entry.lastAccessAt) ||
            !std::isfinite(entry.ttl)) {
            qCWarning(lcCache).noquote().nospace() << "[APICache] persist: encode failed";
            return;
        }
        // After the opening "{" the size is 1, so the first member gets no comma.
        if (out.size() > 1)
            out.append(',');
        platform::appendJsonString(out, key);
        out.append(":{\"createdAt\":");
        platform::appendJsonNumber(out, entry.createdAt);
        out.append(",\"lastAccessAt\":");
        platform::appendJsonNumber(out, entry.lastAccessAt);
        out.append(",\"resultData\":");
        const QByteArray base64 = entry.resultData.toBase64();
        platform::appendJsonString(out, QLatin1StringView(base64));
        out.append(",\"ttl\":");
        platform::appendJsonNumber(out, entry.ttl);
        out.append('}');
    }
    out.append('}');

    const auto saved = platform::AtomicFile::write(m_filePath, out);
    if (!saved.ok()) {
        qCWarning(lcCache).noquote().nospace() << "[APICache] persist failed: " << saved.message;
        return;
    }
    qCDebug(lcCache).noquote().nospace()
        << "[APICache] persisted " << snapshot.size() << " entries to disk";
}

// Takes m_fileMutex before m_mutex, in the same order as persist and load.
void APICacheStore::clearAll() {
    std::vector<DataCompletion> waiters;
    {
        std::lock_guard fileLock(m_fileMutex);
        {
            std::lock_guard lock(m_mutex);
            // Document files are not deleted entry by entry; the folder is removed as a whole
            // below.
            m_entries.clear();
            m_totalBytes = 0;
            // Running fetches go on: they store their result and answer
            // their callers when they end.
            for (auto& registration : m_inFlightWaiters)
                std::move(registration.waiters.begin(), registration.waiters.end(),
                          std::back_inserter(waiters));
            // A claim owner's registration is gone, so dropping its claim later does nothing,
            // while its store() still saves the result.
            m_inFlightWaiters.clear();
        }
        if (!m_filePath.isEmpty()) {
            platform::AtomicFile::remove(m_filePath);
            const QFileInfo file(m_filePath);
            // The file is gone, so writing can resume even after an unreadable file had blocked
            // it.
            if (!file.exists() && !file.isSymLink())
                m_canWrite = true;
            // A link in the folder's place goes, never what it points at.
            if (QFileInfo(m_docCacheFolder).isSymLink())
                QFile::remove(m_docCacheFolder);
            else
                QDir(m_docCacheFolder).removeRecursively();
            // The folder is recreated so that document jobs can save files again.
            platform::AppPaths::makePrivateFolder(m_docCacheFolder);
        }
    }
    qCDebug(lcCache).noquote().nospace() << "[APICache] cleaned";
    // No lock is held here: a waiter may call back into the store.
    resumeAll(waiters, cancellation());
}

// MARK: - Inspection

qsizetype APICacheStore::count() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

qint64 APICacheStore::totalBytes() const {
    std::lock_guard lock(m_mutex);
    return m_totalBytes;
}

// Returns a copy without counting as a use and without checking expiry.
std::optional<CacheEntry> APICacheStore::entry(const QString& keyString) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(keyString);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return it->entry;
}
