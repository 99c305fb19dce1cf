// The program's side of speech recognition: the recognisers live in the
// "speech" module (SpeechRecognition.cpp and LiveSpeechRecognizer.cpp over
// PocketSphinx), loaded the first time one is asked something. Without the
// module no locale is available and recognition fails with the reason.

#include "platform/modules/SpeechModule.h"
#include "platform/EngineModule.h"
#include "platform/LiveSpeechRecognizer.h"
#include "platform/SpeechRecognition.h"

namespace platform {
namespace {

// Builds the message that recognizeFile and startStream return when the module cannot be loaded;
// the reason is the text EngineModule wrote into the error string.
QString unavailable(const QString& reason) {
    return QStringLiteral("Speech recognition is unavailable: %1").arg(reason);
}

// Each method asks m_engine for the engine anew. When there is none, the method answers with a
// neutral value rather than failing: no locales, not available, or authorised.
class LoadedSpeechRecognition final : public SpeechRecognition {
public:
    Authorization authorizationStatus() const override {
        const auto engine = m_engine.get();
        // Linux asks no permission: without the module, no locale is
        // available instead.
        return engine ? engine->authorizationStatus() : Authorization::authorized;
    }
    // The handler is moved into the engine, which calls it. Without the engine, it is called here,
    // synchronously, on the caller's thread.
    void requestAuthorization(std::function<void(Authorization)> handler) override {
        if (const auto engine = m_engine.get())
            engine->requestAuthorization(std::move(handler));
        else
            handler(Authorization::authorized);
    }
    QStringList supportedLocales() const override {
        const auto engine = m_engine.get();
        return engine ? engine->supportedLocales() : QStringList();
    }
    bool isAvailable(const QString& localeId) override {
        const auto engine = m_engine.get();
        return engine && engine->isAvailable(localeId);
    }
    Result recognizeFile(const QString& localeId, const QString& wavPath,
                         const std::atomic<bool>& cancelled) override {
        QString error;
        // Only this method and startStream collect the loader's error, since only they report a
        // failure message.
        const auto engine = m_engine.get(&error);
        if (!engine)
            return Failure{unavailable(error)};
        return engine->recognizeFile(localeId, wavPath, cancelled);
    }

private:
    // Mutable so that the const methods can call get(), which may load the module.
    mutable EngineModule::Deferred<SpeechModule, SpeechRecognition> m_engine{
        "speech", &SpeechModule::makeSpeechRecognition};
};

class LoadedLiveSpeechRecognizer final : public LiveSpeechRecognizer {
public:
    bool isAvailable(const QString& localeId) const override {
        const auto engine = m_engine.get();
        return engine && engine->isAvailable(localeId);
    }
    std::unique_ptr<SpeechStream> startStream(const QString& localeId, QString* error) override {
        QString reason;
        const auto engine = m_engine.get(&reason);
        if (!engine) {
            // The error pointer may be null; the reason is then dropped, and the nullptr alone
            // tells the caller that starting failed.
            if (error)
                *error = unavailable(reason);
            return nullptr;
        }
        // The engine writes its own failures to the same error pointer.
        return engine->startStream(localeId, error);
    }

private:
    mutable EngineModule::Deferred<SpeechModule, LiveSpeechRecognizer> m_engine{
        "speech", &SpeechModule::makeLiveSpeechRecognizer};
};

} // namespace

// Nothing is loaded here; the wrapper's Deferred loads the module on the first call that needs it.
std::shared_ptr<SpeechRecognition> makeSpeechRecognition() {
    return std::make_shared<LoadedSpeechRecognition>();
}

std::shared_ptr<LiveSpeechRecognizer> makeLiveSpeechRecognizer() {
    return std::make_shared<LoadedLiveSpeechRecognizer>();
}

} // namespace platform
