#include "services/apicache/APICacheService.h"

#include "platform/SerialQueue.h"
#include "platform/Sha256.h"
#include "services/apicache/APICacheStore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>

// MARK: - FetchCompletion

struct FetchCompletion::State {
    std::function<void(CacheResult)> handler;
    std::atomic_flag called;

    // The last copy went without a result: the fetch was abandoned.
    ~State() {
        if (!called.test_and_set() && handler)
            handler(std::make_exception_ptr(CancellationError()));
    }
};

FetchCompletion::FetchCompletion(std::function<void(CacheResult)> handler)
    : m_state(std::make_shared<State>()) {
    m_state->handler = std::move(handler);
}

void FetchCompletion::operator()(CacheResult result) const {
    if (m_state && !m_state->called.test_and_set() && m_state->handler)
        m_state->handler(std::move(result));
}

// MARK: - The service

namespace {

// The completion, run on the main thread's event loop, never inside the
// caller.
APICacheService::DataCompletion onMain(APICacheService::DataCompletion completion) {
    if (!completion)
        return {};
    return [completion = std::move(completion)](CacheResult result) {
        platform::runOnMain([completion, result = std::move(result)] { completion(result); });
    };
}

class APICacheServiceImpl final : public APICacheService {
public:
    // The file is read on the queue: until then the cache misses, and a
    // write or a clearing reads it first. Made on the main thread of a
    // running application, the read waits until a window of the application
    // has been shown and the main thread then first has nothing to do (or
    // kLatestReadStartMs at most): reading 100 MiB costs seconds of
    // processor time, which must not be taken from the start-up that shows
    // the window. (The main thread may wait inside the start-up already,
    // for the keyring for instance, so being idle alone says nothing.)
    explicit APICacheServiceImpl(std::shared_ptr<APICacheStore> store)
        : m_store(std::move(store)), m_queue(QStringLiteral("APICacheStore")) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !QAbstractEventDispatcher::instance() ||
            QThread::currentThread() != app->thread()) {
            startReading();
            return;
        }
        m_startWatch = std::make_unique<StartWatch>([this] { startReading(); });
        QTimer::singleShot(kLatestReadStartMs, m_startWatch.get(), [this] { startReading(); });
    }

    void getOrFetch(const APICacheKey& key, Fetch fetch, DataCompletion completion) override {
        m_store->getOrFetch(key, fetch, onMain(std::move(completion)));
    }

    void cachedData(const APICacheKey& key,
                    std::function<void(std::optional<QByteArray>)> completion) override {
        auto data = m_store->cachedData(key);
        if (completion)
            platform::runOnMain(
                [completion = std::move(completion), data = std::move(data)] { completion(data); });
    }

    void beginInFlight(const APICacheKey& key,
                       std::function<void(InFlightClaim)> completion) override {
        InFlightClaim claim = m_store->beginInFlight(key);
        if (completion)
            platform::runOnMain([completion = std::move(completion), claim = std::move(claim)] {
                completion(claim);
            });
    }

    void waitForInFlight(const APICacheKey& key, DataCompletion completion) override {
        m_store->waitForInFlight(key, onMain(std::move(completion)));
    }

    void store(const APICacheKey& key, QByteArray data, std::function<void()> completion) override {
        m_store->store(key, std::move(data));
        if (completion)
            platform::runOnMain(std::move(completion));
    }

    void failInFlight(const APICacheKey& key, std::function<void()> completion) override {
        m_store->failInFlight(key);
        if (completion)
            platform::runOnMain(std::move(completion));
    }

    void persist(std::function<void()> completion) override {
        m_queue.async([store = m_store, completion = std::move(completion)] {
            store->persist();
            if (completion)
                platform::runOnMain(completion);
        });
    }

    // The write runs on the queue's thread and never needs the main thread,
    // so blocking the main thread here cannot deadlock.
    void persistAndWait() override {
        m_queue.sync([this] { m_store->persist(); });
    }

private:
    static constexpr int kLatestReadStartMs = 3000;

    // Calls `ready` once the main thread is idle after the first exposure
    // of a window of the application.
    class StartWatch final : public QObject {
    public:
        explicit StartWatch(std::function<void()> ready) : m_ready(std::move(ready)) {
            QCoreApplication::instance()->installEventFilter(this);
        }
        ~StartWatch() override {
            if (QCoreApplication* app = QCoreApplication::instance())
                app->removeEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && watched->isWindowType()) {
                QCoreApplication::instance()->removeEventFilter(this);
                connect(QAbstractEventDispatcher::instance(),
                        &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                            disconnect(QAbstractEventDispatcher::instance(), nullptr, this,
                                       nullptr);
                            m_ready();
                        });
            }
            return false;
        }

    private:
        std::function<void()> m_ready;
    };

    void startReading() {
        if (m_readingStarted)
            return;
        m_readingStarted = true;
        m_queue.async([store = m_store] { store->loadFile(); });
    }

    std::shared_ptr<APICacheStore> m_store;
    // Destroyed first: the jobs already queued run before the store goes.
    platform::SerialQueue m_queue;
    // Watches the start-up until the read is queued (main thread only).
    std::unique_ptr<StartWatch> m_startWatch;
    bool m_readingStarted = false;
};

} // namespace

namespace APICacheFactory {

std::shared_ptr<APICacheService> make() {
    return make(std::make_shared<APICacheStore>(
        APICacheStore::kDefaultMaxTotalBytes, platform::AppPaths::ensureAppSupportFolder(),
        referenceDateNow, APICacheStore::Loading::later));
}

std::shared_ptr<APICacheService> make(std::shared_ptr<APICacheStore> store) {
    return std::make_shared<APICacheServiceImpl>(std::move(store));
}

} // namespace APICacheFactory

// MARK: - File hashing

namespace APICacheFileHasher {

std::optional<QString> sha256Hex(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    constexpr qint64 kChunkSize = 1048576;
    QByteArray buffer(kChunkSize, Qt::Uninitialized);
    platform::Sha256 hash;
    for (;;) {
        const qint64 read = file.read(buffer.data(), kChunkSize);
        if (read < 0) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace APICacheFileHasher
