/*
 * Runs each document job from start to end. translate registers a task in m_activeTasks, hashes
 * the source off the main thread, then asks the API cache under a key of hash and both wire codes,
 * and either copies a cached file out or uploads: documents as one socket message whose replies
 * bring progress and a server path, images as a scaled JPEG in a multipart POST. The result is
 * downloaded to a temporary file, a place is chosen from the settings or by the resolver, and the
 * file is moved there off the main thread. completeTask is the single end: it marks the task
 * finished, drops its socket, temporary file and cache claim, stores a success in the document
 * cache, then calls the completion handler. Every callback holds a weak pointer to the service and
 * checks the task's flags, so a destroyed service or a cancelled job drops late work.
 */
#include "services/doc/DocTranslatorServiceImpl.h"

#include "services/connectivity/TransportErrorText.h"
#include "resources/Localizable.h"
#include "core/AppConfig.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "platform/HttpDownload.h"
#include "platform/JsonWriter.h"
#include "platform/Leftovers.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/WebSocketConnection.h"
#include "services/apicache/APICacheLookup.h"
#include "services/doc/DocTransfer.h"
#include "services/doc/DocumentMessage.h"
#include "services/languages/KeptPairService.h"
#include "services/languages/LanguageStore.h"
#include "services/languages/OfflinePair.h"
#include "services/offline/OfflineTextTranslatorService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

// MARK: - Small pieces

QString DocTranslationError::message() const {
    // The requires-expression is tested per alternative at compile time, so the three failures
    // give their own text and `cancelled`, which has no such member, gives an empty string.
    return std::visit(
        [](const auto& e) -> QString {
            if constexpr (requires { e.message; })
                return e.message;
            else
                return {};
        },
        value);
}

// All three featured formats also appear in supportedFormats, so a featured one always passes
// isSupported.
QStringList DocTranslatorService::featuredFormats() const {
    return {"pdf", "docx", "pptx"};
}

QStringList DocTranslatorService::supportedFormats() const {
    return {"pdf", "docx", "doc", "rtf", "txt", "html", "odt", "pptx", "xlsx", "xls", "csv", "xml"};
}

QStringList DocTranslatorService::imageExtensions() {
    return {"jpg", "jpeg", "png"};
}

// Lowered once and tested against both lists; "PDF" becomes "pdf" and passes, while an empty
// extension is refused before either list is built.
bool DocTranslatorService::isSupported(const QString& extension) const {
    const QString lower = extension.toLower();
    return !lower.isEmpty() && (supportedFormats().contains(lower) || imageExtensions().contains(lower));
}

// Decided by the suffix of the source path alone, lowered, so "Scan.JPG" takes the image upload
// and a file with no suffix goes over the socket as a document.
bool TranslationTask::isImage() const {
    return DocTranslatorService::imageExtensions().contains(
        QFileInfo(sourceURL.path()).suffix().toLower());
}

namespace {

// These build a failure with only its message; a download failure leaves its path empty here so
// that fail can fill it from the task.
DocTranslationError uploadFailed(const QString& message) {
    return {DocTranslationError::uploadFailed{message}};
}
DocTranslationError translationFailed(const QString& message) {
    return {DocTranslationError::translationFailed{message}};
}
DocTranslationError downloadFailed(const QString& message) {
    return {DocTranslationError::downloadFailed{message}};
}

// Empty when there is no application support folder; the constructor turns that empty string into
// "no folder", which switches the document cache off.
QString docCacheFolderDefault() {
    if (const auto folder = platform::AppPaths::appSupportFolder())
        return *folder + QStringLiteral("/DocCache");
    return {};
}

// Texts from the server are kept with the job's record and shown in its
// row: long ones are cut, as the audio screen cuts its messages.
constexpr int kMaxServerTextLength = 300;
// Bounds of a downloaded result: this many times its source, at least the floor.
constexpr qint64 kResultSourceFactor = 8;
// Example: a 10 MB source allows 80 MB, below the floor, so the limit is 256 MiB; a 100 MB source
// allows 800 MB.
constexpr qint64 kResultFloorBytes = 256 * 1024 * 1024;

// Example: a 500-character text keeps its first 299 characters plus an ellipsis, 300 in all; when
// the 299th is a high surrogate it is dropped too and 299 remain.
QString boundedServerText(const QString& text) {
    if (text.size() <= kMaxServerTextLength)
        return text;
    QString cut = text.left(kMaxServerTextLength - 1);
    // Never leave half of a surrogate pair at the end.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QChar(0x2026);
}

} // namespace

// MARK: - Construction and the language pair

DocTranslatorServiceImpl::DocTranslatorServiceImpl(const LanguageItem& source,
                                                   const LanguageItem& target,
                                                   platform::UserDefaults* defaults,
                                                   DocTranslatorFactory::Dependencies dependencies)
    : m_pair(LanguagePairKeys::docTranslator(), source, target, defaults),
      m_deps(std::move(dependencies)) {
    // Empty dependencies are replaced by ones that answer "nothing", so later code can call them
    // without testing: no cache, empty addresses that fail the URL checks, and the default cache
    // folder when one exists.
    if (!m_deps.apiCache)
        m_deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
    if (!m_deps.endpoints)
        m_deps.endpoints = [] { return DocTranslatorFactory::Endpoints{}; };
    if (!m_deps.docCacheFolder)
        m_deps.docCacheFolder = []() -> std::optional<QString> {
            const QString folder = docCacheFolderDefault();
            return folder.isEmpty() ? std::nullopt : std::optional(folder);
        };

    // The document screen never detects its source, and a pair of one
    // language translates nothing.
    LanguageItem start = m_pair.sourceLanguage();
    LanguageItem end = m_pair.targetLanguage();
    // The stored source may be "auto" from another screen; English takes its place.
    if (start.code() == QLatin1String("auto"))
        start = LanguageItem::en();
    // Example: a stored en → en pair on an English locale: the locale's language is en again, so
    // the second test below picks another language.
    if (start.code() == end.code())
        end = defaultTargetLanguage();
    if (start.code() == end.code())
        end = firstTargetOtherThan(start);
    // The corrected pair is set in memory only; it is not saved here.
    m_pair.assign(start, end);
}

