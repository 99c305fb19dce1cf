/*
 * Implements the text translation model: it keeps the source and target texts in a snapshot,
 * decides when an edit is sent to the translation service, and takes text from screen capture,
 * on-device dictation, server dictation, captured application-state text and image OCR. Each
 * request gets a number, and only the reply whose number equals m_runningRequest is applied, so
 * dropping a request just zeroes that field. Every asynchronous callback is wrapped by guarded, so
 * it does nothing once the model is gone. The capturing, dictating, recording and uploading flags
 * decide sourcePhase, and every outcome goes out through notify. The factory reads the snapshot
 * file once, and persist writes it. activate subscribes to language pair changes and takes any
 * waiting handed-over text; deactivate ends a server dictation and drops that subscription.
 */
#include "flows/translators/text/TextTranslatorModelImpl.h"

#include "core/AnalyticsService.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "resources/Localizable.h"
#include "services/history/TranslationHistoryService.h"
#include "services/image/ImageOCRResult.h"
#include "services/image/ImageTranslatorService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <cstdlib>

namespace {

const QString kSnapshotFileName = QStringLiteral("textTranslator.json");

// Characters as the user sees them: a flag or an accented letter is one.
int characterCount(const QString& text) {
    // An empty text returns 0 without building a boundary finder.
    if (text.isEmpty())
        return 0;
    // The finder starts at position 0, and each toNextBoundary steps past one grapheme until it
    // returns -1 past the end. So "ab" counts 2, and an "e" followed by a combining accent (two
    // UTF-16 units) counts 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The URL errors of a missing or lost connection: not connected, connection
// lost, host not found, cannot connect. The connectivity monitor already
// reports these to the user.
bool isConnectivityFailure(const TranslationError& error) {
    // Any kind other than transport returns false, whatever its code.
    if (error.kind != TranslationError::Kind::transport)
        return false;
    return error.code == -1009 || error.code == -1005 || error.code == -1003 || error.code == -1004;
}

QString errorDescription(const TranslationError& error) {
    // The service's own message is preferred; an error without one is logged and reported to
    // analytics with the localized unreadable-reply text.
    if (!error.message.isEmpty())
        return error.message;
    return localized(Localizable::translationReplyUnreadable());
}

// Stands in where no capture service is given (the application has none):
// nothing can be captured or dictated.
class NoTextCapture final : public TextCaptureService {
public:
    // The completion runs at once, before captureScreenText returns. startCapture has already set
    // m_isCapturing, so its callback clears it and reports the phase change straight away.
    void captureScreenText(CaptureCompletion completion) override { completion(std::nullopt); }
    void captureSelectedText(CaptureCompletion completion) override { completion(std::nullopt); }
    void setHotkeyHandler(HotkeyHandler) override {}
    void setCaptureScreenHandler(CaptureScreenHandler) override {}
    void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler) override {}
    void retryEventTapInstall() override {}
    bool isEventTapActive() const override { return false; }
    bool isHotkeySuspended() const override { return false; }
    void setHotkeySuspended(bool) override {}
    void requestAccessibilityPermission() override {}
    bool isScreenRecordingGranted() const override { return false; }
    void requestScreenRecordingPermission() override {}
    bool isDictating() const override { return false; }
    bool isRecordingForServer() const override { return false; }
    DictationAvailability dictationAvailability(const QLocale&) const override {
        return DictationAvailability::notAvailable;
    }
    // Finishing at once with no text ends the dictation as soon as it starts, so the model goes
    // back to its previous phase.
    void startDictation(const QLocale&, PartialResult, FinishResult onFinish) override {
        onFinish(std::nullopt);
    }
    void stopDictation() override {}
    // A non-empty message means recording could not start: startServerRecording keeps it for the
    // pop-over and never sets m_isServerRecording.
    std::optional<QString> startServerRecording() override {
        return localized(Localizable::noAudioInput());
    }
    void stopServerRecording(const QString&, Transcription completion) override {
        // Not reached through the model, because recording never starts here; a direct call gets a
        // network error.
        completion(ServerSTTError{ServerSTTError::networkError{}});
    }
    void cancelServerRecording() override {}
};

// Moves a snapshot file that is not taken out of the way under a name of
// its own, so the next save never writes over what the user had.
void setSnapshotAside(const QString& path, const QString& suffix, const QString& reason) {
    // Both outcomes are only logged; loadSnapshot then returns nothing and the model starts with
    // empty texts.
    if (const auto aside = platform::AppPaths::setAside(path, suffix))
        qCWarning(lcStorage, "%s: %s; kept as %s", qPrintable(path), qPrintable(reason),
                  qPrintable(*aside));
    else
        qCWarning(lcStorage, "%s: %s, and it cannot be set aside", qPrintable(path),
                  qPrintable(reason));
}

} // namespace

