#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"
#include "services/capture/TextCaptureService.h"
#include "core/events/FlowModelBase.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class AppStateReadable;
class AppStateWritable;
class ImageOCRResultSource;
class TextTranslatorService;
class TranslationHistoryService;

// What the source pane is doing, first match wins: a screen capture, a
// local dictation, a server recording or its upload, else empty or text.
enum class SourcePhase { empty, capturing, dictating, serverRecording, serverUploading, hasText };

// What changed in the model; the screen reads the new state afresh.
enum class TextTranslatorModelEvent {
    sourcePhaseChanged,
    sourceTextChanged,
    translationStarted,
    translationChanged,
    translationFailed,
    // A text handed over (a capture, the clipboard, a history record) was
    // longer than the source may be and was not taken; nothing changed.
    sourceTextTooLong,
    // On-device dictation could not start: the microphone gave no input or
    // could not be used (dictationStartError says why).
    dictationFailed,
};

// The most characters (UTF-16 code units) the source pane takes, so that no
// text can hold the window up while it is laid out; a longer text is
// refused whole with sourceTextTooLongMessage(). The target pane, holding a
// translation that may run longer than its source, takes four times as many.
inline constexpr int kMaxSourceTextLength = 100'000;
inline constexpr int kMaxTargetTextLength = 4 * kMaxSourceTextLength;

// Whether `text` is longer than a source may be; every place that takes a
// text to translate (the source pane, the pop-up) asks this.
inline bool exceedsSourceTextLimit(const QString& text) {
    return text.size() > kMaxSourceTextLength;
}

// The title and the explanation shown when a text is refused.
QString sourceTextTooLongTitle();
QString sourceTextTooLongMessage();

// Why dictation is not offered for the current source language.
enum class DictationUnavailableReason { autoDetect, languageNotSupported };

// The text translation screen's model: the two texts, when an edit is
// translated, and the capture and dictation inputs. Main thread only. No
// operation reports to its caller; outcomes arrive as events.
class TextTranslatorModel : public virtual EventSource<TextTranslatorModelEvent> {
public:
    virtual SourcePhase sourcePhase() const = 0;
    virtual QString sourceText() const = 0;
    virtual QString targetText() const = 0;
    virtual bool isTranslating() const = 0;
    // Characters (as the user sees them) of the text last sent; 0 after a
    // cancellation.
    virtual int translatedCharCount() const = 0;

    // For the current source language, asked afresh on every read.
    virtual bool isDictationAvailable() const = 0;
    virtual DictationAvailability dictationAvailability() const = 0;
    virtual std::optional<DictationUnavailableReason> dictationUnavailableReason() const = 0;

    // The source pane's whole text after an edit: translated after a pause
    // of 1.25 s, at once when the length changed by three or more, not at
    // all when only surrounding white space changed.
    virtual void setSourceText(const QString& text) = 0;
    // Replaces the target text only: no event, no request.
    virtual void setTargetText(const QString& text) = 0;
    // Drops the pending and the running request and empties the target.
    virtual void cancelTranslation() = 0;
    // Translates the source text again, when there is one.
    virtual void retranslate() = 0;

    virtual void startCapture() = 0;
    virtual void startDictation() = 0;
    virtual void stopDictation() = 0;
    // Why the last on-device dictation could not start, until the next one.
    virtual std::optional<QString> dictationStartError() const = 0;

    virtual bool isInServerDictationSession() const = 0;
    // The failure of the last upload, until the next stop, success or cancel.
    virtual std::optional<ServerSTTError> lastServerSTTError() const = 0;
    // Why the last server recording could not start (no microphone, access
    // denied), until the next start or cancel.
    virtual std::optional<QString> serverRecordingStartError() const = 0;
    virtual void startServerRecording() = 0;
    virtual void stopServerRecording() = 0;
    virtual void cancelServerRecording() = 0;

    // Deletes the snapshot file; the texts in memory stay.
    virtual void reset() = 0;
};

namespace TextTranslatorModelFactory {

// The services the model reaches, looked up at each use. An empty member:
// no such service.
struct Dependencies {
    ServiceGetter<TextTranslatorService> textTranslator;
    ServiceGetter<TranslationHistoryService> history;
    ServiceGetter<ImageOCRResultSource> imageText;
    ServiceGetter<AnalyticsService> analytics;
    ServiceGetter<AppStateReadable> appStateReadable;
    ServiceGetter<AppStateWritable> appStateWritable;
    // The pause after the last small edit before it is translated.
    std::chrono::milliseconds debounceDelay{1250};

    // Fills the empty members with the getters of `services`.
    void fillFrom(const ScreenServices& services);
};

// The model with the texts of "textTranslator.json" (empty when there is no
// readable snapshot). `textCapture` null: no capture or dictation offered.
std::shared_ptr<TextTranslatorModel> make(std::shared_ptr<TextCaptureService> textCapture,
                                          Dependencies dependencies);

} // namespace TextTranslatorModelFactory