// Where the locale's own language is the source too (an English desktop), the
// first start takes the user's next preferred language, else Spanish, so that
// the pair translates something.
LanguageItem DocTranslatorServiceImpl::firstTargetOtherThan(const LanguageItem& source) const {
    // find refuses the source's own code and any code absent from the catalogue, so every answer
    // differs from the source.
    const QList<LanguageItem> catalogue = TranslatorLanguages::catalogue(m_deps.languageStore.get());
    const auto find = [&](const QString& code) -> std::optional<LanguageItem> {
        if (code == source.code())
            return std::nullopt;
        for (const LanguageItem& item : catalogue)
            if (item.code() == code)
                return item;
        return std::nullopt;
    };
    // Preferred languages such as "de-DE" or "pt_BR" are cut to "de" and "pt" before the lookup;
    // the first that the catalogue has wins.
    for (const QString& name : QLocale().uiLanguages())
        if (const auto item = find(name.section(u'-', 0, 0).section(u'_', 0, 0)))
            return *item;
    if (const auto spanish = find(QStringLiteral("es")))
        return *spanish;
    // Without Spanish, the first catalogue entry other than the source; English only when the
    // catalogue holds nothing else.
    for (const LanguageItem& item : catalogue)
        if (item.code() != source.code())
            return item;
    return LanguageItem::en();
}

// Flags every running task so that callbacks still holding it skip their work, and aborts each
// socket; no completion handler is called here.
DocTranslatorServiceImpl::~DocTranslatorServiceImpl() {
    for (const Task& task : std::as_const(m_activeTasks)) {
        task->isCancelled = true;
        if (task->webSocket)
            task->webSocket->abort();
    }
    // m_sockets then takes every connection with it, the closing ones too.
}

// Example: locale "fr_CA" gives "fr"; the "C" locale or an empty name gives "en"; a code the
// catalogue lacks also ends as English.
LanguageItem DocTranslatorServiceImpl::defaultTargetLanguage() const {
    QString code = QLocale().name().section(u'_', 0, 0);
    if (code.isEmpty() || code == QLatin1String("C"))
        code = QStringLiteral("en");
    for (const LanguageItem& item : TranslatorLanguages::catalogue(m_deps.languageStore.get()))
        if (item.code() == code)
            return item;
    return LanguageItem::en();
}

// Both setters pass straight to the stored pair, which records whether the user made the change.
void DocTranslatorServiceImpl::setSource(const LanguageItem& language, bool byUser) {
    m_pair.setSource(language, byUser);
}

void DocTranslatorServiceImpl::setTarget(const LanguageItem& language, bool byUser) {
    m_pair.setTarget(language, byUser);
}

// The offline service is asked for only in offline mode and only when a provider exists; otherwise
// a null service goes to the filter.
QList<LanguageItem> DocTranslatorServiceImpl::availableLanguages() const {
    const bool offlineMode = m_deps.state && m_deps.state->offlineTextTranslationMode();
    const auto offline = offlineMode && m_deps.offline ? m_deps.offline() : nullptr;
    return TranslatorLanguages::catalogueForOfflineSetting(
        TranslatorLanguages::catalogue(m_deps.languageStore.get()), offlineMode, offline.get());
}

// When no corrected pair comes back, listeners still hear a `corrected` event and nothing is
// saved; otherwise the new pair is assigned, saved, and announced with its scope.
void DocTranslatorServiceImpl::syncLanguagesWithOfflineMode() {
    const auto corrected = TranslatorLanguages::pairForLanguages(
        m_pair.sourceLanguage(), m_pair.targetLanguage(), availableLanguages());
    if (!corrected) {
        m_pair.notify({LanguagePairEvent::corrected{}});
        return;
    }
    m_pair.assign(corrected->source, corrected->target);
    m_pair.save();
    m_pair.notify({LanguagePairEvent::changed{corrected->scope}});
}

// MARK: - Jobs

std::shared_ptr<APICacheService> DocTranslatorServiceImpl::apiCache() const {
    // Asked anew on every call, so a cache that appears or goes away later is seen by the next
    // step of a job.
    return m_deps.apiCache ? m_deps.apiCache() : nullptr;
}

DocTranslatorFactory::Endpoints DocTranslatorServiceImpl::endpoints() const {
    return m_deps.endpoints();
}

// Queues a job for the main thread that runs only if the service still exists then; socket
// handlers use it so that failures and progress reach the handlers outside the socket's own
// signal.
void DocTranslatorServiceImpl::post(std::function<void(DocTranslatorServiceImpl&)> job) {
    platform::runOnMain([weak = weak_from_this(), job = std::move(job)] {
        if (const auto self = weak.lock())
            job(*self);
    });
}

