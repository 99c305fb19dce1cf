#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform {

// Speech recognition of audio files on this machine, over the speech models
// installed on the system.
class SpeechRecognition {
public:
    enum class Authorization { notDetermined, denied, restricted, authorized };

    // A recognised text, or the reason recognition failed.
    struct Failure {
        QString message;
    };
    using Result = std::variant<QString, Failure>;

    virtual ~SpeechRecognition() = default;

    virtual Authorization authorizationStatus() const = 0;
    // Calls back once, on any thread.
    virtual void requestAuthorization(std::function<void(Authorization)> handler) = 0;
    // Locale identifiers ("en_US") of the installed models.
    virtual QStringList supportedLocales() const = 0;
    // Whether a model for the locale is installed and loads.
    virtual bool isAvailable(const QString& localeId) = 0;
    // Recognises a 16 kHz mono 16-bit WAV file as one fresh utterance. Blocks;
    // call it off the main thread, one call at a time. `cancelled` is looked
    // at between blocks of audio: a cancel ends it with a failure.
    virtual Result recognizeFile(const QString& localeId, const QString& wavPath,
                                 const std::atomic<bool>& cancelled) = 0;
};

// The system's recogniser; authorisation is always granted.
std::shared_ptr<SpeechRecognition> makeSpeechRecognition();

} // namespace platform
