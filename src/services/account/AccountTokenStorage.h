#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The outcome of reading the stored bearer token.
struct AccountTokenReadResult {
    // False when the storage could not answer (no keyring, time-out, an
    // unreadable file); the token is then unknown.
    bool available = false;
    std::optional<QString> token;
};

// Where the user's bearer token is kept, out of the user defaults. Every
// completion runs once on the main thread, possibly before the call
// returns. Operations take effect in the order they were asked for.
class AccountTokenStorage {
public:
    using ReadCompletion = std::function<void(AccountTokenReadResult)>;
    using Completion = std::function<void(bool ok)>;

    virtual ~AccountTokenStorage() = default;
    virtual void read(ReadCompletion completion) = 0;
    virtual void write(const QString& token, Completion completion = {}) = 0;
    virtual void remove(Completion completion = {}) = 0;
};

// A file that only its owner may read (0600), rewritten atomically. With
// an empty path nothing can be stored.
class FileAccountTokenStorage final : public AccountTokenStorage {
public:
    explicit FileAccountTokenStorage(QString path);

    QString path() const { return m_path; }

    void read(ReadCompletion completion) override;
    void write(const QString& token, Completion completion = {}) override;
    void remove(Completion completion = {}) override;

private:
    QString m_path;
};

// A primary store (the keyring) with a file beside it for when the primary
// fails. The file is written only while the primary fails and is removed
// whenever the primary takes a token, so a token in the file is always the
// newest; removal clears both. Operations run one at a time, in order.
class FallbackAccountTokenStorage final
    : public AccountTokenStorage,
      public std::enable_shared_from_this<FallbackAccountTokenStorage> {
public:
    FallbackAccountTokenStorage(std::shared_ptr<AccountTokenStorage> primary,
                                std::shared_ptr<AccountTokenStorage> fallback);

    void read(ReadCompletion completion) override;
    void write(const QString& token, Completion completion = {}) override;
    void remove(Completion completion = {}) override;

    // Whether the primary has failed; from then on the file is used.
    bool primaryFailed() const { return m_primaryFailed; }

private:
    using Operation = std::function<void(std::function<void()> done)>;
    void enqueue(Operation operation);
    void runNext();

    std::shared_ptr<AccountTokenStorage> m_primary;
    std::shared_ptr<AccountTokenStorage> m_fallback;
    bool m_primaryFailed = false;
    std::deque<Operation> m_queue;
    bool m_running = false;
};

// The desktop's Secret Service through QtKeychain. A job that has not
// answered after `timeoutMs` reports failure; the keyring is never waited
// on longer than that.
std::shared_ptr<AccountTokenStorage> makeKeyringTokenStorage(const QString& service,
                                                             const QString& key, int timeoutMs);

namespace AccountTokenStorageFactory {
// The file fallback's place: "<Application Support>/Quorindel Mac/userAccount.token",
// or empty when the folder is unknown.
QString defaultFilePath();
// The keyring, with the file where no keyring answers.
std::shared_ptr<AccountTokenStorage> make();
} // namespace AccountTokenStorageFactory