// The task enters m_activeTasks before hashing starts, so cancel and activeTaskCount see it at
// once; the id goes back before any handler can run.
QUuid DocTranslatorServiceImpl::translate(const QUrl& file, const LanguageItem& source,
                                          const LanguageItem& target,
                                          const QUrl& destinationFolder,
                                          ProgressHandler onProgress,
                                          CompletionHandler onCompletion) {
    auto task = std::make_shared<TranslationTask>();
    task->id = QUuid::createUuid();
    task->sourceURL = file;
    task->destinationDirectory = destinationFolder;
    task->targetLanguageCode = target.code();
    task->onProgress = std::move(onProgress);
    task->onCompletion = std::move(onCompletion);
    task->source = source;
    task->target = target;
    m_activeTasks.insert(task->id, task);

    // Reading a large file takes a while: never on the main thread.
    const QString path = task->sourcePath();
    platform::runOffMain(
        [path] { return APICacheFileHasher::sha256Hex(path); },
        [weak = weak_from_this(), task](std::optional<QString> hash) {
            if (const auto self = weak.lock())
                self->checkCache(task, hash);
        });
    return task->id;
}

// A cancelled job has already completed, so nothing is done. An unreadable file (no hash) or no
// cache goes straight to upload; otherwise the key joins the hash with both wire codes, so the
// same file into another language is a separate entry.
void DocTranslatorServiceImpl::checkCache(const Task& task, const std::optional<QString>& hash) {
    if (task->isCancelled)
        return;
    if (!hash || !apiCache()) {
        startUpload(task);
        return;
    }
    task->cacheKey = APICacheKey{APICacheKey::documentTranslate{
        *hash, DocTransfer::wireCode(*task->source), DocTransfer::wireCode(*task->target)}};
    lookUpCache(task);
}

// A stored result, else this job's own upload when nobody else is fetching
// the key, else a wait for whoever is (see lookUpOrClaim).
void DocTranslatorServiceImpl::lookUpCache(const Task& task) {
    // The cache is asked for again, as it may have gone since checkCache.
    const auto cache = apiCache();
    if (!cache) {
        startUpload(task);
        return;
    }
    const std::weak_ptr<DocTranslatorServiceImpl> weak = weak_from_this();
    // hasEnded lets the lookup drop a job whose service is gone or that was cancelled; onClaimed
    // keeps the claim on the task before uploading, so completeTask can later release it.
    lookUpOrClaim(cache, *task->cacheKey,
                  {.hasEnded = [weak, task] { return weak.expired() || task->isCancelled; },
                   .onCached =
                       [weak, task](const QByteArray& data) {
                           if (const auto self = weak.lock())
                               self->deliverCachedResult(task, data);
                       },
                   .onClaimed =
                       [weak, task](InFlightClaim claim) {
                           task->claim = std::move(claim);
                           if (const auto self = weak.lock())
                               self->startUpload(task);
                       }});
}

// Unreadable metadata or no cache folder turns the hit into a normal upload.
void DocTranslatorServiceImpl::deliverCachedResult(const Task& task, const QByteArray& data) {
    const auto metadata = DocCacheMetadata::fromJSON(data);
    const auto folder = m_deps.docCacheFolder();
    if (!metadata || !folder) {
        startUpload(task);
        return;
    }
    const QFileInfo cached(QDir(*folder).filePath(metadata->cachedFileName));
    // Comparing the name keeps only a plain file name inside the cache folder: a stored name with
    // a folder part resolves to a different name and is refused, as is a copy that is no longer a
    // file.
    if (cached.fileName() != metadata->cachedFileName || !cached.isFile()) {
        startUpload(task);
        return;
    }
    // Named after the file being translated now, not the one first cached.
    const QString name =
        DocTransfer::outputFileName(QFileInfo(task->sourcePath()).fileName(),
                                    task->targetLanguageCode, u"x." + metadata->fileExtension);
    // Recorded so that storeInDocCache writes the entry again under this name instead of copying
    // the file anew.
    task->cachedFileName = metadata->cachedFileName;
    const QString from = cached.absoluteFilePath();
    // copy is true: the cached file stays where it is and a copy goes to the chosen place.
    chooseDestination(task, name, [this, task, from](const QString& path) {
        placeResult(task, from, path, /*copy*/ true);
    });
}

// The choice rests on the source's suffix, as in isImage.
void DocTranslatorServiceImpl::startUpload(const Task& task) {
    if (task->isImage())
        uploadImage(task);
    else
        sendDocument(task);
}

// MARK: - The document socket

void DocTranslatorServiceImpl::sendDocument(const Task& task) {
    // Parsed strictly and limited to ws or wss; the empty address of a missing configuration fails
    // here.
    const QUrl url(endpoints().documentSocketURL, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws"))) {
        fail(task, uploadFailed(QStringLiteral("Invalid WebSocket URL")));
        return;
    }
    const QString path = task->sourcePath();
    DocumentMessage::Fields fields;
    fields.fileName = QFileInfo(path).fileName();
    fields.extension = QFileInfo(path).suffix().toLower();
    fields.from = DocTransfer::wireCode(*task->source);
    fields.to = DocTransfer::wireCode(*task->target);
    // A fresh request id for every send.
    fields.reqId = DocTransfer::upperUuid();
    // Only opened here: the message is made from the file while it is sent.
    QString error;
    // DocumentMessage reads the file as the payload is sent, so a file that cannot be opened fails
    // now as an upload failure with the reason.
    std::shared_ptr<DocumentMessage> message = DocumentMessage::open(path, fields, &error);
    if (!message) {
        fail(task, uploadFailed(QStringLiteral("Cannot read file: ") + error));
        return;
    }
    qCDebug(lcDocument).noquote().nospace()
        << "[DocTranslator] WS sending " << fields.fileName << " (" << message->fileSize()
        << " bytes) " << fields.from << " -> " << fields.to << ", payload " << message->size()
        << " bytes";
    openSocket(task, std::move(message));
}