void TextTranslatorModelFactory::Dependencies::fillFrom(const ScreenServices& services) {
    // Members the caller already set are kept. Both app state getters come from the same appState
    // service, one used to read the captured text and one to clear it.
    ScreenServices::fillIfEmpty(textTranslator, services.textTranslator);
    ScreenServices::fillIfEmpty(history, services.translationHistory);
    ScreenServices::fillIfEmpty(imageText, services.imageTranslator);
    ScreenServices::fillIfEmpty(analytics, services.analytics);
    ScreenServices::fillIfEmpty(appStateReadable, services.appState);
    ScreenServices::fillIfEmpty(appStateWritable, services.appState);
}

template <typename Fn> auto TextTranslatorModelImpl::guarded(Fn fn) {
    // The lambda holds only a weak pointer to m_alive. Once the model and its m_alive are
    // destroyed, lock() fails and a late reply from a service is dropped instead of touching this;
    // arguments are forwarded unchanged.
    return [alive = std::weak_ptr<char>(m_alive), fn = std::move(fn)](auto&&... args) {
        if (alive.lock())
            fn(std::forward<decltype(args)>(args)...);
    };
}

TextTranslatorModelImpl::TextTranslatorModelImpl(TextTranslatorSnapshot snapshot,
                                                 std::shared_ptr<TextCaptureService> textCapture,
                                                 Dependencies dependencies)
    : m_snapshot(std::move(snapshot)),
      m_textCapture(textCapture ? std::move(textCapture) : std::make_shared<NoTextCapture>()),
      m_dependencies(std::move(dependencies)) {
    auto& deps = m_dependencies;

    // Single-shot, so one quiet period gives one request; every start() in scheduleTranslation
    // pushes the deadline back again. The timer itself is the context object, so the connection
    // ends with the model's timer.
    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(deps.debounceDelay);
    QObject::connect(&m_debounceTimer, &QTimer::timeout, &m_debounceTimer,
                     [this] { performTranslation(); });

    // Subscribed only when a readable app state exists at construction. From then on, new captured
    // text is taken even before activate.
    if (const auto appState = deps.appStateReadable())
        m_appStateSubscription =
            Subscription(appState, appState->subscribe([this](AppStateEvent event) {
                if (event == AppStateEvent::capturedTextChanged)
                    applyCapturedText();
            }));
}

TextTranslatorModelImpl::~TextTranslatorModelImpl() = default;

std::shared_ptr<TextTranslatorService> TextTranslatorModelImpl::textService() const {
    return m_dependencies.textTranslator();
}

// MARK: State

SourcePhase TextTranslatorModelImpl::sourcePhase() const {
    // The order of the checks is the priority. For example, a capture started while the pane holds
    // text reports capturing, not hasText.
    if (m_isCapturing)
        return SourcePhase::capturing;
    if (m_isDictating)
        return SourcePhase::dictating;
    if (m_isServerRecording)
        return SourcePhase::serverRecording;
    if (m_isServerUploading)
        return SourcePhase::serverUploading;
    return m_snapshot.sourceText.isEmpty() ? SourcePhase::empty : SourcePhase::hasText;
}

// MARK: Translating

void TextTranslatorModelImpl::setSourceText(const QString& text) {
    const QString oldText = m_snapshot.sourceText;
    // The phase is compared before and after, so going from empty to text, or back, sends one
    // sourcePhaseChanged.
    const SourcePhase oldPhase = sourcePhase();
    m_snapshot.sourceText = text;
    if (sourcePhase() != oldPhase)
        notify(TextTranslatorModelEvent::sourcePhaseChanged);

    // Emptying the pane cancels everything, which also clears the target and tells the screen.
    if (text.isEmpty()) {
        cancelTranslation();
        return;
    }
    // Surrounding white space and line breaks alone never start a request.
    if (oldText.trimmed() == text.trimmed())
        return;
    // Counted in graphemes. "hello" to "hello wo" (+3) is sent at once; "hello" to "hellow" (+1)
    // waits for the pause. A paste of equal length also waits.
    if (std::abs(characterCount(text) - characterCount(oldText)) >= 3)
        translateNow();
    else
        scheduleTranslation();
}

