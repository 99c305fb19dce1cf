#pragma once

#include "services/languages/LanguagePairState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform {
class UserDefaults;
}
class APICacheService;
class AppConfig;
class AppStateReadable;
class LanguageStore;
class OfflineTextTranslatorService;

// Where a running document job stands, as its progress handler hears it.
struct DocTranslationPhase {
    struct translating {
        double progress = 0; // 0 to 1
    };
    struct translatingIndeterminate {};
    struct downloading {};

    std::variant<translating, translatingIndeterminate, downloading> value;
};

// Why a document job ended without a file. The message is the text the
// record keeps and shows.
struct DocTranslationError {
    struct uploadFailed {
        QString message;
    };
    struct translationFailed {
        QString message;
    };
    struct downloadFailed {
        QString message;
        // The server path of the result that could not be fetched, so the
        // download can be tried again.
        std::optional<QString> downloadPath = std::nullopt;
    };
    struct cancelled {};

    std::variant<uploadFailed, translationFailed, downloadFailed, cancelled> value;

    bool isCancelled() const { return std::holds_alternative<cancelled>(value); }
    // The message of the three failures; empty for `cancelled`.
    QString message() const;
};

// A translated file in its place.
struct DocTranslationResult {
    QUrl fileURL;
    std::optional<QString> downloadPath; // absent for a copy out of the cache
    std::optional<QByteArray> bookmark;  // the file's absolute path, UTF-8
};

// The end of a job: its file, its failure, or any other error (an error of
// the cache's wait, passed on unchanged).
struct DocTranslationOutcome {
    std::variant<DocTranslationResult, DocTranslationError, std::exception_ptr> value;

    bool succeeded() const { return std::holds_alternative<DocTranslationResult>(value); }
};

// The document translation service: the document screen's own language pair,
// and one job per file: hashed, answered from the document cache or sent to
// the backend (documents over the socket, images as a multipart upload), its
// result downloaded and saved. Every job ends exactly once; everything runs
// on the main thread.
class DocTranslatorService : public LanguagePairState {
public:
    using ProgressHandler = std::function<void(const DocTranslationPhase&)>;
    using CompletionHandler = std::function<void(const DocTranslationOutcome&)>;
    // Asks where to save `fileName` (starting in `suggestedFolder`); the reply
    // gets the chosen file, or nothing when the user declined.
    using DestinationReply = std::function<void(std::optional<QUrl>)>;
    using DestinationResolver = std::function<void(
        const QString& fileName, const std::optional<QUrl>& suggestedFolder, DestinationReply)>;

    // Starts a job and returns its id at once; no handler runs before it has
    // returned. Progress any number of times, the completion once.
    virtual QUuid translate(const QUrl& file, const LanguageItem& source,
                            const LanguageItem& target, const QUrl& destinationFolder,
                            ProgressHandler onProgress, CompletionHandler onCompletion) = 0;
    // Ends a running job with `cancelled` before returning; an unknown or
    // ended job: nothing.
    virtual void cancel(const QUuid& taskID) = 0;
    virtual int activeTaskCount() const = 0;
    virtual int maxConcurrentTasks() const { return 10; }
    // Seconds after a first failed download during which it may be retried.
    virtual double downloadRetryWindow() const { return 1800.0; }
    virtual QStringList featuredFormats() const;
    virtual QStringList supportedFormats() const;
    virtual DestinationResolver resolveDestination() const = 0;
    virtual void setResolveDestination(DestinationResolver resolver) = 0;
    // Removes both stored languages; the pair in memory stays.
    virtual void clearStoredLanguages() = 0;
    // A document or image extension (without the dot), in any letter case.
    virtual bool isSupported(const QString& extension) const;
    // Brings the pair in line with the languages offline mode allows.
    virtual void syncLanguagesWithOfflineMode() = 0;
    // Downloads a translated file again from its server path.
    virtual QUuid redownload(const QString& downloadPath, const QUrl& sourceFile,
                             const QString& targetLanguageCode, const QUrl& destinationFolder,
                             CompletionHandler onCompletion) = 0;

    // "jpg", "jpeg", "png": sent as images.
    static QStringList imageExtensions();
};

namespace DocTranslatorFactory {

// The backend addresses a job uses; by default from the configuration.
struct Endpoints {
    QString apiBaseURL;
    QString authorizationHeader;
    QString documentSocketURL;
    QString documentStaticURL;
    QString staticFilesURL;
};

// The addresses of `config`.
Endpoints endpointsFrom(const AppConfig& config);

// What the service works with; an empty member means there is none.
struct Dependencies {
    // The catalogue (the languages offered and the default pair).
    std::shared_ptr<LanguageStore> languageStore;
    // The settings (offline mode, where results are saved); none: online,
    // and a save panel for every result.
    std::shared_ptr<AppStateReadable> state;
    // Null answers: no cache; every job uploads.
    std::function<std::shared_ptr<APICacheService>()> apiCache;
    // None: every address is empty and a job fails.
    std::function<Endpoints()> endpoints;
    // The copies of cached translations ("<Application Support>/Quorindel
    // Mac/DocCache" by default); nothing: nothing is cached.
    std::function<std::optional<QString>()> docCacheFolder;
    // The offline language service; null answers: none.
    std::function<std::shared_ptr<OfflineTextTranslatorService>()> offline;
    // How long a document's socket may go without sending anything or
    // hearing from the server before the job fails.
    int requestTimeoutMs = 60000;
};

// Restores the stored pair ("auto" as source becomes English; a target
// equal to the source becomes the locale's language). `defaults` null: the
// process's standard user defaults.
std::shared_ptr<DocTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                           platform::UserDefaults* defaults = nullptr,
                                           Dependencies dependencies = {});
} // namespace DocTranslatorFactory
