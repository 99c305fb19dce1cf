#pragma once

#include "services/apicache/APICacheKey.h"
#include "services/apicache/APICacheService.h"
#include "services/audio/LocalAudioTranscriber.h"
#include "platform/HttpClient.h"
#include "services/audio/TranscribeAudioService.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <optional>

class AppConfig;
class LanguageStore;
namespace platform {
class SpeechRecognition;
class UserDefaults;
} // namespace platform

// The state of an online job's transfer. The upload is known weakly: it
// holds the job while it runs, never the other way round.
struct OnlineParts {
    std::weak_ptr<platform::HttpTask> dataTask;
    QByteArray accumulatedData;
    bool uploadFinished = false;
};

// One running job: an online upload or an on-device transcription.
struct TranscriptionTask {
    QUuid id;
    QUrl sourceURL;
    std::shared_ptr<OnlineParts> online;
    std::shared_ptr<LocalAudioTranscriber::Task> local;
    TranscribeAudioService::ProgressHandler onProgress;
    TranscribeAudioService::CompletionHandler onCompletion;
    std::optional<APICacheKey> cacheKey;
    // Held while this job produces the key's result for identical jobs.
    InFlightClaim claim;
    bool isCancelled = false;
    bool isOnline() const { return online != nullptr; }
};

namespace TranscribeAudioFactory {

// What the service works with. An empty getter, or one answering null,
// means there is none; the other empty members take the platform's own.
struct Dependencies {
    platform::UserDefaults* defaults = nullptr;
    // The catalogue (the names of the online languages); none: none offered.
    std::function<std::shared_ptr<LanguageStore>()> languageStore;
    // None: no cache; every online job uploads.
    std::function<std::shared_ptr<APICacheService>()> apiCache;
    // The backend's address; none: every online job fails.
    std::function<std::shared_ptr<AppConfig>()> config;
    std::shared_ptr<platform::SpeechRecognition> speech;
    std::shared_ptr<LocalAudioTranscriber> localTranscriber;
    platform::HttpClient* client = nullptr;
};

std::shared_ptr<TranscribeAudioService> make(Dependencies dependencies);

} // namespace TranscribeAudioFactory

class TranscribeAudioServiceImpl final
    : public TranscribeAudioService,
      public std::enable_shared_from_this<TranscribeAudioServiceImpl> {
public:
    // The user-defaults keys of the settings.
    struct Key {
        static constexpr const char* engine = "transcribeAudio.engine";
        static constexpr const char* outputFormat = "transcribeAudio.outputFormat";
        static constexpr const char* languageOnline = "transcribeAudio.language.online";
        static constexpr const char* languageLocal = "transcribeAudio.language.local";
    };
    // The catalogue's mode of the languages the backend transcribes.
    static constexpr const char* speechRecognitionModeName = "Speech recognition";
    static constexpr int kMaxConcurrentUploads = 3;
    // An upload ends after this long without a byte moving.
    static constexpr int kInactivityTimeoutMs = 300 * 1000;

    explicit TranscribeAudioServiceImpl(TranscribeAudioFactory::Dependencies dependencies);
    ~TranscribeAudioServiceImpl() override;

    QList<TranscriptionLanguage> availableLanguages(TranscribeEngine engine) const override;
    QList<TranscriptionOutputFormat> outputFormats(TranscribeEngine engine) const override;
    TranscribeEngine selectedEngine() const override { return m_selectedEngine; }
    TranscriptionLanguage selectedLanguage() const override;
    TranscriptionOutputFormat selectedOutputFormat() const override {
        return m_selectedOutputFormat;
    }
    void setEngine(TranscribeEngine engine) override;
    void setLanguage(const TranscriptionLanguage& language) override;
    void setOutputFormat(TranscriptionOutputFormat format) override;
    QUuid transcribe(const QUrl& file, const QString& langCode, TranscriptionOutputFormat format,
                     TranscribeEngine engine, ProgressHandler onProgress,
                     CompletionHandler onCompletion) override;
    void cancel(const QUuid& taskID) override;
    int activeTaskCount() const override { return int(m_tasks.size()); }
    int maxConcurrentTasks() const override { return kMaxConcurrentUploads; }
    QStringList onlineSupportedFormats() const override;
    QStringList localSupportedFormats() const override;
    void clearStoredSettings() override;
    bool isSupported(const QString& fileExtension) const override;

    // The Content-Type of the file part for a lower-case extension.
    static QString mimeType(const QString& extension);
    // The message of an HTTP status outside 200-299.
    static QString httpErrorMessage(int status);
    // Whether a language code may go on the wire: letters, digits, '_', '-'.
    static bool isValidLanguageCode(const QString& code);

private:
    struct Pending {
        QUuid taskID;
        QUrl sourceURL;
        QString langCode;
        TranscriptionOutputFormat outputFormat;
        std::optional<APICacheKey> cacheKey;
        InFlightClaim claim;
        ProgressHandler onProgress;
        CompletionHandler onCompletion;
    };
    using Task = std::shared_ptr<TranscriptionTask>;

    platform::UserDefaults& defaults() const;
    std::shared_ptr<APICacheService> cache() const;
    TranscriptionLanguage loadStoredLanguage(const char* key,
                                             const TranscriptionLanguage& fallback) const;

    void startLocalTranscription(const QUuid& id, const QUrl& file, const QString& langCode,
                                 ProgressHandler onProgress, CompletionHandler onCompletion);
    void startOnlineTranscription(const QUuid& id, const QUrl& file, const QString& langCode,
                                  TranscriptionOutputFormat format, ProgressHandler onProgress,
                                  CompletionHandler onCompletion);
    void consultCache(Pending job, const std::optional<QString>& hash);
    void lookUpCache(std::shared_ptr<Pending> job);
    void enqueueOrStartUpload(Pending job);
    void startOnlineUpload(Pending job);
    void failBeforeStart(Pending& job, const QString& message);
    void onSentBody(const Task& task, qint64 sent, qint64 total);
    void onTransferEnded(const Task& task, const std::optional<QByteArray>& data, int status,
                         const std::optional<QString>& transportError);
    void handleReply(const Task& task);
    void finish(const Task& task, const Result& result);
    void releaseKey(const std::optional<APICacheKey>& key, InFlightClaim claim);
    void startNextPendingUpload();
    int runningOnlineTaskCount() const;
    // Whether the job was cancelled before it ran; forgets it when so.
    bool takeCancelledBeforeRunning(const QUuid& id);

    TranscribeAudioFactory::Dependencies m_deps;
    TranscribeEngine m_selectedEngine = TranscribeEngine::online;
    TranscriptionOutputFormat m_selectedOutputFormat = TranscriptionOutputFormat::srt;
    TranscriptionLanguage m_selectedLanguageOnline;
    TranscriptionLanguage m_selectedLanguageLocal;
    QHash<QUuid, Task> m_tasks;
    QList<Pending> m_pendingOnlineUploads;
    // Online jobs being hashed, looked up or waiting for an identical job.
    QSet<QUuid> m_preparing;
    // Those of them the user cancelled: they end without a word.
    QSet<QUuid> m_cancelledBeforeRunning;
};
