/*
 * Fakes that a TextTranslatorModel is built over in tests. ModelFakes owns one shared instance of
 * each, and makeModel passes each one to the model's factory through a lambda, so the test keeps
 * pointers to the same objects the model uses. The fakes store calls instead of doing work:
 * translate requests, history entries, analytics events, and capture, dictation and upload
 * callbacks. A test drives the model by answering or invoking what was stored, then checks the
 * recorded lists.
 */
#pragma once

// Stand-ins for the services around the text translator model, shared by
// its tests and its benchmark.

#include "core/AnalyticsService.h"
#include "core/AppState.h"
#include "flows/translators/text/TextTranslatorModel.h"
#include "services/capture/TextCaptureService.h"
#include "services/history/TranslationHistoryService.h"
#include "services/image/ImageOCRResult.h"
#include "core/events/SubscriberList.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RegistryScreens.h"

#include <QList>
#include <QVariantMap>
#include <chrono>
#include <deque>
#include <memory>

namespace textfakes {

// Keeps every translate call until the test answers it.
class FakeTextService final : public TextTranslatorService {
public:
    // One pending translate call; its completion stays uncalled until answer is called.
    struct Request {
        QString text;
        TextTranslationCompletion completion;
    };

    // The current pair. setSource, setTarget and swap change only these fields and notify no
    // subscriber, so a test calls publish to announce a change.
    LanguageItem source = LanguageItem(QStringLiteral("de"), QStringLiteral("German"));
    LanguageItem target = LanguageItem::en();
    QList<Request> requests;
    // Counts the calls to recordTranslation.
    int recorded = 0;

    // Answers request `index` (oldest first).
    void answer(qsizetype index, const TextTranslationResult& result) {
        // No bounds check, so index must be below requests.size(). The request stays in the list
        // after it is answered, so indexes stay stable and the same request could be answered
        // again.
        requests[index].completion(result);
    }
    QStringList requestTexts() const {
        QStringList texts;
        for (const Request& r : requests)
            texts << r.text;
        return texts;
    }
    // Sends event to every handler added through subscribe.
    void publish(LanguagePairEvent event) { pairEvents.notify(event); }
    // Lets a test check that the model has subscribed, and later unsubscribed, from pair events.
    size_t pairSubscribers() const { return pairEvents.size(); }

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& language, bool) override { source = language; }
    void setTarget(const LanguageItem& language, bool) override { target = language; }
    void swap() override { std::swap(source, target); }
    bool supportsAutoDetection() const override { return true; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler handler) override {
        return pairEvents.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { pairEvents.unsubscribe(token); }

    bool offlineMode() const override { return false; }
    void setOfflineMode(bool) override {}
    void translate(const QString& text, TextTranslationCompletion completion) override {
        // Appended and never answered here, so requests[0] is always the oldest call.
        requests.append({text, std::move(completion)});
    }
    // Dropped: the completion is never called, so anything waiting on it stays pending.
    void translateBetween(const QString&, const QString&, const QString&,
                          TextTranslationCompletion) override {}
    void recordTranslation() override { ++recorded; }
    SubscriptionToken subscribeEvents(EventHandler) override { return {}; }
    void unsubscribeEvents(const SubscriptionToken&) override {}
    void wipe() override {}

private:
    SubscriberList<LanguagePairEvent> pairEvents;
};

class FakeHistory final : public TranslationHistoryService {
public:
    struct Entry {
        QString source, target, sourceText, targetText;
        // Defaulted equality compares all four strings, so tests can compare whole entries.
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    QList<Entry> added;

    QList<TranslationHistoryRecord> records() const override { return {}; }
    void add(const LanguageItem& source, const LanguageItem& target, const QString& sourceText,
             const QString& targetText) override {
        // Stores the language codes, not the items, in call order.
        added.append({source.code(), target.code(), sourceText, targetText});
    }
    void deleteRecord(const QUuid&) override {}
    void clearAll() override {}
    void wipe() override {}
    SubscriptionToken subscribe(Handler) override { return {}; }
    void unsubscribe(const SubscriptionToken&) override {}
};

class FakeAnalytics final : public AnalyticsService {
public:
    // Each capture call is appended in order with its properties; the other calls record nothing.
    QList<std::pair<QString, QVariantMap>> captured;

