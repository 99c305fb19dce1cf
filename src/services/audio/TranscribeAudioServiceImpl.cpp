/*
 * Runs audio transcription jobs in one of two ways: on the device through the injected
 * LocalAudioTranscriber, or by uploading the file to the backend's speech-to-text endpoint. It
 * also keeps the user's engine, language and output-format choices in user defaults. An online job
 * is hashed off the main thread and looked up in the API cache under a key of hash, language and
 * format. From there it is answered from the cache, waits for an identical job already in flight,
 * or is started or queued behind kMaxConcurrentUploads running uploads. m_tasks holds started
 * jobs, m_pendingOnlineUploads queued ones and m_preparing those still hashing or looking up, and
 * cancel searches them in that order; finish removes a job, stores or fails its cache key, reports
 * the result and starts the next queued upload.
 */
#include "services/audio/TranscribeAudioServiceImpl.h"

#include "services/connectivity/TransportErrorText.h"
#include "core/AppConfig.h"
#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "platform/LocaleNames.h"
#include "platform/MultipartBody.h"
#include "platform/SerialQueue.h"
#include "services/apicache/APICacheLookup.h"
#include "platform/SpeechRecognition.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "services/languages/LanguageStore.h"

#include <QCollator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Bytes as text; anything that is not UTF-8 gives the empty text.
QString decodeTranscript(const QByteArray& bytes) {
    // The decoder records invalid byte sequences instead of stopping, so hasError is checked after
    // the whole buffer is decoded; a cached transcript with bad bytes reaches the caller as an
    // empty string.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

// ---- Factory and construction ----

namespace TranscribeAudioFactory {

// Returned as a shared_ptr because the service hands weak_from_this to its callbacks, which only
// works for an object owned by a shared_ptr.
std::shared_ptr<TranscribeAudioService> make(Dependencies dependencies) {
    return std::make_shared<TranscribeAudioServiceImpl>(std::move(dependencies));
}

} // namespace TranscribeAudioFactory

TranscribeAudioServiceImpl::TranscribeAudioServiceImpl(
    TranscribeAudioFactory::Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    // A missing speech object is created first, so that a default local transcriber is built on
    // that same object and both engines' language list and transcription use it.
    if (!m_deps.speech)
        m_deps.speech = platform::makeSpeechRecognition();
    if (!m_deps.localTranscriber)
        m_deps.localTranscriber = std::make_shared<LocalAudioTranscriber>(m_deps.speech);

    // Runs on every construction, before any job can start.
    LocalAudioTranscriber::removeStaleFolders();

    // The stored settings; anything unreadable takes its default.
    const auto& store = defaults();
    // The kind is checked first because stringValue is dereferenced. A missing or non-string
    // value, or a string no engine writes, leaves engine empty, and the first entry of
    // allTranscribeEngines (online) is used.
    const auto engine = store.kind(QLatin1String(Key::engine)) == platform::UserDefaults::Kind::String
                            ? transcribeEngineFromRaw(*store.stringValue(QLatin1String(Key::engine)))
                            : std::nullopt;
    m_selectedEngine = engine.value_or(allTranscribeEngines().first());
    // Each engine has its own stored language; one that is absent or whose JSON lacks a string
    // code or name falls back to en_US.
    m_selectedLanguageOnline =
        loadStoredLanguage(Key::languageOnline, TranscriptionLanguage::defaultLanguage());
    m_selectedLanguageLocal =
        loadStoredLanguage(Key::languageLocal, TranscriptionLanguage::defaultLanguage());
    const auto format =
        store.kind(QLatin1String(Key::outputFormat)) == platform::UserDefaults::Kind::String
            ? outputFormatFromRaw(*store.stringValue(QLatin1String(Key::outputFormat)))
            : std::nullopt;
    // An unknown or missing format gives srt, the same value the member starts with.
    m_selectedOutputFormat = format.value_or(TranscriptionOutputFormat::srt);
}

TranscribeAudioServiceImpl::~TranscribeAudioServiceImpl() {
    // Each started task is flagged cancelled so its callbacks return early, and its local job or
    // upload is stopped; queued and preparing jobs are simply dropped with the members, and the
    // destructor itself calls no completion handler.
    for (const auto& task : std::as_const(m_tasks)) {
        task->isCancelled = true;
        if (task->local)
            m_deps.localTranscriber->cancel(task->local);
        if (task->online)
            if (const auto upload = task->online->dataTask.lock())
                upload->cancel();
    }
}

platform::UserDefaults& TranscribeAudioServiceImpl::defaults() const {
    // Injected defaults take precedence; otherwise the platform's standard store is used.
    return m_deps.defaults ? *m_deps.defaults : platform::UserDefaults::standard();
}

std::shared_ptr<APICacheService> TranscribeAudioServiceImpl::cache() const {
    // The getter is called on each use, so every job sees the cache as it is at that moment; an
    // empty getter or a null answer means no caching.
    return m_deps.apiCache ? m_deps.apiCache() : nullptr;
}

// ---- Settings ----

TranscriptionLanguage
TranscribeAudioServiceImpl::loadStoredLanguage(const char* key,
                                               const TranscriptionLanguage& fallback) const {
    // Languages are stored as the JSON data setLanguage writes; missing or unreadable data gives
    // the fallback.
    const auto data = defaults().dataValue(QLatin1String(key));
    if (!data)
        return fallback;
    return TranscriptionLanguage::fromJson(*data).value_or(fallback);
}

QList<TranscriptionLanguage> TranscribeAudioServiceImpl::availableLanguages(
    TranscribeEngine engine) const {
    QList<TranscriptionLanguage> list;
    // Local languages come from the speech engine's locales, named in the user's current locale.
    if (engine == TranscribeEngine::local) {
        const QString userLocale = QLocale().name();
        for (const auto& id : m_deps.speech->supportedLocales()) {
            const QString name = platform::localeDisplayName(id, userLocale);
            // A locale the platform cannot name shows its identifier instead.
            list.append({id, name.isEmpty() ? id : name});
        }
        // Sorted by display name, ignoring case, with a collator for the current locale, so the
        // order follows the user's alphabet rather than the identifiers.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
            return collator.compare(a.name, b.name) < 0;
        });
        return list;
    }
    // Online languages come from the catalogue; with no catalogue the list is empty.
    const auto store = m_deps.languageStore ? m_deps.languageStore() : nullptr;
    if (!store)
        return list;
    for (const auto& item : store->languagesSupporting(QLatin1String(speechRecognitionModeName)))
        list.append({item.fullCode().value_or(item.code()), item.name()});
    return list;
}