void TextTranslatorModelImpl::scheduleTranslation() {
    // A running request is dropped at once, so its reply cannot land while the user is still
    // typing; the old target text stays until the next reply.
    m_debounceTimer.stop();
    if (m_isTranslating) {
        dropRunningRequest();
        m_isTranslating = false;
    }
    m_debounceTimer.start();
}

void TextTranslatorModelImpl::translateNow() {
    // Stopping the timer keeps a pending debounce from sending the same text a second time.
    m_debounceTimer.stop();
    performTranslation();
}

void TextTranslatorModelImpl::dropRunningRequest() {
    // The service is not told. Its reply still arrives and is ignored, because its number no
    // longer equals m_runningRequest.
    m_runningRequest = 0;
}

// Called by the debounce timer and by translateNow. With no service it returns without an event
// and leaves m_isTranslating as it was.
void TextTranslatorModelImpl::performTranslation() {
    dropRunningRequest();
    const QString text = m_snapshot.sourceText;
    if (text.isEmpty()) {
        m_snapshot.targetText.clear();
        notify(TextTranslatorModelEvent::translationChanged);
        return;
    }
    const auto service = textService();
    if (!service)
        return;

    // Counted from the text sent, so translatedCharCount describes this request even while the
    // user keeps typing.
    m_translatedCharCount = characterCount(text);
    m_isTranslating = true;
    // The number is set before translationStarted is sent, so that a handler starting another
    // request supersedes this one.
    const quint64 request = ++m_lastRequest;
    m_runningRequest = request;
    notify(TextTranslatorModelEvent::translationStarted);
    // A handler may have started another request meanwhile.
    if (m_runningRequest != request)
        return;

    // The text is captured by value, so history gets the text that was sent, not the pane's later
    // text.
    service->translate(text, guarded([this, request, text](const TextTranslationResult& result) {
                           if (m_runningRequest != request)
                               return; // superseded or cancelled
                           // Cleared before finishing, so this request counts as done even if an
                           // event handler starts another one.
                           m_runningRequest = 0;
                           finishTranslation(text, result);
                       }));
}

void TextTranslatorModelImpl::finishTranslation(const QString& sentText,
                                                const TextTranslationResult& result) {
    // Cleared before any event, so every handler sees translating stopped.
    m_isTranslating = false;
    const auto analytics = m_dependencies.analytics();

    if (const auto* error = std::get_if<TranslationError>(&result)) {
        qCWarning(lcText, "translation failed (kind %d, code %d): %s", int(error->kind),
                  error->code, qPrintable(errorDescription(*error)));
        if (isConnectivityFailure(*error)) {
            // The connection status bar says what happened; the screen only
            // needs to stop waiting, so no failure alert.
            notify(TextTranslatorModelEvent::translationChanged);
            return;
        }
        notify(TextTranslatorModelEvent::translationFailed);
        if (analytics)
            analytics->capture(QStringLiteral("Error"),
                               {{QStringLiteral("Type"), QStringLiteral("Text Translation")},
                                {QStringLiteral("Error description"), errorDescription(*error)}});
        return;
    }

    const QString& translation = std::get<QString>(result);
    // An empty reply counts as a failure; the target keeps its previous text.
    if (translation.isEmpty()) {
        notify(TextTranslatorModelEvent::translationFailed);
        return;
    }
    // A translation far longer than any text may be could not be shown
    // without holding the window up: it fails like an unreadable one.
    if (translation.size() > kMaxTargetTextLength) {
        qCWarning(lcText, "a translation of %lld characters is too long to show",
                  static_cast<long long>(translation.size()));
        notify(TextTranslatorModelEvent::translationFailed);
        return;
    }
    m_snapshot.targetText = translation;
    notify(TextTranslatorModelEvent::translationChanged);

    // After the reply, so that a detected source language is recorded.
    const auto service = textService();
    if (!service)
        return;
    // Read only now, because a detected source language is known only after the reply.
    const LanguageItem source = service->sourceLanguage();
    const LanguageItem target = service->targetLanguage();
    if (const auto history = m_dependencies.history())
        history->add(source, target, sentText, translation);
    // Recorded only for replies that were shown, not for failures or refused ones.
    service->recordTranslation();
    if (analytics)
        analytics->capture(QStringLiteral("Text Translated"),
                           {{QStringLiteral("Language First"), source.code()},
                            {QStringLiteral("Language Second"), target.code()},
                            {QStringLiteral("Language Pair"),
                             QString(source.code() + QStringLiteral(" - ") + target.code())},
                            {QStringLiteral("Text Length"), characterCount(sentText)},
                            {QStringLiteral("Position"), QStringLiteral("Main Screen")}});
}

