/*
 * Stores the bearer token in a user-only file, or in a keyring with that file as a fallback. The
 * file store answers before its calls return. The fallback store queues each read, write and
 * remove, and starts the next one only when the current one calls its done callback, so keyring
 * answers that arrive later cannot interleave. Once a failed keyring answer sets m_primaryFailed,
 * nothing clears it, and reads and writes from then on skip the keyring. The factory joins a
 * keyring with a five-second limit to the file in the support folder.
 */
#include "services/account/AccountTokenStorage.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QFile>

namespace {

// Milliseconds each keyring job may take before it is reported as failed.
constexpr int kKeyringTimeoutMs = 5000;

} // namespace

// --- File ---------------------------------------------------------------

FileAccountTokenStorage::FileAccountTokenStorage(QString path) : m_path(std::move(path)) {}

// An empty path, or an existing file that cannot be opened, leaves available false; a missing file
// means the store answered and holds no token.
void FileAccountTokenStorage::read(ReadCompletion completion) {
    AccountTokenReadResult result;
    if (!m_path.isEmpty()) {
        QFile file(m_path);
        if (!file.exists()) {
            result.available = true;
        } else if (file.open(QIODevice::ReadOnly)) {
            result.available = true;
            // The whole content is the token, unchanged and untrimmed, so a trailing newline would
            // be part of it; an empty file counts as no token.
            const QString token = QString::fromUtf8(file.readAll());
            if (!token.isEmpty())
                result.token = token;
        }
    }
    if (completion)
        completion(result);
}

void FileAccountTokenStorage::write(const QString& token, Completion completion) {
    bool ok = false;
    if (!m_path.isEmpty()) {
        // The owner's alone, its folder too, before a byte is written, so
        // the token is never readable by others, not even in the temporary
        // file.
        const auto saved = platform::AtomicFile::write(m_path, token.toUtf8());
        ok = saved.ok();
        if (!ok)
            qCWarning(lcAccount, "cannot write the token file: %s", qPrintable(saved.message));
    }
    if (completion)
        completion(ok);
}

void FileAccountTokenStorage::remove(Completion completion) {
    // An empty path reports failure without touching the disk.
    const bool ok = !m_path.isEmpty() && platform::AtomicFile::remove(m_path).ok();
    if (completion)
        completion(ok);
}

// --- Keyring with file fallback -----------------------------------------

FallbackAccountTokenStorage::FallbackAccountTokenStorage(
    std::shared_ptr<AccountTokenStorage> primary, std::shared_ptr<AccountTokenStorage> fallback)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback)) {}

void FallbackAccountTokenStorage::enqueue(Operation operation) {
    m_queue.push_back(std::move(operation));
    if (!m_running)
        runNext();
}

// m_running stays true from one operation to the next. Each operation must call done exactly once,
// or every later operation waits forever. shared_from_this needs the object to be owned by a
// shared_ptr, as make() does.
void FallbackAccountTokenStorage::runNext() {
    if (m_queue.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    Operation operation = std::move(m_queue.front());
    m_queue.pop_front();
    // The storage stays alive until every operation asked of it has ended.
    auto self = shared_from_this();
    operation([self] { self->runNext(); });
}

void FallbackAccountTokenStorage::read(ReadCompletion completion) {
    enqueue([this, completion = std::move(completion)](std::function<void()> done) {
        auto readFallback = [this, completion, done](AccountTokenReadResult primary) {
            m_fallback->read([completion, done, primary](AccountTokenReadResult file) {
                AccountTokenReadResult result;
                // The file's token wins, since the file is written only after a keyring failure.
                // E.g. an unavailable keyring and a file holding "abc" give an available "abc"; a
                // keyring holding "k" and no file give "k".
                result.available = primary.available || file.available;
                result.token = file.token ? file.token : primary.token;
                if (completion)
                    completion(result);
                done();
            });
        };
        // The failed keyring is not asked; an empty result (unavailable, no token) stands in for
        // it.
        if (m_primaryFailed)
            return readFallback({});
        m_primary->read([this, readFallback](AccountTokenReadResult primary) {
            if (!primary.available) {
                qCWarning(lcAccount, "the keyring does not answer; a user-only file stands in");
                m_primaryFailed = true;
            }
            readFallback(primary);
        });
    });
}

void FallbackAccountTokenStorage::write(const QString& token, Completion completion) {
    enqueue([this, token, completion = std::move(completion)](std::function<void()> done) {
        auto writeFallback = [this, token, completion, done] {
            m_fallback->write(token, [completion, done](bool ok) {
                if (completion)
                    completion(ok);
                done();
            });
        };
        if (m_primaryFailed)
            return writeFallback();
        // A refusal switches to the file for good, and the caller gets the file's outcome instead.
        m_primary->write(token, [this, completion, done, writeFallback](bool ok) {
            if (!ok) {
                qCWarning(lcAccount, "the keyring refused the token; a user-only file stands in");
                m_primaryFailed = true;
                return writeFallback();
            }
            // An older copy in the file would otherwise win the next read.
            m_fallback->remove([completion, done](bool) {
                if (completion)
                    completion(true);
                done();
            });
        });
    });
}

void FallbackAccountTokenStorage::remove(Completion completion) {
    enqueue([this, completion = std::move(completion)](std::function<void()> done) {
        // The file goes first in both branches, so a token left there by a keyring failure never
        // survives a remove.
        m_fallback->remove([this, completion, done](bool fileRemoved) {
            if (m_primaryFailed) {
                // Still asked, in case an earlier keyring write landed late;
                // not waited for, so a hanging keyring holds nothing up.
                m_primary->remove();
                if (completion)
                    completion(fileRemoved);
                return done();
            }
            // Success needs both removals; a keyring refusal also marks the keyring failed, so
            // later reads and writes use the file.
            m_primary->remove([this, completion, done, fileRemoved](bool ok) {
                if (!ok)
                    m_primaryFailed = true;
                if (completion)
                    completion(fileRemoved && ok);
                done();
            });
        });
    });
}

// --- Factory --------------------------------------------------------------

namespace AccountTokenStorageFactory {

// An empty result gives a file store that cannot keep anything.
QString defaultFilePath() {
    const auto folder = platform::AppPaths::appSupportFolder();
    return folder ? *folder + QStringLiteral("/userAccount.token") : QString();
}

std::shared_ptr<AccountTokenStorage> make() {
    return std::make_shared<FallbackAccountTokenStorage>(
        makeKeyringTokenStorage(QStringLiteral("Quorindel"), QStringLiteral("userAccount.token"),
                                kKeyringTimeoutMs),
        std::make_shared<FileAccountTokenStorage>(defaultFilePath()));
}

} // namespace AccountTokenStorageFactory