void DocTranslatorServiceImpl::openSocket(const Task& task,
                                          std::shared_ptr<platform::WebSocketPayloadSource> message) {
    const DocTranslatorFactory::Endpoints addresses = endpoints();
    // Made a child of m_sockets, so every connection is deleted with the service.
    auto* socket = new platform::WebSocketConnection(&m_sockets);
    // Kept on the task so that cancel, closeSocket and completeTask can reach this connection.
    task->webSocket = socket;
    const std::weak_ptr<DocTranslatorServiceImpl> weak = weak_from_this();

    // Before the message has gone out a failure is a failed upload; after
    // it, a failed translation. Either is reported once.
    QObject::connect(socket, &platform::WebSocketConnection::failed, socket,
                     [weak, task, socket](const QString& description) {
                         // The connection deletes itself after the signal returns; the task's
                         // pointer is cleared only if it still names this connection and not a
                         // newer one.
                         socket->deleteLater();
                         if (task->webSocket == socket)
                             task->webSocket = nullptr;
                         // socketDone is set by closeSocket or an earlier failure, so a failure
                         // after a planned close or a second failure is ignored.
                         if (task->socketDone)
                             return;
                         // Set before the service is checked, so later messages on this task are
                         // skipped even when the service is gone.
                         task->socketDone = true;
                         const bool sent = task->uploadFinished;
                         qCWarning(lcDocument).noquote().nospace()
                             << (sent ? "[DocTranslator] WS receive error: "
                                      : "[DocTranslator] WS send failed: ")
                             << description;
                         const auto self = weak.lock();
                         // A cancelled job has already completed as cancelled.
                         if (!self || task->isCancelled)
                             return;
                         // A refused handshake names what the server said.
                         const QString message = boundedServerText(description);
                         self->fail(task, sent ? translationFailed(message)
                                               : uploadFailed(message));
                     });
    // uploadFinished decides whether a later failure counts as a failed upload or a failed
    // translation.
    QObject::connect(socket, &platform::WebSocketConnection::sendFinished, socket, [task] {
        task->uploadFinished = true;
        qCDebug(lcDocument).noquote().nospace()
            << "[DocTranslator] WS send completed, listening for messages...";
    });
    QObject::connect(socket, &platform::WebSocketConnection::messageReceived, socket,
                     [weak, task](const QByteArray& data, bool isText) {
                         Q_UNUSED(isText);
                         const auto self = weak.lock();
                         // Messages after the socket is done or after cancel are dropped.
                         if (!self || task->socketDone || task->isCancelled)
                             return;
                         // A fresh decoder per message, so one bad message does not mark the next
                         // as broken.
                         QStringDecoder decoder(QStringDecoder::Utf8);
                         const QString text = decoder.decode(data);
                         if (!decoder.hasError()) {
                             self->handleSocketMessage(task, text);
                             return;
                         }
                         qCWarning(lcDocument).noquote().nospace()
                             << "[DocTranslator] WS received non-UTF8 data (" << data.size()
                             << " bytes)";
                         // Skipping a message that ends the job would leave
                         // it waiting for ever.
                         if (endsTheJob(text))
                             self->failInvalidReply(task);
                     });
    // Every handler is connected before sendText and open, so each signal of this connection
    // reaches them.
    socket->sendText(std::move(message));
    // The Authorization header goes with the handshake, and the timeout bounds both silence and
    // sending.
    socket->open(QUrl(addresses.documentSocketURL),
                 {{"Authorization", addresses.authorizationHeader.toUtf8()}},
                 m_deps.requestTimeoutMs);
}

// Whether a message (its broken bytes replaced) reads as the server's last
// word on the job: an error or the final response. Text that is not JSON
// counts when it names one, so that a final message broken outside its
// JSON does not leave the job waiting.
bool DocTranslatorServiceImpl::endsTheJob(const QString& text) {
    // Example: `{"type": "finalResponse", "result": ` cut short fails to parse but matches the
    // pattern, so it counts. Parsed JSON that is not an object never counts; an object counts when
    // it has any "err" key, of any type.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        static const QRegularExpression named(
            QStringLiteral(R"re("err"\s*:|"type"\s*:\s*"finalResponse")re"));
        return named.match(text).hasMatch();
    }
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    return object.contains(QLatin1String("err")) ||
           object.value(QLatin1String("type")).toString() == QLatin1String("finalResponse");
}

// The socket is closed first so that nothing else on it is handled; the failure is posted so it
// runs outside the socket's signal.
void DocTranslatorServiceImpl::failInvalidReply(const Task& task) {
    closeSocket(task, 1000);
    post([task](DocTranslatorServiceImpl& self) {
        if (!task->isCancelled)
            self.fail(task, translationFailed(QStringLiteral("Invalid server response")));
    });
}

