/*
 * Keeps the token in the desktop keyring through QtKeychain read, write and delete jobs, and races
 * each job against a timer. The job's finished signal and the timer share one OneShot, so the
 * completion gets whichever answers first and the later answer is dropped.
 */
#include "services/account/AccountTokenStorage.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// One keyring job's outcome, reported once: by the job or by the time-out,
// whichever comes first. A job is never deleted early (the keyring library
// still refers to it until it finishes); it deletes itself when done.
template <typename Outcome> class OneShot {
public:
    explicit OneShot(std::function<void(Outcome)> completion)
        : m_completion(std::move(completion)) {}

    // Only the first report reaches the completion. E.g. with a 5000 ms limit, a job that finishes
    // at 6000 ms is ignored, because the timer has already reported its failure value.
    void report(Outcome outcome) {
        if (m_reported)
            return;
        m_reported = true;
        if (m_completion)
            m_completion(std::move(outcome));
    }

private:
    std::function<void(Outcome)> m_completion;
    bool m_reported = false;
};

class KeyringTokenStorage final : public AccountTokenStorage {
public:
    KeyringTokenStorage(QString service, QString key, int timeoutMs)
        : m_service(std::move(service)), m_key(std::move(key)), m_timeoutMs(timeoutMs) {}

    void read(ReadCompletion completion) override {
        // Shared, so that the job's connection and the timer each keep it alive until they fire.
        auto once = std::make_shared<OneShot<AccountTokenReadResult>>(std::move(completion));
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        run(job, once, AccountTokenReadResult{}, [job] {
            AccountTokenReadResult result;
            switch (job->error()) {
            case QKeychain::NoError:
                result.available = true;
                // An entry with empty text is an answer with no token.
                if (!job->textData().isEmpty())
                    result.token = job->textData();
                break;
            case QKeychain::EntryNotFound:
                result.available = true;
                break;
            // Any other error means the keyring could not answer, so the token is unknown.
            default:
                break;
            }
            return result;
        });
    }

    void write(const QString& token, Completion completion) override {
        auto once = std::make_shared<OneShot<bool>>(std::move(completion));
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setTextData(token);
        run(job, once, false, [job] { return job->error() == QKeychain::NoError; });
    }

    void remove(Completion completion) override {
        auto once = std::make_shared<OneShot<bool>>(std::move(completion));
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        // A missing entry counts as removed.
        run(job, once, false, [job] {
            return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        });
    }

private:
    template <typename Outcome, typename Evaluate>
    void run(QKeychain::Job* job, const std::shared_ptr<OneShot<Outcome>>& once, Outcome onTimeout,
             Evaluate evaluate) {
        job->setAutoDelete(true);
        job->setKey(m_key);
        // The connection lives with the job, which deletes itself after finished, so evaluate
        // reads the job only while it exists.
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [once, evaluate](QKeychain::Job*) { once->report(evaluate()); });
        // The timer has no context object and captures neither the job nor the storage, so it
        // fires harmlessly after either is gone.
        QTimer::singleShot(m_timeoutMs, [once, onTimeout] { once->report(onTimeout); });
        job->start();
    }

    QString m_service;
    QString m_key;
    int m_timeoutMs;
};

} // namespace

std::shared_ptr<AccountTokenStorage> makeKeyringTokenStorage(const QString& service,
                                                             const QString& key, int timeoutMs) {
    return std::make_shared<KeyringTokenStorage>(service, key, timeoutMs);
}