void TextTranslatorModelImpl::cancelTranslation() {
    // translationChanged is always sent, even when nothing was running, so the screen empties the
    // target pane.
    m_debounceTimer.stop();
    dropRunningRequest();
    m_isTranslating = false;
    m_translatedCharCount = 0;
    m_snapshot.targetText.clear();
    notify(TextTranslatorModelEvent::translationChanged);
}

void TextTranslatorModelImpl::retranslate() {
    // An empty source returns without clearing anything.
    if (m_snapshot.sourceText.isEmpty())
        return;
    // Cancelling first clears the target and the count. translateNow then sends at once, whatever
    // size the change had.
    cancelTranslation();
    translateNow();
}

// MARK: Handed-over text and the language pair

bool TextTranslatorModelImpl::takeSourceText(const QString& text) {
    // A text over the limit is refused whole and leaves both texts as they were. On success only
    // sourcePhaseChanged is sent, and translating is left to the caller.
    if (exceedsSourceTextLimit(text)) {
        qCInfo(lcText, "a handed-over text of %lld characters is too long",
               static_cast<long long>(text.size()));
        notify(TextTranslatorModelEvent::sourceTextTooLong);
        return false;
    }
    m_snapshot.sourceText = text;
    notify(TextTranslatorModelEvent::sourcePhaseChanged);
    return true;
}

void TextTranslatorModelImpl::applyCapturedText() {
    const auto readable = m_dependencies.appStateReadable();
    // Without a readable app state there is nothing to take.
    if (!readable)
        return;
    const std::optional<QString> captured = readable->capturedText();
    if (!captured || captured->isEmpty())
        return;
    // Taken once: clearing it runs this again, which then finds nothing.
    if (const auto writable = m_dependencies.appStateWritable())
        writable->setCapturedText(std::nullopt);
    // Clearing happens before taking, so the nested call made by the subscription returns early.
    // Without a writable app state the text stays and is taken again at the next activate.
    if (takeSourceText(*captured))
        translateNow();
}

void TextTranslatorModelImpl::applyPendingOCRResult() {
    const auto images = m_dependencies.imageText();
    if (!images)
        return;
    const std::optional<ImageOCRResult> result = images->lastOCRResult();
    if (!result)
        return;
    // The result is cleared before it is taken, so a refused, too-long text is not offered again.
    images->clearLastOCRResult();
    if (takeSourceText(result->text))
        translateNow();
}

void TextTranslatorModelImpl::handleLanguagePairEvent(const LanguagePairEvent& event) {
    // A corrected pair leaves both texts and any running request alone.
    if (std::holds_alternative<LanguagePairEvent::corrected>(event.value))
        return;
    if (std::holds_alternative<LanguagePairEvent::swapped>(event.value)) {
        // The translation goes back the other way.
        const QString kept = m_snapshot.targetText;
        cancelTranslation();
        // The old translation becomes the source. For example, source "hola" and target "hello"
        // become source "hello", translated now. With an empty target the source becomes empty and
        // nothing is sent.
        if (takeSourceText(kept) && !kept.isEmpty())
            translateNow();
        return;
    }
    const auto scope = std::get<LanguagePairEvent::changed>(event.value).scope;
    cancelTranslation();
    // A new target language keeps the source and translates it again. A new source language
    // empties both panes, because the text no longer matches the language.
    if (scope == LanguageChangeScope::target) {
        m_snapshot.targetText.clear();
        notify(TextTranslatorModelEvent::translationChanged);
        retranslate();
        return;
    }
    m_snapshot.sourceText.clear();
    m_snapshot.targetText.clear();
    notify(TextTranslatorModelEvent::sourceTextChanged);
    notify(TextTranslatorModelEvent::translationChanged);
}