QList<TranscriptionOutputFormat> TranscribeAudioServiceImpl::outputFormats(
    TranscribeEngine engine) const {
    // The on-device engine only produces plain text; online offers every format.
    if (engine == TranscribeEngine::local)
        return {TranscriptionOutputFormat::text};
    return allOutputFormats();
}

TranscriptionLanguage TranscribeAudioServiceImpl::selectedLanguage() const {
    // Each engine keeps its own language, so switching engines brings back the one last chosen for
    // it.
    return m_selectedEngine == TranscribeEngine::local ? m_selectedLanguageLocal
                                                       : m_selectedLanguageOnline;
}

void TranscribeAudioServiceImpl::setEngine(TranscribeEngine engine) {
    m_selectedEngine = engine;
    // Persisted at once as its raw string, which the constructor reads back.
    defaults().setString(QLatin1String(Key::engine), rawValue(engine));
}

void TranscribeAudioServiceImpl::setLanguage(const TranscriptionLanguage& language) {
    // The language is stored for whichever engine is selected now, so setEngine must come before
    // setLanguage when both change.
    const bool local = m_selectedEngine == TranscribeEngine::local;
    (local ? m_selectedLanguageLocal : m_selectedLanguageOnline) = language;
    defaults().setData(QLatin1String(local ? Key::languageLocal : Key::languageOnline),
                       language.toJson());
}

void TranscribeAudioServiceImpl::setOutputFormat(TranscriptionOutputFormat format) {
    m_selectedOutputFormat = format;
    defaults().setString(QLatin1String(Key::outputFormat), rawValue(format));
}

