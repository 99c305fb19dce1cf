#pragma once

#include "services/capture/TextCaptureDependencies.h"

#include <QLocale>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Whether speech in a language can be dictated, and where it is recognised:
// on this machine, or by the backend.
enum class DictationAvailability { notAvailable, local, server };

// Why recognising a server recording failed.
struct ServerSTTError {
    struct serverError {
        QString message;
    };
    struct networkError {};
    struct emptyResult {};

    std::variant<serverError, networkError, emptyResult> value;
};

// Everything that happens outside the application's own windows: the two
// global shortcuts and the copying of the selected text, screen capture with
// text recognition, the permissions these need, on-device dictation and the
// recording of dictation for the backend. Every call is made on the main
// thread, and every handler and completion runs there.
class TextCaptureService {
public:
    using CaptureCompletion = std::function<void(std::optional<QString>)>;
    // The copied text and the pointer position in global desktop
    // coordinates (top-left origin, logical pixels).
    using HotkeyHandler = std::function<void(const QString& text, QPoint point)>;
    using CaptureScreenHandler = std::function<void()>;
    using ScreenCaptureUnavailableHandler = std::function<void(const QString& reason)>;
    using PartialResult = std::function<void(const QString&)>;
    using FinishResult = std::function<void(std::optional<QString>)>;
    using Transcription = std::function<void(std::variant<QString, ServerSTTError>)>;

    virtual ~TextCaptureService() = default;

    // --- Screen text, the selection and the global shortcuts ---

    // Lets the user pick a screen region and recognises its text (lines
    // joined by "\n"). The completion runs once, with none when nothing was
    // captured or recognised. One capture runs at a time: a request made
    // while one runs completes with none and changes nothing.
    virtual void captureScreenText(CaptureCompletion completion) = 0;
    // Stores what tells the user why screen capture cannot work in this
    // session; the service itself shows nothing.
    virtual void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler handler) = 0;
    // Copies the selection of the application in front and completes with
    // the new clipboard text, or none.
    virtual void captureSelectedText(CaptureCompletion completion) = 0;
    // Stores the translate-shortcut handler, turns the shortcut monitor on
    // and tries to start listening to the keyboard.
    virtual void setHotkeyHandler(HotkeyHandler handler) = 0;
    // Stores the capture-shortcut handler, replacing any earlier one.
    virtual void setCaptureScreenHandler(CaptureScreenHandler handler) = 0;
    // Tries to start listening to the keyboard again (nothing before a
    // hotkey handler was set).
    virtual void retryEventTapInstall() = 0;
    // True exactly while the keyboard is being listened to.
    virtual bool isEventTapActive() const = 0;
    // While true every keyboard event is ignored (set while a shortcut is
    // being recorded).
    virtual bool isHotkeySuspended() const = 0;
    virtual void setHotkeySuspended(bool suspended) = 0;

    // --- Permissions ---

    virtual void requestAccessibilityPermission() = 0;
    virtual bool isScreenRecordingGranted() const = 0;
    virtual void requestScreenRecordingPermission() = 0;

    // --- Dictation ---

    virtual bool isDictating() const = 0;
    bool canDictate(const QLocale& locale) const {
        return dictationAvailability(locale) != DictationAvailability::notAvailable;
    }
    virtual DictationAvailability dictationAvailability(const QLocale& locale) const = 0;

    // On-device recognition from the microphone: onPartial gets the whole
    // utterance so far each time it changes; onFinish runs once when the
    // dictation ends (final result, error or stop) with the last text.
    virtual void startDictation(const QLocale& locale, PartialResult onPartial,
                                FinishResult onFinish) = 0;
    // Ends the audio; the dictation then finishes through onFinish.
    virtual void stopDictation() = 0;
    // Why the microphone kept the last on-device dictation from starting
    // (its description, as startServerRecording gives it); none once a
    // dictation starts.
    virtual std::optional<QString> dictationStartError() const { return std::nullopt; }

    virtual bool isRecordingForServer() const = 0;
    // Starts recording the microphone for server recognition; the error's
    // description when recording cannot start.
    virtual std::optional<QString> startServerRecording() = 0;
    // Stops the recording and has it recognised in `languageCode`; the
    // completion runs once with a non-empty text or the error.
    virtual void stopServerRecording(const QString& languageCode, Transcription completion) = 0;
    // Abandons the recording or its upload; a cancelled upload still ends in
    // its completion, with networkError.
    virtual void cancelServerRecording() = 0;
};

namespace TextCaptureFactory {
// The capture service over the given parts.
std::shared_ptr<TextCaptureService> make(TextCaptureDependencies dependencies);
} // namespace TextCaptureFactory