// MARK: Lifecycle

void TextTranslatorModelImpl::activate() {
    // The subscription is replaced on each call. Captured text and OCR results waiting since the
    // last activation are taken here.
    if (const auto service = textService())
        m_languageSubscription = Subscription(
            service, service->subscribe(
                         [this](const LanguagePairEvent& event) { handleLanguagePairEvent(event); }));
    applyCapturedText();
    applyPendingOCRResult();
}

void TextTranslatorModelImpl::deactivate() {
    // Cancelling bumps the upload number, so an upload finishing while the screen is away cannot
    // change the source. A capture or local dictation is left running.
    if (m_isInServerDictationSession)
        cancelServerRecording();
    m_languageSubscription.reset();
}

// MARK: Snapshot file

std::optional<QString> TextTranslatorModelImpl::storageDirectory() {
    // With no application support folder nothing is loaded or saved. The private folder is asked
    // for on every call.
    const auto folder = platform::AppPaths::appSupportFolder();
    if (!folder)
        return std::nullopt;
    platform::AppPaths::makePrivateFolder(*folder); // a failure shows when the file is written
    return folder;
}

// Any problem gives nothing, and the factory then starts the model with empty texts.
std::optional<TextTranslatorSnapshot> TextTranslatorModelImpl::loadSnapshot() {
    const auto directory = storageDirectory();
    if (!directory)
        return std::nullopt;
    const QString path = QDir(*directory).filePath(kSnapshotFileName);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage, "%s: %s", qPrintable(path), qPrintable(file.errorString()));
        return std::nullopt;
    }
    // Far more than two texts of the longest allowed length can take; a
    // larger file is not read into memory at all.
    constexpr qint64 kMaxFileSize = 8 * qint64(kMaxSourceTextLength + kMaxTargetTextLength) + 1024;
    // The cap is 8 × (100,000 + 400,000) + 1024 = 4,001,024 bytes, checked before anything is
    // read.
    if (file.size() > kMaxFileSize) {
        file.close();
        setSnapshotAside(path, QStringLiteral(".too-long"),
                         QStringLiteral("the texts are too long"));
        return std::nullopt;
    }
    // The values are read even after a parse error; the check below rejects that case all the
    // same.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    const QJsonObject object = document.object();
    const QJsonValue source = object.value(QStringLiteral("sourceText"));
    const QJsonValue target = object.value(QStringLiteral("targetText"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !source.isString() ||
        !target.isString()) {
        setSnapshotAside(path, QStringLiteral(".corrupt"),
                         error.error != QJsonParseError::NoError ? error.errorString()
                                                                 : QStringLiteral("not two texts"));
        return std::nullopt;
    }
    // Checked again in UTF-16 units, because a file under the byte cap can still hold, say, a
    // 150,000-character source.
    if (source.toString().size() > kMaxSourceTextLength ||
        target.toString().size() > kMaxTargetTextLength) {
        setSnapshotAside(path, QStringLiteral(".too-long"),
                         QStringLiteral("the texts are too long"));
        return std::nullopt;
    }
    return TextTranslatorSnapshot{source.toString(), target.toString()};
}

void TextTranslatorModelImpl::persist() {
    // Both texts are written together, including an empty target.
    const auto directory = storageDirectory();
    if (!directory)
        return;
    // A failure leaves the previous file.
    const auto saved = platform::AtomicFile::write(
        QDir(*directory).filePath(kSnapshotFileName),
        platform::writeJson(QJsonObject{{QStringLiteral("sourceText"), m_snapshot.sourceText},
                                        {QStringLiteral("targetText"), m_snapshot.targetText}}));
    if (!saved.ok())
        qCWarning(lcStorage).noquote().nospace() << "[TextTranslator] " << saved.message;
}

void TextTranslatorModelImpl::reset() {
    // The texts stay in memory, so a later persist writes them again.
    if (const auto directory = storageDirectory())
        platform::AtomicFile::remove(QDir(*directory).filePath(kSnapshotFileName));
}

// MARK: Screen capture and local dictation