// Messages are handled in the order they arrive; after an error or the final response the socket
// is closed, so no later message is read.
void DocTranslatorServiceImpl::handleSocketMessage(const Task& task, const QString& text) {
    qCDebug(lcDocument).noquote().nospace()
        << "[DocTranslator] WS message: "
        << (text.size() > 200 ? text.left(200) + QStringLiteral("...") : text);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        // Skipped, unless it was meant to end the job.
        if (endsTheJob(text))
            failInvalidReply(task);
        return;
    }
    const QJsonObject object = document.object();
    // Only a string "err" ends the job here; an "err" of another type falls through to the "type"
    // checks.
    if (const QJsonValue err = object.value(QLatin1String("err")); err.isString()) {
        closeSocket(task, 1000);
        const QString message = boundedServerText(err.toString());
        post([task, message](DocTranslatorServiceImpl& self) {
            if (!task->isCancelled)
                self.fail(task, translationFailed(message));
        });
        return;
    }
    const QJsonValue type = object.value(QLatin1String("type"));
    // A message with no string "type" is skipped and the job keeps waiting.
    if (!type.isString())
        return;
    if (type.toString() == QLatin1String("progressLog")) {
        task->progressCount += 1;
        // Each progress message adds 0.05, capped at 0.95: the 5th gives 0.25, the 19th and every
        // later one 0.95, so 1.0 is never reported from here.
        const double fraction = std::min(task->progressCount * 0.05, 0.95);
        post([task, fraction](DocTranslatorServiceImpl& self) {
            self.report(task, {DocTranslationPhase::translating{fraction}});
        });
        return;
    }
    if (type.toString() == QLatin1String("finalResponse")) {
        const QJsonValue result = object.value(QLatin1String("result"));
        // Closed before the result is checked, so both outcomes end the socket.
        closeSocket(task, 1000);
        if (!result.isString()) {
            post([task](DocTranslatorServiceImpl& self) {
                if (!task->isCancelled)
                    self.fail(task,
                              translationFailed(QStringLiteral("No result path in response")));
            });
            return;
        }
        const QString path = DocTransfer::serverPathFromResult(result.toString());
        qCDebug(lcDocument).noquote().nospace()
            << "[DocTranslator] Translation complete, server path: " << path;
        // Stored before the download starts, so a failed download carries this path and can be
        // retried.
        task->downloadPath = path;
        post([task](DocTranslatorServiceImpl& self) {
            self.report(task, {DocTranslationPhase::downloading{}});
        });
        // The download starts at once; only the progress report waits for a later turn.
        downloadDocumentResult(task, path);
        return;
    }
    // Other types are logged and skipped; the job goes on waiting for its end.
    qCWarning(lcDocument).noquote().nospace()
        << "[DocTranslator] Unknown message type: " << type.toString();
}

void DocTranslatorServiceImpl::closeSocket(const Task& task, int code) {
    // Set even when there is no connection, so any message still in flight is skipped.
    task->socketDone = true;
    if (platform::WebSocketConnection* socket = task->webSocket) {
        // Disconnected first, so a planned close raises no failure and delivers no more messages.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->close(code);
        // Time for the close frame to go out before the connection goes.
        QTimer::singleShot(3000, socket, &QObject::deleteLater);
        task->webSocket = nullptr;
    }
}

// MARK: - The image upload

