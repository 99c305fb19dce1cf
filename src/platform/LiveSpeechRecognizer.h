#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace platform {

// One utterance of live speech being recognised. Not thread-safe: use it
// from one thread at a time (a worker queue), as it blocks.
class SpeechStream {
public:
    virtual ~SpeechStream() = default;
    // 16 kHz mono samples; false when the recogniser failed.
    virtual bool append(const std::int16_t* samples, qsizetype count) = 0;
    // The words recognised so far.
    virtual QString hypothesis() = 0;
    // Ends the utterance and answers its final text; nothing can be
    // appended afterwards.
    virtual QString finish() = 0;
};

// Recognition of live speech on this machine with the installed models.
class LiveSpeechRecognizer {
public:
    virtual ~LiveSpeechRecognizer() = default;
    // Whether a model for the locale ("en_US") is installed. Cheap.
    virtual bool isAvailable(const QString& localeId) const = 0;
    // A fresh utterance; nullptr with `error` set when the model cannot be
    // loaded or another stream holds it. Loading blocks the first time:
    // call it off the main thread.
    virtual std::unique_ptr<SpeechStream> startStream(const QString& localeId, QString* error) = 0;
};

// PocketSphinx; its models stay loaded once used. One for the process.
std::shared_ptr<LiveSpeechRecognizer> makeLiveSpeechRecognizer();

} // namespace platform