void TextTranslatorModelImpl::startCapture() {
    // A second call while a capture runs is ignored.
    if (m_isCapturing)
        return;
    m_isCapturing = true;
    notify(TextTranslatorModelEvent::sourcePhaseChanged);
    m_textCapture->captureScreenText(guarded([this](const std::optional<QString>& text) {
        // A completion that arrives when no capture is in progress changes nothing.
        if (!m_isCapturing)
            return;
        m_isCapturing = false;
        // Nothing captured leaves the source untouched; only the phase goes back to empty or
        // hasText.
        if (!text || text->isEmpty()) {
            notify(TextTranslatorModelEvent::sourcePhaseChanged);
            return;
        }
        if (takeSourceText(*text))
            translateNow();
    }));
}

bool TextTranslatorModelImpl::isDictationAvailable() const {
    return dictationAvailability() != DictationAvailability::notAvailable;
}

DictationAvailability TextTranslatorModelImpl::dictationAvailability() const {
    // No service, or auto-detect as the source, means not available; otherwise the capture service
    // decides for the locale of the language code.
    const auto service = textService();
    if (!service)
        return DictationAvailability::notAvailable;
    const LanguageItem source = service->sourceLanguage();
    if (source == LanguageItem::autoDetect())
        return DictationAvailability::notAvailable;
    return m_textCapture->dictationAvailability(QLocale(source.code()));
}

std::optional<DictationUnavailableReason>
TextTranslatorModelImpl::dictationUnavailableReason() const {
    const auto service = textService();
    // Auto-detect is checked first, so it wins over languageNotSupported. With no service the
    // reason is languageNotSupported.
    if (service && service->sourceLanguage() == LanguageItem::autoDetect())
        return DictationUnavailableReason::autoDetect;
    if (!isDictationAvailable())
        return DictationUnavailableReason::languageNotSupported;
    return std::nullopt;
}

void TextTranslatorModelImpl::startDictation() {
    if (m_isDictating)
        return;
    m_isDictating = true;
    m_dictationStartError.reset();
    // Each dictation gets its own number. isCurrent needs both the flag and the number, so
    // callbacks from a dictation that ended and was restarted are ignored.
    const quint64 dictation = ++m_dictationNumber;
    notify(TextTranslatorModelEvent::sourcePhaseChanged);

    const auto service = textService();
    const QLocale locale(service ? service->sourceLanguage().code() : QString());
    // Callbacks of an ended dictation are ignored.
    const auto isCurrent = [this, dictation] {
        return m_isDictating && m_dictationNumber == dictation;
    };
    m_textCapture->startDictation(locale, guarded([this, isCurrent](const QString& partial) {
                                      if (!isCurrent())
                                          return;
                                      // A partial result replaces the whole source and waits for
                                      // the pause, so a burst of partials sends one request.
                                      m_snapshot.sourceText = partial;
                                      notify(TextTranslatorModelEvent::sourceTextChanged);
                                      scheduleTranslation();
                                  }),
                                  guarded([this, isCurrent](const std::optional<QString>& text) {
                                      if (!isCurrent())
                                          return;
                                      m_isDictating = false;
                                      if (!text || text->isEmpty()) {
                                          notify(TextTranslatorModelEvent::sourcePhaseChanged);
                                          // Said on screen, as server dictation
                                          // says it, not only in the log.
                                          m_dictationStartError =
                                              m_textCapture->dictationStartError();
                                          if (m_dictationStartError)
                                              notify(TextTranslatorModelEvent::dictationFailed);
                                          return;
                                      }
                                      // The final text replaces the source the same way a capture
                                      // does and is translated at once.
                                      if (takeSourceText(*text))
                                          translateNow();
                                  }));
}

void TextTranslatorModelImpl::stopDictation() {
    // Only asks the service to stop; m_isDictating stays set until the finish callback clears it.
    if (m_isDictating)
        m_textCapture->stopDictation();
}

// MARK: Server dictation