QStringList TranscribeAudioServiceImpl::onlineSupportedFormats() const {
    return {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a")};
}

QStringList TranscribeAudioServiceImpl::localSupportedFormats() const {
    return {QStringLiteral("mp3"),  QStringLiteral("wav"), QStringLiteral("m4a"),
            QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("ogg"),
            QStringLiteral("aiff"), QStringLiteral("caf")};
}

// Only the stored values go; the selections in memory keep their values until a new service reads
// the defaults again.
void TranscribeAudioServiceImpl::clearStoredSettings() {
    auto& store = defaults();
    store.remove(QLatin1String(Key::engine));
    store.remove(QLatin1String(Key::languageOnline));
    store.remove(QLatin1String(Key::languageLocal));
    store.remove(QLatin1String(Key::outputFormat));
}

bool TranscribeAudioServiceImpl::isSupported(const QString& fileExtension) const {
    // Case-insensitive test against the local list, e.g. "WAV" passes and "wma" fails; the online
    // path uses this same check.
    return localSupportedFormats().contains(fileExtension.toLower());
}

// ---- Jobs ----

QUuid TranscribeAudioServiceImpl::transcribe(const QUrl& file, const QString& langCode,
                                             TranscriptionOutputFormat format,
                                             TranscribeEngine engine, ProgressHandler onProgress,
                                             CompletionHandler onCompletion) {
    // The id exists before either path starts and is what the caller later passes to cancel; both
    // paths register the job under it.
    const QUuid id = QUuid::createUuid();
    if (engine == TranscribeEngine::local)
        startLocalTranscription(id, file, langCode, std::move(onProgress), std::move(onCompletion));
    else
        startOnlineTranscription(id, file, langCode, format, std::move(onProgress),
                                 std::move(onCompletion));
    return id;
}

void TranscribeAudioServiceImpl::startLocalTranscription(const QUuid& id, const QUrl& file,
                                                         const QString& langCode,
                                                         ProgressHandler onProgress,
                                                         CompletionHandler onCompletion) {
    std::weak_ptr<TranscribeAudioServiceImpl> weak = weak_from_this();
    // The wrapper drops the task from m_tasks only while the service still exists, then unpacks
    // the transcriber's outcome into the caller's result or error.
    auto wrapper = [weak, id, onCompletion](const LocalAudioTranscriber::Outcome& outcome) {
        if (auto self = weak.lock())
            self->m_tasks.remove(id);
        if (!onCompletion)
            return;
        if (const auto* result = std::get_if<AudioTranscribeResult>(&outcome))
            onCompletion(*result);
        else
            onCompletion(std::get<AudioTranscribeError>(outcome));
    };
    auto task = std::make_shared<TranscriptionTask>();
    task->id = id;
    task->sourceURL = file;
    // The handlers are copied into the task before onProgress is moved into the transcriber below.
    task->onProgress = onProgress;
    task->onCompletion = onCompletion;
    task->local =
        m_deps.localTranscriber->transcribe(file, langCode, std::move(onProgress), wrapper);
    m_tasks.insert(id, task);
}

void TranscribeAudioServiceImpl::startOnlineTranscription(const QUuid& id, const QUrl& file,
                                                          const QString& langCode,
                                                          TranscriptionOutputFormat format,
                                                          ProgressHandler onProgress,
                                                          CompletionHandler onCompletion) {
    // A file name with no dot fails with an empty extension. Otherwise the lower-cased suffix must
    // pass isSupported: "Talk.M4A" gives "m4a" and is accepted, while "notes.txt" fails naming
    // "txt".
    const QString extension = QFileInfo(file.path()).suffix().toLower();
    const bool hasSuffix = QFileInfo(file.path()).fileName().contains(QLatin1Char('.'));
    if (!hasSuffix || !isSupported(extension)) {
        // The error goes through runOnMain rather than being called here, and the job is never
        // registered, so cancel finds nothing under this id.
        platform::runOnMain([onCompletion, extension = hasSuffix ? extension : QString()] {
            if (onCompletion)
                onCompletion(AudioTranscribeError::unsupportedFormat(extension));
        });
        return;
    }
    Pending job{id, file, langCode, format, std::nullopt, {}, std::move(onProgress),
                std::move(onCompletion)};
    // Marked as preparing before hashing so that a cancel during hashing or the cache lookup is
    // remembered in m_cancelledBeforeRunning.
    m_preparing.insert(id);
    std::weak_ptr<TranscribeAudioServiceImpl> weak = weak_from_this();
    // Reading a large file takes a while: never on the main thread.
    const QString path = job.sourceURL.toLocalFile();
    platform::runOffMain(
        [weak, path]() -> std::optional<QString> {
            // A service already destroyed skips the hash.
            if (weak.expired())
                return std::nullopt;
            return APICacheFileHasher::sha256Hex(path);
        },
        [weak, job = std::move(job)](std::optional<QString> hash) mutable {
            // The result is used only if the service still exists; a failed hash arrives as
            // nullopt and the job then uploads without the cache.
            if (auto self = weak.lock())
                self->consultCache(std::move(job), hash);
        });
}

bool TranscribeAudioServiceImpl::takeCancelledBeforeRunning(const QUuid& id) {
    // Only ids that cancel recorded give true, and the id also leaves m_preparing so neither set
    // keeps it.
    if (!m_cancelledBeforeRunning.remove(id))
        return false;
    m_preparing.remove(id);
    return true;
}

void TranscribeAudioServiceImpl::consultCache(Pending job, const std::optional<QString>& hash) {
    // Checked first so a job cancelled while hashing ends here with no callback.
    if (takeCancelledBeforeRunning(job.taskID))
        return;
    const auto apiCache = cache();
    // Without a hash or a cache the job has no key and goes straight to the upload queue, so its
    // later end touches no cache entry.
    if (!hash || !apiCache) {
        m_preparing.remove(job.taskID);
        enqueueOrStartUpload(std::move(job));
        return;
    }
    // The key is content hash plus language and format: the same file asked for as srt and vtt
    // gives two keys and two uploads, while a renamed copy of the file matches the same entry.
    job.cacheKey = APICacheKey{APICacheKey::audioTranscribe{*hash, job.langCode,
                                                            rawValue(job.outputFormat)}};
    // Moved to the heap because the three callbacks below share the one job.
    lookUpCache(std::make_shared<Pending>(std::move(job)));
}

// Answers from the cache, wins the key's registration, or waits for the job
// that holds it; a waiter whose holder gave up tries again itself.
void TranscribeAudioServiceImpl::lookUpCache(std::shared_ptr<Pending> job) {
    std::weak_ptr<TranscribeAudioServiceImpl> weak = weak_from_this();
    // hasEnded lets the lookup stop for a destroyed service or a cancelled job, consuming the
    // job's cancel mark.
    lookUpOrClaim(
        cache(), *job->cacheKey,
        {.hasEnded =
             [weak, job] {
                 const auto self = weak.lock();
                 return !self || self->takeCancelledBeforeRunning(job->taskID);
             },
         .onCached =
             [weak, job](const QByteArray& data) {
                 // A cache hit completes the job without entering m_tasks or using an upload slot;
                 // the handler is called even when the service is gone.
                 if (const auto self = weak.lock())
                     self->m_preparing.remove(job->taskID);
                 if (job->onCompletion)
                     job->onCompletion(AudioTranscribeResult{job->sourceURL, decodeTranscript(data)});
             },
         .onClaimed =
             [weak, job](InFlightClaim claim) {
                 // The claim stays with the job so that finish or cancel can later store or fail
                 // the key for the jobs waiting on it.
                 job->claim = std::move(claim);
                 if (const auto self = weak.lock()) {
                     self->m_preparing.remove(job->taskID);
                     self->enqueueOrStartUpload(std::move(*job));
                 }
             }});
}

int TranscribeAudioServiceImpl::runningOnlineTaskCount() const {
    // Only online tasks count; local transcriptions never occupy an upload slot.
    int count = 0;
    for (const auto& task : m_tasks)
        if (task->isOnline())
            ++count;
    return count;
}

void TranscribeAudioServiceImpl::enqueueOrStartUpload(Pending job) {
    // With 3 uploads running, a fourth job is appended to the queue and told it is queued; it
    // starts when finish, cancel or failBeforeStart frees a slot.
    if (runningOnlineTaskCount() < kMaxConcurrentUploads) {
        startOnlineUpload(std::move(job));
        return;
    }
    auto onProgress = job.onProgress;
    m_pendingOnlineUploads.append(std::move(job));
    if (onProgress)
        onProgress(AudioTranscribePhase::queued{});
}

void TranscribeAudioServiceImpl::startNextPendingUpload() {
    // Starts at most one job per call, oldest first.
    if (runningOnlineTaskCount() >= kMaxConcurrentUploads || m_pendingOnlineUploads.isEmpty())
        return;
    startOnlineUpload(m_pendingOnlineUploads.takeFirst());
}

void TranscribeAudioServiceImpl::releaseKey(const std::optional<APICacheKey>& key,
                                            InFlightClaim claim) {
    // A job without a key (no hash or no cache) has nothing to release.
    if (!key)
        return;
    const auto apiCache = cache();
    if (!apiCache)
        return;
    // The claim moves into the posted closure along with the key; failInFlight lets jobs waiting
    // on the key try again themselves.
    platform::runOnMain([apiCache, key = *key, claim = std::move(claim)] {
        apiCache->failInFlight(key);
    });
}

void TranscribeAudioServiceImpl::cancel(const QUuid& taskID) {
    // Queued jobs are searched first: a match is dropped and its key released, and no handler is
    // called.
    for (qsizetype i = 0; i < m_pendingOnlineUploads.size(); ++i) {
        if (m_pendingOnlineUploads[i].taskID != taskID)
            continue;
        Pending job = m_pendingOnlineUploads.takeAt(i);
        releaseKey(job.cacheKey, std::move(job.claim));
        return;
    }
    // Then started jobs; take removes the task so its slot is free for startNextPendingUpload
    // below.
    const auto task = m_tasks.take(taskID);
    if (!task) {
        // Still being hashed or looked up: it stops at its next step.
        if (m_preparing.contains(taskID))
            m_cancelledBeforeRunning.insert(taskID);
        return;
    }
    // The flag makes the upload's later callbacks return early, so a cancelled online job reports
    // no completion.
    task->isCancelled = true;
    if (task->local) {
        m_deps.localTranscriber->cancel(task->local);
    } else if (task->online) {
        if (const auto upload = task->online->dataTask.lock())
            upload->cancel();
        // std::exchange leaves the task with an empty claim once it has been handed to releaseKey.
        releaseKey(task->cacheKey, std::exchange(task->claim, {}));
    }
    // Also runs after a local cancel; it does nothing unless a slot is free and the queue holds a
    // job.
    startNextPendingUpload();
}

// ---- The upload ----

QString TranscribeAudioServiceImpl::mimeType(const QString& extension) {
    static const QHash<QString, QString> types{
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("aiff"), QStringLiteral("audio/aiff")},
        {QStringLiteral("caf"), QStringLiteral("audio/x-caf")},
    };
    // Extensions not in the table are sent as application/octet-stream.
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

// Known codes give a localized text with the code appended, e.g. 503 gives the service-unavailable
// text plus " (HTTP 503)"; any other, such as 500, gives only "HTTP 500".
QString TranscribeAudioServiceImpl::httpErrorMessage(int status) {
    std::optional<LocalizedStringResource> resource;
    switch (status) {
    case 408:
        resource = Localizable::transcribeErrorRequestTimeout();
        break;
    case 413:
        resource = Localizable::transcribeErrorPayloadTooLarge();
        break;
    case 429:
        resource = Localizable::transcribeErrorTooManyRequests();
        break;
    case 502:
    case 503:
        resource = Localizable::transcribeErrorServiceUnavailable();
        break;
    case 504:
        resource = Localizable::transcribeErrorGatewayTimeout();
        break;
    case 524:
        resource = Localizable::transcribeErrorOriginTimeout();
        break;
    default:
        return QStringLiteral("HTTP %1").arg(status);
    }
    return localized(*resource) + QStringLiteral(" (HTTP %1)").arg(status);
}

bool TranscribeAudioServiceImpl::isValidLanguageCode(const QString& code) {
    // The whole code must consist of one or more of these characters, since it is sent as a form
    // field: "en_US" and "zh-Hans" pass, "" and "en US" fail.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return form.match(code).hasMatch();
}

// Used before the task enters m_tasks: the handler gets an upload error, the key is released for
// jobs waiting on it and the next queued job is started.
void TranscribeAudioServiceImpl::failBeforeStart(Pending& job, const QString& message) {
    if (job.onCompletion)
        job.onCompletion(AudioTranscribeError::uploadFailed(message));
    releaseKey(job.cacheKey, std::move(job.claim));
    startNextPendingUpload();
}

void TranscribeAudioServiceImpl::startOnlineUpload(Pending job) {
    const QString extension = QFileInfo(job.sourceURL.path()).suffix().toLower();
    // A missing config, or a URL that platform::requestURL rejects, both end the job as an invalid
    // API URL.
    const auto config = m_deps.config ? m_deps.config() : nullptr;
    const auto endpoint = config ? platform::requestURL(config->speechToTextURL()) : std::nullopt;
    if (!endpoint) {
        failBeforeStart(job, QStringLiteral("Invalid API URL"));
        return;
    }
    if (!isValidLanguageCode(job.langCode)) {
        failBeforeStart(job, QStringLiteral("Invalid language code"));
        return;
    }
    // The body is read from the user's file as it is sent: nothing is
    // staged, neither in memory nor on disk. The file is opened now, so the
    // upload reads what was there when the job started.
    auto body = std::make_shared<platform::MultipartBody>(platform::MultipartBody::newBoundary());
    body->addField("lang", job.langCode.toUtf8());
    body->addField("platform", platform::kBackendPlatform);
    body->addField("output_format", rawValue(job.outputFormat).toUtf8());
    // A false from addFile ends the job before any request exists.
    if (!body->addFile("file", QFileInfo(job.sourceURL.path()).fileName(),
                       mimeType(extension).toUtf8(), job.sourceURL.toLocalFile())) {
        failBeforeStart(job, QStringLiteral("Cannot read file"));
        return;
    }

    platform::HttpRequest request;
    request.url = *endpoint;
    request.method = "POST";
    request.headers = {
        {"Authorization", config->authorizationHeader().toUtf8()},
        {"Content-Type", body->contentType()},
    };
    request.bodyDevice = std::move(body);
    request.timeoutMs = 0;
    request.inactivityTimeoutMs = kInactivityTimeoutMs;

    // The task takes over the job's handlers, key and claim, and entering m_tasks makes it count
    // as a running upload.
    auto task = std::make_shared<TranscriptionTask>();
    task->id = job.taskID;
    task->sourceURL = job.sourceURL;
    task->online = std::make_shared<OnlineParts>();
    task->onProgress = std::move(job.onProgress);
    task->onCompletion = std::move(job.onCompletion);
    task->cacheKey = job.cacheKey;
    task->claim = std::move(job.claim);
    m_tasks.insert(task->id, task);

    // The first progress report comes after registration, so a handler that calls cancel finds the
    // task, flags it and releases its key; the check below then keeps the upload from starting.
    if (task->onProgress)
        task->onProgress(AudioTranscribePhase::uploading{0.0});
    if (task->isCancelled)
        return;

    // The upload holds the job until it ends; the job knows its upload only
    // weakly, so that neither keeps the other (and the open file) alive.
    auto& client = m_deps.client ? *m_deps.client : platform::HttpClient::shared();
    std::weak_ptr<TranscribeAudioServiceImpl> weak = weak_from_this();
    auto httpTask = client.dataTask(
        std::move(request),
        [weak, task](std::optional<QByteArray> data, std::optional<platform::HttpResponse> response,
                     std::optional<platform::HttpError> error) {
            auto self = weak.lock();
            if (!self)
                return;
            std::optional<QString> transportError;
            if (error)
                transportError = transportErrorText(*error);
            // A missing response becomes status 0, which onTransferEnded does not treat as an HTTP
            // failure.
            self->onTransferEnded(task, data, response ? response->statusCode : 0, transportError);
        });
    task->online->dataTask = httpTask;
    // Progress holds both the service and the task weakly, so signals arriving after either is
    // gone are dropped.
    QObject::connect(httpTask.get(), &platform::HttpTask::uploadProgress, httpTask.get(),
                     [weak, weakTask = std::weak_ptr<TranscriptionTask>(task)](qint64 sent,
                                                                               qint64 total) {
                         const auto self = weak.lock();
                         const auto task = weakTask.lock();
                         if (self && task)
                             self->onSentBody(task, sent, total);
                     });
    // Started last, once the task knows its upload and progress is connected.
    httpTask->resume();
}

void TranscribeAudioServiceImpl::onSentBody(const Task& task, qint64 sent, qint64 total) {
    // Reports for a cancelled or local task are ignored.
    if (task->isCancelled || !task->online)
        return;
    auto& parts = *task->online;
    // uploadFinished makes the switch to transcribing happen once: 5 of 20 MB sent gives uploading
    // 0.25, 20 of 20 gives the indeterminate phase, and later reports are ignored.
    if (sent >= total && !parts.uploadFinished) {
        parts.uploadFinished = true;
        if (task->onProgress)
            task->onProgress(AudioTranscribePhase::transcribingIndeterminate{});
    } else if (!parts.uploadFinished) {
        if (task->onProgress)
            task->onProgress(AudioTranscribePhase::uploading{double(sent) / double(total)});
    }
}

void TranscribeAudioServiceImpl::onTransferEnded(const Task& task,
                                                 const std::optional<QByteArray>& data, int status,
                                                 const std::optional<QString>& transportError) {
    // A late callback for a task that was cancelled or already finished changes nothing.
    if (task->isCancelled || !m_tasks.contains(task->id))
        return;
    // Transport failures count as upload failures, HTTP statuses outside 200-299 as transcription
    // failures.
    if (transportError) {
        finish(task, AudioTranscribeError::uploadFailed(*transportError));
        return;
    }
    // Status 0 means there was no response object and falls through to reading the body.
    if (status != 0 && (status < 200 || status > 299)) {
        finish(task, AudioTranscribeError::transcribeFailed(httpErrorMessage(status)));
        return;
    }
    task->online->accumulatedData = data.value_or(QByteArray());
    handleReply(task);
}

void TranscribeAudioServiceImpl::handleReply(const Task& task) {
    if (!task->online)
        return;
    const QByteArray& bytes = task->online->accumulatedData;
    // An empty body fails at once, before any decoding.
    if (bytes.isEmpty()) {
        finish(task, AudioTranscribeError::transcribeFailed(QStringLiteral("No data in response")));
        return;
    }
    // The text form serves only as the fallback message at the end; bytes that are not UTF-8
    // appear there as "<binary>".
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString replyText = decoder(bytes);
    if (decoder.hasError())
        replyText = QStringLiteral("<binary>");
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    // The reply must be a JSON object; parse errors and arrays both become an invalid-response
    // failure.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        finish(task,
               AudioTranscribeError::transcribeFailed(QStringLiteral("Invalid server response")));
        return;
    }
    const auto object = document.object();
    const auto err = object.value(QStringLiteral("err"));
    // A string "err" wins even when "result" is present.
    if (err.isString()) {
        finish(task, AudioTranscribeError::transcribeFailed(err.toString()));
        return;
    }
    const auto result = object.value(QStringLiteral("result"));
    // Only a non-empty string "result" is a transcript; {"result":""} or a numeric result falls
    // through, and the whole reply text becomes the error message.
    if (result.isString() && !result.toString().isEmpty()) {
        finish(task, AudioTranscribeResult{task->sourceURL, result.toString()});
        return;
    }
    finish(task, AudioTranscribeError::transcribeFailed(replyText));
}

void TranscribeAudioServiceImpl::finish(const Task& task, const Result& result) {
    const bool online = task->isOnline();
    // Removed first so the task no longer counts against the upload limit when the next job is
    // started at the end.
    m_tasks.remove(task->id);
    // Only online jobs that got a key touch the cache: a success stores the transcript as UTF-8 so
    // waiting identical jobs are answered from it, and anything else fails the key so they retry.
    if (task->cacheKey) {
        const auto apiCache = cache();
        const auto* success = std::get_if<AudioTranscribeResult>(&result);
        if (apiCache) {
            // The claim travels with the posted closure, leaving the task with none.
            platform::runOnMain([apiCache, key = *task->cacheKey,
                                 bytes = success ? std::optional(success->transcript.toUtf8())
                                                 : std::nullopt,
                                 claim = std::exchange(task->claim, {})] {
                if (bytes)
                    apiCache->store(key, *bytes);
                else
                    apiCache->failInFlight(key);
            });
        }
    }
    // The caller hears of the result after the task is gone, so activeTaskCount inside the handler
    // no longer includes it.
    if (task->onCompletion)
        task->onCompletion(result);
    if (online)
        startNextPendingUpload();
}
