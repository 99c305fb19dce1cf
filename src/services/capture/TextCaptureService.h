#pragma once

#include <QLocale>
#include <QString>
#include <functional>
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

// Screen capture and dictation into the text screen's source. Every
// completion and handler is called on the main thread.
class TextCaptureService {
public:
    using CaptureCompletion = std::function<void(std::optional<QString>)>;
    using PartialResult = std::function<void(const QString&)>;
    using FinishResult = std::function<void(std::optional<QString>)>;
    using Transcription = std::function<void(std::variant<QString, ServerSTTError>)>;

    virtual ~TextCaptureService() = default;

    // Lets the user pick a screen region and recognises its text (lines
    // joined by "\n"). The completion runs once, with none when nothing was
    // captured or recognised.
    virtual void captureScreenText(CaptureCompletion completion) = 0;

    virtual DictationAvailability dictationAvailability(const QLocale& locale) const = 0;

    // On-device recognition from the microphone: onPartial gets the whole
    // utterance so far each time it changes; onFinish runs once when the
    // dictation ends (final result, error or stop) with the last text.
    virtual void startDictation(const QLocale& locale, PartialResult onPartial,
                                FinishResult onFinish) = 0;
    // Ends the audio; the dictation then finishes through onFinish.
    virtual void stopDictation() = 0;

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