    void start() override {}
    void identify(const QString&) override {}
    void identifyAccount(const QString&) override {}
    void reset() override {}
    void capture(const QString& event, const QVariantMap& properties) override {
        captured.append({event, properties});
    }
};

class FakeImageText final : public ImageOCRResultSource {
public:
    // Returned by lastOCRResult until clearLastOCRResult resets it, so the same result is read
    // again until it is cleared.
    std::optional<ImageOCRResult> pending;
    std::optional<ImageOCRResult> lastOCRResult() const override { return pending; }
    void clearLastOCRResult() override { pending.reset(); }
};

// Keeps each callback for the test to call.
class FakeCapture final : public TextCaptureService {
public:
    // Completions of captureScreenText, kept uncalled for the test to invoke.
    QList<CaptureCompletion> captures;
    // Each startDictation appends its pair, and stopDictation removes nothing, so isDictating
    // stays true once any dictation has started.
    QList<std::pair<PartialResult, FinishResult>> dictations;
    QStringList dictationLocales;
    int stopDictationCalls = 0;
    std::optional<QString> dictationError;
    std::optional<QString> recordingError;
    int recordingsStarted = 0;
    QList<std::pair<QString, Transcription>> uploads;
    int cancels = 0;
    // The same answer for every locale.
    DictationAvailability availability = DictationAvailability::local;

    void captureScreenText(CaptureCompletion completion) override {
        captures.append(std::move(completion));
    }
    // Selected-text capture completes at once with no text, unlike screen capture.
    void captureSelectedText(CaptureCompletion completion) override { completion(std::nullopt); }
    void setHotkeyHandler(HotkeyHandler) override {}
    void setCaptureScreenHandler(CaptureScreenHandler) override {}
    void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler) override {}
    void retryEventTapInstall() override {}
    bool isEventTapActive() const override { return false; }
    bool isHotkeySuspended() const override { return false; }
    void setHotkeySuspended(bool) override {}
    void requestAccessibilityPermission() override {}
    bool isScreenRecordingGranted() const override { return true; }
    void requestScreenRecordingPermission() override {}
    bool isDictating() const override { return !dictations.isEmpty(); }
    // Counts only successful starts, and nothing decrements it, so this stays true after stop or
    // cancel.
    bool isRecordingForServer() const override { return recordingsStarted > 0; }
    DictationAvailability dictationAvailability(const QLocale&) const override {
        return availability;
    }
    void startDictation(const QLocale& locale, PartialResult onPartial,
                        FinishResult onFinish) override {
        dictationLocales << locale.name();
        dictations.append({std::move(onPartial), std::move(onFinish)});
    }
    void stopDictation() override { ++stopDictationCalls; }
    // Set by a test to make dictationStartError report a failure.
    std::optional<QString> dictationStartError() const override { return dictationError; }
    std::optional<QString> startServerRecording() override {
        // With recordingError set, nothing is counted and the error text is returned. Otherwise
        // the count grows and nullopt is returned.
        if (!recordingError)
            ++recordingsStarted;
        return recordingError;
    }
    void stopServerRecording(const QString& language, Transcription completion) override {
        // Kept for each call; the test calls the Transcription later to answer that upload.
        uploads.append({language, std::move(completion)});
    }
    // Like the real service: a cancelled upload still reports, with
    // networkError, before this returns.
    void cancelServerRecording() override {
        ++cancels;
        // Only the latest upload is answered. The entry stays in uploads, so a second cancel
        // answers it again, and earlier uploads are never answered here.
        if (!uploads.isEmpty())
            uploads.last().second(ServerSTTError{ServerSTTError::networkError{}});
    }
};

// The fakes a text translator model is built among, and the model built
// over them.
struct ModelFakes {
    std::shared_ptr<FakeTextService> text = std::make_shared<FakeTextService>();
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<FakeImageText> images = std::make_shared<FakeImageText>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<AppState> appState = AppStateFactory::make();

    // Each call builds a new model over the same fakes. appStateReadable and appStateWritable both
    // return the one appState, so writes through one show through the other. The debounce delay is
    // whatever the caller passes.
    std::shared_ptr<TextTranslatorModel> makeModel(std::chrono::milliseconds debounceDelay) const {
        TextTranslatorModelFactory::Dependencies deps;
        deps.textTranslator = [t = text] { return t; };
        deps.history = [h = history] { return h; };
        deps.analytics = [a = analytics] { return a; };
        deps.imageText = [i = images] { return i; };
        deps.appStateReadable = [s = appState] { return s; };
        deps.appStateWritable = [s = appState] { return s; };
        deps.debounceDelay = debounceDelay;
        return TextTranslatorModelFactory::make(capture, testsupport::withRegistry(deps));
    }
};

} // namespace textfakes
