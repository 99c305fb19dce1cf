#pragma once

#include "core/events/SubscriberList.h"
#include "services/voice/VoiceService.h"

#include <QObject>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <memory>
#include <optional>

class AnalyticsService;
class AppConfig;
class LanguageStore;
class NetworkStatusService;
namespace platform {
class AudioDataPlayer;
class HttpClient;
class HttpTask;
class PcmPlayer;
class SerialQueue;
class SpeechSynthesizer;
struct HttpError;
struct HttpResponse;
} // namespace platform

namespace VoiceFactory {

// What the service works with. An empty getter, or one answering null,
// means there is none; the other empty members take the platform's own.
struct Dependencies {
    // The catalogue (the languages the backend reads aloud).
    std::function<std::shared_ptr<LanguageStore>()> languageStore{};
    std::function<std::shared_ptr<AnalyticsService>()> analytics{};
    // The backend's address; none: the backend's voice fails.
    std::function<std::shared_ptr<AppConfig>()> config{};
    std::shared_ptr<platform::SpeechSynthesizer> synthesizer{};
    std::function<std::unique_ptr<platform::PcmPlayer>()> pcmPlayer{};
    std::function<std::unique_ptr<platform::AudioDataPlayer>()> dataPlayer{};
    platform::HttpClient* client = nullptr;
    // Null: the request wrappers' process-wide connectivity monitor.
    std::shared_ptr<NetworkStatusService> networkStatus{};
};

std::shared_ptr<VoiceService> make(Dependencies dependencies);

} // namespace VoiceFactory

// The speech engine's language for a catalogue code ("en" → "en-us",
// "zh-Hans" → "cmn"); codes the engine spells the same pass unchanged.
QString synthesizerLanguageFor(const QString& languageCode);

// The text-to-speech address: the endpoint with lang, text, platform,
// gender, rate and pitch, every value percent-encoded ("+" as %2B, a space
// as %20). A text whose encoded form is longer than `maxEncodedTextBytes`
// is cut at the last sentence end, else word end, that fits.
QUrl textToSpeechURL(const QString& endpoint, const QString& language, const QString& text,
                     const QString& rate, int maxEncodedTextBytes);

// Reads texts aloud: with the device's speech engine when it has a voice
// for the language, else through the backend's text-to-speech endpoint when
// the catalogue marks the language for speech synthesis. One speech at a
// time; main thread only.
class VoiceServiceImpl final : public VoiceService,
                               public std::enable_shared_from_this<VoiceServiceImpl> {
public:
    enum class PlaybackMode { idle, local, server };

    // The encoded text that one request may carry: the whole address then
    // stays below the 8 KiB that servers commonly accept.
    static constexpr int kMaxEncodedTextBytes = 6000;

    explicit VoiceServiceImpl(VoiceFactory::Dependencies dependencies);
    ~VoiceServiceImpl() override;

    VoiceAvailability availability(const QLocale& locale) const override;
    void speak(const QString& text, const QLocale& locale, VoiceSpeedOption speed) override;
    bool isSpeaking() const override { return m_isSpeaking; }
    void stop() override;
    SubscriptionToken subscribe(Handler handler) override;
    void unsubscribe(const SubscriptionToken& token) override;

    PlaybackMode playbackMode() const { return m_playbackMode; }

private:
    // The device engine's language for the locale, when it has a voice.
    std::optional<QString> localVoice(const QLocale& locale) const;
    void speakLocally(const QString& text, const QString& voice, VoiceSpeedOption speed);
    void speakOnServer(const QString& text, const QLocale& locale, VoiceSpeedOption speed);
    void localAudioReady(quint64 utterance, std::optional<QByteArray> samples, int sampleRate);
    void speechEnded(quint64 utterance);
    void handleServerReply(const QUuid& task, const std::optional<QByteArray>& data,
                           const std::optional<platform::HttpResponse>& response,
                           const std::optional<platform::HttpError>& error);
    void playbackEnded(const QUuid& task);
    void endSpeech();
    void notify(VoiceEvent event);

    std::shared_ptr<LanguageStore> languageStore() const;
    platform::PcmPlayer& pcmPlayer();
    platform::AudioDataPlayer& dataPlayer();

    VoiceFactory::Dependencies m_dependencies;
    std::shared_ptr<platform::SpeechSynthesizer> m_synthesizer;
    std::unique_ptr<platform::SerialQueue> m_synthesisQueue;
    std::unique_ptr<platform::PcmPlayer> m_pcmPlayer;
    std::unique_ptr<platform::AudioDataPlayer> m_audioPlayer;
    QObject m_context;

    bool m_isSpeaking = false;
    SubscriberList<VoiceEvent> m_subscribers;
    std::shared_ptr<platform::HttpTask> m_serverTask;
    std::optional<QUuid> m_currentServerTaskID;
    PlaybackMode m_playbackMode = PlaybackMode::idle;
    // The current device utterance; reports of earlier ones are dropped.
    quint64 m_utterance = 0;
    std::shared_ptr<std::atomic<bool>> m_synthesisCancelled;
};
