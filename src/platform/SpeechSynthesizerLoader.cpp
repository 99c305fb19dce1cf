// The program's side of speech synthesis: the synthesiser lives in the
// "voice" module (SpeechSynthesizer.cpp over espeak-ng). The text screen
// asks which languages have a voice as soon as it is shown, so the module is
// loaded and the engine set up on a worker thread as soon as a synthesiser
// is made, and a question waits only for what is left of that. Without the
// module no language has a voice.

#include "platform/modules/VoiceModule.h"
#include "platform/EngineModule.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechSynthesizer.h"

namespace platform {
namespace {

class LoadedSpeechSynthesizer final : public SpeechSynthesizer {
public:
    bool hasVoice(const QString& language) override {
        const auto engine = m_engine.get();
        return engine && engine->hasVoice(language);
    }
    std::optional<Audio> synthesize(const QString& text, const QString& language,
                                    int wordsPerMinute,
                                    const std::atomic<bool>& cancelled) override {
        const auto engine = m_engine.get();
        if (!engine)
            return std::nullopt;
        return engine->synthesize(text, language, wordsPerMinute, cancelled);
    }

private:
    EngineModule::Deferred<VoiceModule, SpeechSynthesizer, QString> m_engine{
        "voice", &VoiceModule::makeSpeechSynthesizer, EngineModule::speechDataFolder()};
};

} // namespace

std::shared_ptr<SpeechSynthesizer> makeSpeechSynthesizer() {
    auto synthesizer = std::make_shared<LoadedSpeechSynthesizer>();
    // Loads the module and reads the voices (espeak-ng sets itself up on
    // the first question).
    runOffMain([synthesizer] { synthesizer->hasVoice(QStringLiteral("en")); });
    return synthesizer;
}

} // namespace platform