void DocTranslatorServiceImpl::uploadImage(const Task& task) {
    const DocTranslatorFactory::Endpoints addresses = endpoints();
    // The base address is joined with the endpoint and query; an address that does not form a
    // valid URL fails the upload.
    const auto url =
        platform::requestURL(addresses.apiBaseURL + QStringLiteral("parseImage?platform=") +
                             QLatin1String(platform::kBackendPlatform) + QStringLiteral("&compose=true"));
    if (!url) {
        fail(task, uploadFailed(QStringLiteral("Invalid parseImage URL")));
        return;
    }
    // Keeps an unreadable image apart from one that loaded but could not become JPEG, so each gets
    // its own message.
    struct Prepared {
        bool loaded = false;
        std::optional<QByteArray> jpeg;
    };
    const QString path = task->sourcePath();
    // Decoding, turning upright and scaling run off the main thread; the result comes back to the
    // callback below.
    platform::runOffMain(
        [path] {
            Prepared prepared;
            const QImage image = DocTransfer::loadUprightImage(path);
            prepared.loaded = !image.isNull();
            if (prepared.loaded)
                prepared.jpeg = DocTransfer::scaledJPEGData(image);
            return prepared;
        },
        [weak = weak_from_this(), task, url = *url, addresses](Prepared prepared) {
            const auto self = weak.lock();
            // The service or the job may have ended while the picture was prepared.
            if (!self || task->isCancelled)
                return;
            if (!prepared.loaded) {
                self->fail(task, uploadFailed(QStringLiteral("Cannot load image")));
                return;
            }
            if (!prepared.jpeg) {
                self->fail(task, uploadFailed(QStringLiteral("Cannot convert image to JPEG")));
                return;
            }
            // A new boundary for each upload, matched in the Content-Type header and in the body.
            const QString boundary = DocTransfer::upperUuid();
            const QString from = DocTransfer::wireCode(*task->source);
            const QString to = DocTransfer::wireCode(*task->target);
            platform::HttpRequest request;
            request.url = url;
            request.method = "POST";
            request.timeoutMs = 60000;
            request.headers = {
                {"Authorization", addresses.authorizationHeader.toUtf8()},
                {"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()}};
            request.body = DocTransfer::imageUploadBody(from, to, *prepared.jpeg, boundary);
            qCDebug(lcDocument).noquote().nospace()
                << "[DocTranslator] Sending image via parseImage, from=" << from << " to=" << to;
            const std::weak_ptr<DocTranslatorServiceImpl> weakSelf = weak;
            auto dataTask = platform::HttpClient::shared().dataTask(
                std::move(request),
                [weakSelf, task](std::optional<QByteArray> data, std::optional<platform::HttpResponse>,
                                 std::optional<platform::HttpError> error) {
                    const auto self = weakSelf.lock();
                    // Cleared first, so a later cancel does not cancel a request that has already
                    // ended.
                    task->dataTask.reset();
                    if (!self || task->isCancelled)
                        return;
                    if (error) {
                        // A transport error before any reply is a failed upload, with its text.
                        self->fail(task, uploadFailed(transportErrorText(*error)));
                        return;
                    }
                    // The body is kept on the task and taken out by handleImageReply.
                    task->accumulatedData = data.value_or(QByteArray());
                    self->handleImageReply(task);
                });
            QObject::connect(dataTask.get(), &platform::HttpTask::uploadProgress, dataTask.get(),
                             [weakSelf, task](qint64 sent, qint64 total) {
                                 const auto self = weakSelf.lock();
                                 // Reports once, when every byte has gone: 0 of 0 and 500 of 1000
                                 // are skipped, 1000 of 1000 reports and sets uploadFinished, so
                                 // any repeat is dropped.
                                 if (!self || task->isCancelled || task->uploadFinished ||
                                     sent <= 0 || sent < total)
                                     return;
                                 task->uploadFinished = true;
                                 self->report(task, {DocTranslationPhase::translatingIndeterminate{}});
                             });
            // Kept so that cancel can stop the request; it is started only after its progress
            // handler is connected.
            task->dataTask = dataTask;
            dataTask->resume();
        });
}

void DocTranslatorServiceImpl::handleImageReply(const Task& task) {
    // The buffer is emptied as it is read, so a second call finds no data.
    const QByteArray data = std::exchange(task->accumulatedData, {});
    if (data.isEmpty()) {
        fail(task, translationFailed(QStringLiteral("No data in response")));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString replyText = decoder.decode(data);
    // The reply text is only used as the message when there is no result, and "<binary>" then
    // stands for bytes that are not UTF-8.
    if (decoder.hasError())
        replyText = QStringLiteral("<binary>");
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) {
        fail(task, translationFailed(QStringLiteral("Invalid server response")));
        return;
    }
    const QJsonObject object = document.object();
    // "err" is tried before "error"; the first string one ends the job with its bounded text.
    for (const char* key : {"err", "error"})
        if (const QJsonValue value = object.value(QLatin1String(key)); value.isString()) {
            fail(task, translationFailed(boundedServerText(value.toString())));
            return;
        }
    const QJsonValue result = object.value(QLatin1String("result"));
    // A missing or empty result fails with the reply itself as the message, cut to 300 characters.
    if (!result.isString() || result.toString().isEmpty()) {
        fail(task, translationFailed(boundedServerText(replyText)));
        return;
    }
    qCDebug(lcDocument).noquote().nospace()
        << "[DocTranslator] Image translated, result path: " << result.toString();
    // Kept for retrying, as with documents.
    task->downloadPath = result.toString();
    report(task, {DocTranslationPhase::downloading{}});
    downloadImageResult(task, result.toString());
}

// MARK: - The result download

void DocTranslatorServiceImpl::downloadImageResult(const Task& task, const QString& serverPath) {
    // Images come from the static files address, documents from the document address; an address
    // that leaves its base's scheme, host, port or path is refused.
    const auto url = DocTransfer::downloadURL(endpoints().staticFilesURL, serverPath);
    if (!url) {
        fail(task, downloadFailed(localized(Localizable::invalidImageDownloadURL())));
        return;
    }
    qCDebug(lcDocument).noquote().nospace()
        << "[DocTranslator] Downloading image from: " << platform::logAddress(*url);
    startDownload(task, *url);
}

void DocTranslatorServiceImpl::downloadDocumentResult(const Task& task,
                                                      const QString& serverPath) {
    const auto url = DocTransfer::downloadURL(endpoints().documentStaticURL, serverPath);
    if (!url) {
        // Posted because this runs inside a socket message handler or a posted redownload job, and
        // the failure must reach the handler on its own turn.
        post([task](DocTranslatorServiceImpl& self) {
            if (!task->isCancelled)
                self.fail(task, downloadFailed(localized(Localizable::invalidDownloadURL())));
        });
        return;
    }
    qCDebug(lcDocument).noquote().nospace()
        << "[DocTranslator] Downloading from: " << platform::logAddress(*url);
    startDownload(task, *url);
}

void DocTranslatorServiceImpl::startDownload(const Task& task, const QUrl& url) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutMs = 60000;
    // A temporary file in the system folder, its name marked by Leftovers.
    const QString temporary =
        QDir::temp().filePath(platform::Leftovers::newMarkedName({}, u".download"));
    // A translated file is never many times the size of its source; the
    // floor leaves room for a result that outgrows a small one.
    platform::DownloadLimits limits;
    // Gives the download its byte limit from the source's size; see the constants above.
    limits.maxBytes = std::max(kResultFloorBytes,
                               kResultSourceFactor * QFileInfo(task->sourcePath()).size());
    auto download = platform::HttpDownloadTask::create(
        std::move(request), temporary, {},
        [weak = weak_from_this(), task, temporary,
         url](std::optional<platform::HttpResponse> response, qint64,
              std::optional<platform::HttpError> error) {
            // Cleared first, so cancel no longer reaches an ended download.
            task->downloadTask.reset();
            const auto self = weak.lock();
            // The file is removed when the service is gone or the job was cancelled.
            if (!self || task->isCancelled) {
                // Nobody wants this file any more.
                QFile::remove(temporary);
                return;
            }
            if (error) {
                QFile::remove(temporary);
                self->fail(task, downloadFailed(transportErrorText(*error)));
                return;
            }
            // No response or no file on disk is reported as nothing received.
            if (!response || !QFileInfo::exists(temporary)) {
                self->fail(task, downloadFailed(localized(Localizable::noFileReceived())));
                return;
            }
            // Recorded before processing, so completeTask removes it on any later failure or
            // cancel.
            task->temporaryFile = temporary;
            self->processDownloadCompletion(task, response->statusCode,
                                            response->header("Content-Disposition"),
                                            response->url.isEmpty() ? url : response->url);
        },
        limits);
    task->downloadTask = download;
    download->resume();
}

void DocTranslatorServiceImpl::processDownloadCompletion(const Task& task, int statusCode,
                                                         const QByteArray& disposition,
                                                         const QUrl& url) {
    // An error page is not a translation.
    if (statusCode < 200 || statusCode > 299) {
        removeTemporaryFile(task);
        fail(task, downloadFailed(QStringLiteral("HTTP %1").arg(statusCode)));
        return;
    }
    const QString suggested = DocTransfer::suggestedFileName(disposition, url);
    const QString name = DocTransfer::outputFileName(QFileInfo(task->sourcePath()).fileName(),
                                                     task->targetLanguageCode, suggested);
    // The temporary path is read when the place is known, not when this lambda is made.
    chooseDestination(task, name, [this, task](const QString& path) {
        const QString from = task->temporaryFile;
        placeResult(task, from, path, /*copy*/ false);
    });
}

void DocTranslatorServiceImpl::removeTemporaryFile(const Task& task) {
    // Cleared before removal, so calling it twice removes at most once.
    if (!task->temporaryFile.isEmpty())
        QFile::remove(std::exchange(task->temporaryFile, {}));
}

// MARK: - Saving

void DocTranslatorServiceImpl::chooseDestination(const Task& task, const QString& fileName,
                                                 std::function<void(QString)> place) {
    // Without settings the default save location is used.
    const FileSaveLocation location =
        m_deps.state ? m_deps.state->fileSaveLocation() : FileSaveLocation();
    // A set location never asks: custom uses the job's folder and downloads the system Downloads
    // folder.
    if (location == FileSaveLocation::Case::custom || location == FileSaveLocation::Case::downloads) {
        QString folder = task->destinationDirectory.toLocalFile();
        if (location == FileSaveLocation::Case::downloads)
            folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Straight into the folder, never over a file that is there.
        const QString path = DocTransfer::freeFilePath(
            folder, fileName, [this](const QString& p) { return m_reservedPaths.contains(p); });
        place(path);
        return;
    }
    // No resolver means no one can choose, so the job ends as cancelled and its temporary file
    // goes.
    if (!m_resolveDestination) {
        removeTemporaryFile(task);
        completeTask(task, {DocTranslationError{DocTranslationError::cancelled{}}});
        return;
    }
    m_resolveDestination(
        fileName, std::optional<QUrl>(task->destinationDirectory),
        [weak = weak_from_this(), task, place = std::move(place)](std::optional<QUrl> chosen) {
            const auto self = weak.lock();
            // The answer may come after the job has ended; the temporary file is then removed and
            // nothing else happens.
            if (!self || task->isCancelled || task->isFinished) {
                // A late answer changes nothing.
                if (!task->temporaryFile.isEmpty())
                    QFile::remove(std::exchange(task->temporaryFile, {}));
                return;
            }
            // A declined panel or a non-local or empty choice ends the job as cancelled.
            if (!chosen || !chosen->isLocalFile() || chosen->toLocalFile().isEmpty()) {
                self->removeTemporaryFile(task);
                self->completeTask(task, {DocTranslationError{DocTranslationError::cancelled{}}});
                return;
            }
            place(QFileInfo(chosen->toLocalFile()).absoluteFilePath());
        });
}

void DocTranslatorServiceImpl::placeResult(const Task& task, const QString& from,
                                           const QString& to, bool copy) {
    // Reserved until the worker has finished, so freeFilePath does not hand the same path to
    // another job.
    m_reservedPaths.insert(to);
    // Cleared so that completeTask, on a cancel in the meantime, does not remove the file the
    // worker is moving.
    task->temporaryFile.clear(); // the worker owns it now
    struct Placed {
        bool ok = false;
        QString error;
    };
    platform::runOffMain(
        [from, to, copy] {
            Placed placed;
            // keepSource is the copy flag: a cached file stays in the cache, a downloaded one is
            // moved.
            placed.ok = DocTransfer::placeFile(from, to, &placed.error, copy);
            // A failed move removes the temporary file here, since no one else owns it any more.
            if (!placed.ok && !copy)
                QFile::remove(from);
            return placed;
        },
        [weak = weak_from_this(), task, to, copy](Placed placed) {
            const auto self = weak.lock();
            if (!self)
                return;
            // The reservation ends whatever became of the job.
            self->m_reservedPaths.remove(to);
            if (task->isCancelled || task->isFinished)
                return;
            if (!placed.ok) {
                self->fail(task, downloadFailed(placed.error));
                return;
            }
            if (copy)
                qCDebug(lcDocument).noquote().nospace()
                    << "[DocTranslator] cache hit — copied from DocCache";
            else
                qCDebug(lcDocument).noquote().nospace() << "[DocTranslator] File saved to: " << to;
            DocTranslationResult result;
            result.fileURL = QUrl::fromLocalFile(to);
            // Only a downloaded result has a server path; a copy from the cache has none.
            if (!copy)
                result.downloadPath = task->downloadPath;
            result.bookmark = QFileInfo(to).absoluteFilePath().toUtf8();
            self->completeTask(task, {std::move(result)});
        });
}

// MARK: - The end of a job

void DocTranslatorServiceImpl::fail(const Task& task, DocTranslationError error) {
    // Example: a document whose final response gave a path and whose download got HTTP 404 fails
    // carrying that path, so the download can be tried again.
    if (auto* download = std::get_if<DocTranslationError::downloadFailed>(&error.value))
        if (!download->downloadPath)
            download->downloadPath = task->downloadPath;
    completeTask(task, {std::move(error)});
}

void DocTranslatorServiceImpl::report(const Task& task, DocTranslationPhase phase) {
    // Dropped after cancel or end, and when there is no handler, as for a redownload.
    if (task->isCancelled || task->isFinished || !task->onProgress)
        return;
    task->onProgress(phase);
}

void DocTranslatorServiceImpl::completeTask(const Task& task, DocTranslationOutcome outcome) {
    // isFinished makes every later call a no-op, so a job ends exactly once however many paths
    // reach here.
    if (task->isFinished)
        return;
    task->isFinished = true;
    // Removed before the handler runs, so the handler sees the job no longer counted.
    m_activeTasks.remove(task->id);
    if (task->webSocket)
        closeSocket(task, 1000);
    removeTemporaryFile(task);
    // The claim is taken off the task so it is handed on once.
    InFlightClaim claim = std::exchange(task->claim, {});
    if (task->cacheKey) {
        const APICacheKey key = *task->cacheKey;
        if (const auto* result = std::get_if<DocTranslationResult>(&outcome.value)) {
            // A success is stored on a later turn and the claim goes with it, so the store can
            // release waiters if it fails.
            post([key, result = *result, task, claim](DocTranslatorServiceImpl& self) {
                self.storeInDocCache(key, result, task, claim);
            });
        } else if (claim) {
            // Only the job that fetches for the key lets its waiters go.
            if (const auto cache = apiCache())
                cache->failInFlight(key);
        }
    }
    if (task->onCompletion)
        task->onCompletion(outcome);
}

void DocTranslatorServiceImpl::storeInDocCache(const APICacheKey& key,
                                               const DocTranslationResult& result,
                                               const Task& task, InFlightClaim claim) {
    const auto cache = apiCache();
    const auto folder = m_deps.docCacheFolder();
    const QString extension = QFileInfo(result.fileURL.toLocalFile()).suffix();
    const QString originalName = QFileInfo(task->sourcePath()).completeBaseName();
    // Logs the reason and, for the job that held the claim, releases the key's waiters.
    const auto failed = [cache, key, claim](const QString& why) {
        qCWarning(lcDocument).noquote().nospace() << "[DocTranslator] cache store failed: " << why;
        if (cache && claim)
            cache->failInFlight(key);
    };
    if (!cache || !folder) {
        failed(QStringLiteral("no document cache"));
        return;
    }
    // The folder is made private before anything is written to it.
    platform::AppPaths::makePrivateFolder(*folder);
    // A result that came out of the cache keeps its copy there: the entry
    // is written again under the same name and lives anew.
    if (!task->cachedFileName.isEmpty() &&
        QFileInfo(QDir(*folder).filePath(task->cachedFileName)).isFile()) {
        // The existing copy is kept; only its entry is written again.
        const DocCacheMetadata metadata{task->cachedFileName, originalName,
                                        QFileInfo(task->cachedFileName).suffix()};
        cache->store(key, metadata.toJSON());
        return;
    }
    // A new UUID name with the result's extension, so copies never clash.
    const QString cachedName = DocTransfer::upperUuid() + u'.' + extension;
    const QString from = result.fileURL.toLocalFile();
    const QString to = QDir(*folder).filePath(cachedName);
    struct Copied {
        bool ok = false;
        QString error;
    };
    platform::runOffMain(
        [from, to] {
            Copied copied;
            // The cache's copies are the user's alone.
            copied.ok = DocTransfer::placeFile(from, to, &copied.error, /*keepSource*/ true,
                                               /*privateFile*/ true);
            return copied;
        },
        [cache, key, claim, failed, cachedName, originalName, extension](Copied copied) {
            if (!copied.ok) {
                failed(copied.error);
                return;
            }
            cache->store(key, DocCacheMetadata{cachedName, originalName, extension}.toJSON());
        });
}

// MARK: - Cancel and re-download

void DocTranslatorServiceImpl::cancel(const QUuid& taskID) {
    // An unknown or already ended id does nothing.
    const auto it = m_activeTasks.find(taskID);
    if (it == m_activeTasks.end())
        return;
    const Task task = *it;
    // Erased first, then flagged, so every pending callback sees the job as cancelled.
    m_activeTasks.erase(it);
    task->isCancelled = true;
    if (task->webSocket)
        closeSocket(task, 1001);
    // Each request is taken off the task before it is cancelled.
    if (const auto dataTask = std::exchange(task->dataTask, {}))
        dataTask->cancel();
    if (const auto download = std::exchange(task->downloadTask, {}))
        download->cancel();
    // Completes as cancelled before cancel returns, which also releases any cache claim.
    completeTask(task, {DocTranslationError{DocTranslationError::cancelled{}}});
}

QUuid DocTranslatorServiceImpl::redownload(const QString& downloadPath, const QUrl& sourceFile,
                                           const QString& targetLanguageCode,
                                           const QUrl& destinationFolder,
                                           CompletionHandler onCompletion) {
    // A redownload has no languages, no progress handler and no cache key, so its result is never
    // stored in the document cache.
    auto task = std::make_shared<TranslationTask>();
    task->id = QUuid::createUuid();
    task->sourceURL = sourceFile;
    task->destinationDirectory = destinationFolder;
    task->targetLanguageCode = targetLanguageCode;
    task->onCompletion = std::move(onCompletion);
    task->downloadPath = downloadPath;
    m_activeTasks.insert(task->id, task);
    // Started on a later turn: the caller hears nothing before it has the id.
    post([task, downloadPath](DocTranslatorServiceImpl& self) {
        if (task->isCancelled)
            return;
        // The address base is chosen by the source's suffix, as for the first download.
        if (task->isImage())
            self.downloadImageResult(task, downloadPath);
        else
            self.downloadDocumentResult(task, downloadPath);
    });
    return task->id;
}

namespace DocTranslatorFactory {
Endpoints endpointsFrom(const AppConfig& config) {
    // The order follows the fields of Endpoints.
    return {config.apiBaseURL(), config.authorizationHeader(), config.documentSocketURL(),
            config.documentStaticURL(), config.staticFilesURL()};
}

std::shared_ptr<DocTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                           platform::UserDefaults* defaults,
                                           Dependencies dependencies) {
    // Owned by a shared pointer from the start, as weak_from_this, on which every callback relies,
    // needs an owner.
    return std::make_shared<DocTranslatorServiceImpl>(source, target, defaults,
                                                      std::move(dependencies));
}
} // namespace DocTranslatorFactory
