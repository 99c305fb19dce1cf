#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace platform {

// Speech synthesis on this machine, into 16-bit mono samples.
class SpeechSynthesizer {
public:
    struct Audio {
        QByteArray samples; // 16-bit little-endian mono
        int sampleRate = 0;
    };

    virtual ~SpeechSynthesizer() = default;

    // Whether an installed voice speaks the language, named as the engine
    // names it ("en-us", "cmn", "de").
    virtual bool hasVoice(const QString& language) = 0;
    // Renders the text with the language's voice at `wordsPerMinute`.
    // Blocks: call it off the main thread; calls are serialised. A set
    // `cancelled` ends it early with nothing.
    virtual std::optional<Audio> synthesize(const QString& text, const QString& language,
                                            int wordsPerMinute,
                                            const std::atomic<bool>& cancelled) = 0;
};

// espeak-ng, set up on first use; one for the process.
std::shared_ptr<SpeechSynthesizer> makeSpeechSynthesizer();

} // namespace platform
