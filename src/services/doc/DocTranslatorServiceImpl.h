#pragma once

#include "services/apicache/APICacheKey.h"
#include "services/apicache/APICacheService.h"
#include "services/doc/DocTranslatorService.h"
#include "services/languages/LanguagePairKeeper.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

namespace platform {
class WebSocketConnection;
class WebSocketPayloadSource;
class HttpTask;
class HttpDownloadTask;
} // namespace platform

// One job: one file, from its start to its single completion. Main thread.
struct TranslationTask {
    QUuid id;
    QUrl sourceURL;
    QUrl destinationDirectory;
    QString targetLanguageCode;
    DocTranslatorService::ProgressHandler onProgress;
    DocTranslatorService::CompletionHandler onCompletion;
    // The languages the job was started with (absent for a re-download).
    std::optional<LanguageItem> source;
    std::optional<LanguageItem> target;

    QPointer<platform::WebSocketConnection> webSocket;
    std::shared_ptr<platform::HttpTask> dataTask;
    std::shared_ptr<platform::HttpDownloadTask> downloadTask;
    std::optional<QString> downloadPath;
    std::optional<APICacheKey> cacheKey;
    // Held while this job produces its key's result for the jobs that wait.
    InFlightClaim claim;
    // The copy in "DocCache" this job's result came from, if any.
    QString cachedFileName;
    QString temporaryFile; // a finished download not yet in its place
    bool isCancelled = false;
    bool isFinished = false;
    bool socketDone = false;
    int progressCount = 0;
    QByteArray accumulatedData;
    bool uploadFinished = false;

    bool isImage() const;
    QString sourcePath() const { return sourceURL.toLocalFile(); }
};

class DocTranslatorServiceImpl final
    : public DocTranslatorService,
      public std::enable_shared_from_this<DocTranslatorServiceImpl> {
public:
    DocTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                             platform::UserDefaults* defaults,
                             DocTranslatorFactory::Dependencies dependencies);
    ~DocTranslatorServiceImpl() override;

    // LanguagePairState
    LanguageItem sourceLanguage() const override { return m_pair.sourceLanguage(); }
    LanguageItem targetLanguage() const override { return m_pair.targetLanguage(); }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& language, bool byUser) override;
    void setTarget(const LanguageItem& language, bool byUser) override;
    void swap() override { m_pair.swap(); }
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override;
    SubscriptionToken subscribe(Handler handler) override {
        return m_pair.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { m_pair.unsubscribe(token); }

    // DocTranslatorService
    QUuid translate(const QUrl& file, const LanguageItem& source, const LanguageItem& target,
                    const QUrl& destinationFolder, ProgressHandler onProgress,
                    CompletionHandler onCompletion) override;
    void cancel(const QUuid& taskID) override;
    int activeTaskCount() const override { return int(m_activeTasks.size()); }
    DestinationResolver resolveDestination() const override { return m_resolveDestination; }
    void setResolveDestination(DestinationResolver resolver) override {
        m_resolveDestination = std::move(resolver);
    }
    void clearStoredLanguages() override { m_pair.clearStored(); }
    void syncLanguagesWithOfflineMode() override;
    QUuid redownload(const QString& downloadPath, const QUrl& sourceFile,
                     const QString& targetLanguageCode, const QUrl& destinationFolder,
                     CompletionHandler onCompletion) override;

    // The locale's language from the catalogue, else English.
    LanguageItem defaultTargetLanguage() const;
    LanguageItem firstTargetOtherThan(const LanguageItem& source) const;

private:
    using Task = std::shared_ptr<TranslationTask>;

    void checkCache(const Task& task, const std::optional<QString>& hash);
    void lookUpCache(const Task& task);
    void deliverCachedResult(const Task& task, const QByteArray& data);
    void startUpload(const Task& task);
    void sendDocument(const Task& task);
    void openSocket(const Task& task, std::shared_ptr<platform::WebSocketPayloadSource> message);
    static bool endsTheJob(const QString& text);
    void failInvalidReply(const Task& task);
    void handleSocketMessage(const Task& task, const QString& text);
    void uploadImage(const Task& task);
    void handleImageReply(const Task& task);
    void downloadImageResult(const Task& task, const QString& serverPath);
    void downloadDocumentResult(const Task& task, const QString& serverPath);
    void startDownload(const Task& task, const QUrl& url);
    void processDownloadCompletion(const Task& task, int statusCode, const QByteArray& disposition,
                                   const QUrl& url);
    // Picks the file to write `fileName` to (straight in the folder, or by
    // asking), then runs `place` with it; a declined question ends the job.
    void chooseDestination(const Task& task, const QString& fileName,
                           std::function<void(QString path)> place);
    // Moves (or copies) `from` to `to` off the main thread, then ends the job.
    void placeResult(const Task& task, const QString& from, const QString& to, bool copy);
    void completeTask(const Task& task, DocTranslationOutcome outcome);
    void fail(const Task& task, DocTranslationError error);
    void storeInDocCache(const APICacheKey& key, const DocTranslationResult& result,
                         const Task& task, InFlightClaim claim);
    void report(const Task& task, DocTranslationPhase phase);
    void closeSocket(const Task& task, int code);
    void removeTemporaryFile(const Task& task);
    std::shared_ptr<APICacheService> apiCache() const;
    DocTranslatorFactory::Endpoints endpoints() const;
    // Runs `job` on the main thread's loop later, while the service lives.
    void post(std::function<void(DocTranslatorServiceImpl&)> job);

    LanguagePairKeeper m_pair;
    DocTranslatorFactory::Dependencies m_deps;
    QHash<QUuid, Task> m_activeTasks;
    DestinationResolver m_resolveDestination;
    // Paths chosen for results that are still being written.
    QSet<QString> m_reservedPaths;
    // Parent of the jobs' connections, open or closing, which end with the
    // service (a closing one otherwise lives on a few seconds).
    QObject m_sockets;
};