void TextTranslatorModelImpl::startServerRecording() {
    // A recording or upload in progress makes a second start do nothing.
    if (m_isServerRecording || m_isServerUploading)
        return;
    // A session collects several recordings into one text until it is cancelled.
    if (!m_isInServerDictationSession) {
        m_isInServerDictationSession = true;
        m_sessionAccumulatedText.clear();
    }
    // On failure m_isServerRecording stays false, but the session stays open.
    if (const auto error = m_textCapture->startServerRecording()) {
        qCWarning(lcText).noquote().nospace()
            << "[TextTranslatorModel] startServerRecording failed: " << *error;
        // Said in the dictation pop-over, which stays open for the user to
        // close.
        m_serverStartError =
            error->isEmpty() ? localized(Localizable::noMicrophoneFound()) : *error;
        notify(TextTranslatorModelEvent::sourcePhaseChanged);
        return;
    }
    m_serverStartError.reset();
    m_isServerRecording = true;
    notify(TextTranslatorModelEvent::sourcePhaseChanged);
}

void TextTranslatorModelImpl::stopServerRecording() {
    if (!m_isServerRecording)
        return;
    m_isServerRecording = false;
    m_isServerUploading = true;
    m_lastServerSTTError.reset();
    // Numbered so that only this upload's completion counts.
    const quint64 upload = ++m_uploadNumber;
    notify(TextTranslatorModelEvent::sourcePhaseChanged);

    QString language;
    if (const auto service = textService()) {
        const LanguageItem source = service->sourceLanguage();
        // The language's full code is used when it has one, else its code; it is empty when there
        // is no service.
        language = source.fullCode().value_or(source.code());
    }
    m_textCapture->stopServerRecording(
        language, guarded([this, upload](const std::variant<QString, ServerSTTError>& result) {
            // A cancelled session's upload still reports; it changes nothing.
            if (!m_isServerUploading || m_uploadNumber != upload)
                return;
            handleServerTranscription(result);
        }));
}

void TextTranslatorModelImpl::handleServerTranscription(
    const std::variant<QString, ServerSTTError>& result) {
    // An error leaves the source and the collected text as they were, and keeps the error for the
    // pop-over.
    m_isServerUploading = false;
    if (const auto* error = std::get_if<ServerSTTError>(&result)) {
        m_lastServerSTTError = *error;
    } else {
        const QString& text = std::get<QString>(result);
        // For example, "hello there" followed by "how are you" gives "hello there How are you". An
        // empty later result adds nothing.
        if (m_sessionAccumulatedText.isEmpty()) {
            m_sessionAccumulatedText = text;
        } else if (!text.isEmpty()) {
            // Later recordings continue the sentence with a capital letter.
            const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
            m_sessionAccumulatedText +=
                QLatin1Char(' ') + text.left(first).toUpper() + text.mid(first);
        }
        // The whole source becomes the session's text, so anything typed into the pane between
        // recordings is replaced.
        m_snapshot.sourceText = m_sessionAccumulatedText;
        m_lastServerSTTError.reset();
    }
    notify(TextTranslatorModelEvent::sourcePhaseChanged);
    if (!m_snapshot.sourceText.isEmpty())
        translateNow();
}

void TextTranslatorModelImpl::cancelServerRecording() {
    // Bumped before the service is told, so a completion delivered during the cancel call is
    // ignored too.
    ++m_uploadNumber; // the cancelled upload's completion must find nothing to do
    m_textCapture->cancelServerRecording();
    m_isServerRecording = false;
    m_isServerUploading = false;
    m_isInServerDictationSession = false;
    m_sessionAccumulatedText.clear();
    m_lastServerSTTError.reset();
    m_serverStartError.reset();
    notify(TextTranslatorModelEvent::sourcePhaseChanged);
}

// MARK: Factory

std::shared_ptr<TextTranslatorModel>
TextTranslatorModelFactory::make(std::shared_ptr<TextCaptureService> textCapture,
                                 Dependencies dependencies) {
    // The snapshot is loaded before the model is built, so a new model starts with the saved texts
    // or with empty ones.
    return std::make_shared<TextTranslatorModelImpl>(
        TextTranslatorModelImpl::loadSnapshot().value_or(TextTranslatorSnapshot{}),
        std::move(textCapture), std::move(dependencies));
}

QString sourceTextTooLongTitle() {
    return localized(Localizable::textTooLongTitle());
}

QString sourceTextTooLongMessage() {
    // The limit is formatted for the user's locale, for example "100,000" in English.
    return localized(Localizable::textTooLongMessage(QLocale().toString(kMaxSourceTextLength)));
}
