/*
 * Reads text aloud along one of two paths chosen per call: a speech synthesizer on this machine
 * when it has a voice for the locale, or else the backend's textToSpeech endpoint when the
 * catalogue marks the language for speech synthesis. The local path synthesizes on a serial
 * background queue and plays the samples on a PCM player; the server path sends a GET and hands
 * the body to an audio data player. m_playbackMode, together with m_utterance or
 * m_currentServerTaskID, tags the speech in progress, so callbacks from a stopped or replaced
 * speech are dropped. Subscribers hear started when a path begins and finished only from
 * endSpeech.
 */
#include "services/voice/VoiceServiceImpl.h"

#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "platform/AudioOutput.h"
#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechSynthesizer.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/languages/LanguageStore.h"
#include "services/languages/LocaleLanguage.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <cmath>
#include <vector>

namespace {

// The mode name a catalogue language must support for availability to answer server.
const QString kSpeechSynthesisMode = QStringLiteral("Speech synthesis");
// The engine's normal speed, which the normal utterance rate 0.5 stands for.
constexpr double kNormalWordsPerMinute = 175.0;
// Speeds map linearly onto the engine's words per minute: rate 0.5 gives 175, rate 0.25 gives
// 87.5, which lround makes 88, and rate 1.0 gives 350.
constexpr double kNormalUtteranceRate = 0.5;

// The language code of a locale when the catalogue does not hold it.
QString plainLanguageCode(const QLocale& locale) {
    // C and AnyLanguage have no code, and an empty code means neither a local voice nor a server
    // language; otherwise this is Qt's code for the language, for example "de" for German.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(locale.language());
}

// Bytes of `c` once percent-encoded as a query value.
int encodedBytes(char32_t c) {
    // The characters that QUrl::toPercentEncoding leaves alone by default cost one byte; every
    // other character costs three per UTF-8 byte: a space 3, "é" (2 UTF-8 bytes) 6, a character
    // beyond U+FFFF (4 bytes) 12.
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved)
        return 1;
    const int utf8 = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return 3 * utf8;
}

// The longest start of `text` whose encoded form fits, cut at a sentence
// end when one fits, else at a word end, else between two characters.
QString fittingText(const QString& text, int maxEncodedBytes) {
    // encodedBefore[i]: encoded bytes of text.left(i).
    std::vector<qint64> encodedBefore(size_t(text.size()) + 1, 0);
    // encodedBefore is a running total indexed by UTF-16 position. For a surrogate pair, the
    // position between its halves keeps the total from before the pair: "a" followed by U+1F600
    // gives 0, 1, 1, 13.
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        const qint64 before = encodedBefore[size_t(i)];
        encodedBefore[size_t(i + 1)] = before + (width == 2 ? 0 : encodedBytes(c));
        if (width == 2)
            encodedBefore[size_t(i + 2)] = before + encodedBytes(c);
        i += width;
    }
    // A text that fits is returned as it is, without trimming.
    if (encodedBefore.back() <= maxEncodedBytes)
        return text;
    // Sentence ends are tried first, then word ends, then single characters. Each pass walks its
    // boundaries forward, stops at the first one past the limit and keeps the last one that fit;
    // word boundaries count only where an item ends. Example with limit 10 and "Hi there. Bye":
    // the first sentence end costs 14 bytes, so no sentence fits, and the word end after "there"
    // costs exactly 10, giving "Hi there".
    for (const auto type : {QTextBoundaryFinder::Sentence, QTextBoundaryFinder::Word,
                            QTextBoundaryFinder::Grapheme}) {
        QTextBoundaryFinder finder(type, text);
        qsizetype best = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            if (encodedBefore[size_t(at)] > maxEncodedBytes)
                break;
            if (type != QTextBoundaryFinder::Word ||
                finder.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem))
                best = at;
        }
        // best stays 0 when even the first boundary of its kind is too long. If not even one
        // grapheme fits, the result is empty and the text parameter is sent empty.
        if (best > 0)
            return text.left(best).trimmed();
    }
    return {};
}

// Default percent-encoding, the same set of kept characters that encodedBytes counts.
QByteArray encodedValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

} // namespace

// Maps a catalogue code to the synthesizer's voice name. Keys must match exactly; any other code
// is only lowercased, for example "DE" becomes "de".
QString synthesizerLanguageFor(const QString& languageCode) {
    static const QHash<QString, QString> table{
        {QStringLiteral("en"), QStringLiteral("en-us")},
        {QStringLiteral("zh-Hans"), QStringLiteral("cmn")},
        {QStringLiteral("zh-Hant"), QStringLiteral("cmn")},
        {QStringLiteral("zh"), QStringLiteral("cmn")},
        {QStringLiteral("pt"), QStringLiteral("pt-br")},
        {QStringLiteral("pt-PT"), QStringLiteral("pt")},
        {QStringLiteral("fr"), QStringLiteral("fr-fr")},
        {QStringLiteral("no"), QStringLiteral("nb")},
        {QStringLiteral("iw"), QStringLiteral("he")},
    };
    return table.value(languageCode, languageCode.toLower());
}

// The query is built by hand from values already percent-encoded, so setQuery in StrictMode keeps
// them as they are. The text is first cut so its encoded form stays within maxEncodedTextBytes;
// gender and pitch are sent empty.
QUrl textToSpeechURL(const QString& endpoint, const QString& language, const QString& text,
                     const QString& rate, int maxEncodedTextBytes) {
    QByteArray query;
    query += "lang=" + encodedValue(language);
    query += "&text=" + encodedValue(fittingText(text, maxEncodedTextBytes));
    query += "&platform=";
    query += platform::kBackendPlatform;
    query += "&gender=&rate=" + encodedValue(rate) + "&pitch=";
    // An endpoint that fails strict parsing or lacks a scheme or host yields an empty QUrl, which
    // speakOnServer reads as nothing to request.
    QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

namespace VoiceFactory {

// make_shared is needed because the service hands weak_from_this to its queue, timer, network and
// player callbacks.
std::shared_ptr<VoiceService> make(Dependencies dependencies) {
    return std::make_shared<VoiceServiceImpl>(std::move(dependencies));
}

} // namespace VoiceFactory

VoiceServiceImpl::VoiceServiceImpl(VoiceFactory::Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {
    // Missing analytics and config getters become ones answering none. Missing player getters fall
    // back to the platform's own players, which are built only when first needed.
    if (!m_dependencies.analytics)
        m_dependencies.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
    if (!m_dependencies.config)
        m_dependencies.config = [] { return std::shared_ptr<AppConfig>(); };
    if (!m_dependencies.pcmPlayer)
        m_dependencies.pcmPlayer = [] { return platform::makePcmPlayer(); };
    if (!m_dependencies.dataPlayer)
        m_dependencies.dataPlayer = [] { return platform::makeAudioDataPlayer(); };
    // The engine itself is set up on its first use, not here.
    m_synthesizer = m_dependencies.synthesizer ? m_dependencies.synthesizer
                                               : platform::makeSpeechSynthesizer();
}

// The cancel flag reaches a synthesis still waiting on the queue; callbacks posted after
// destruction find their weak pointer expired.
VoiceServiceImpl::~VoiceServiceImpl() {
    // Everything stops, silently.
    if (m_synthesisCancelled)
        m_synthesisCancelled->store(true);
    if (m_pcmPlayer)
        m_pcmPlayer->stop();
    if (m_serverTask)
        m_serverTask->cancel();
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_synthesisQueue.reset();
}

std::shared_ptr<LanguageStore> VoiceServiceImpl::languageStore() const {
    return m_dependencies.languageStore ? m_dependencies.languageStore() : nullptr;
}

// Built on first use and then kept. stop() and the destructor test m_pcmPlayer directly, so they
// do nothing with it when no local speech ever played.
platform::PcmPlayer& VoiceServiceImpl::pcmPlayer() {
    if (!m_pcmPlayer)
        m_pcmPlayer = m_dependencies.pcmPlayer();
    return *m_pcmPlayer;
}

platform::AudioDataPlayer& VoiceServiceImpl::dataPlayer() {
    if (!m_audioPlayer)
        m_audioPlayer = m_dependencies.dataPlayer();
    return *m_audioPlayer;
}

// The catalogue's code for the locale is preferred over Qt's plain code. It is then mapped to a
// voice name that the synthesizer must report having; with no synthesizer there is no local voice.
std::optional<QString> VoiceServiceImpl::localVoice(const QLocale& locale) const {
    QString code;
    if (const auto store = languageStore())
        if (const auto language = languageForLocale(*store, locale))
            code = language->code();
    if (code.isEmpty())
        code = plainLanguageCode(locale);
    if (code.isEmpty() || !m_synthesizer)
        return std::nullopt;
    const QString voice = synthesizerLanguageFor(code);
    if (!m_synthesizer->hasVoice(voice))
        return std::nullopt;
    return voice;
}

// Local wins when both paths are possible. A locale the catalogue does not hold can still be local
// through its plain code, but never server.
VoiceAvailability VoiceServiceImpl::availability(const QLocale& locale) const {
    if (localVoice(locale))
        return VoiceAvailability::local;
    const auto store = languageStore();
    const auto language = store ? languageForLocale(*store, locale) : std::nullopt;
    if (language && languageSupports(*language, kSpeechSynthesisMode))
        return VoiceAvailability::server;
    return VoiceAvailability::notAvailable;
}

// Stopping server speech ends it at once, while stopping local speech only posts its end and
// leaves m_isSpeaking true. endSpeech then raises m_utterance, so the posted speechEnded for the
// old number returns early; subscribers hear finished before the new started.
void VoiceServiceImpl::speak(const QString& text, const QLocale& locale, VoiceSpeedOption speed) {
    if (m_isSpeaking)
        stop();
    // A device speech that was stopped ends now rather than with its
    // engine's late report, so the new speech is never ended by the old.
    if (m_isSpeaking)
        endSpeech();
    // The same voice lookup runs again inside availability. When neither path applies, the old
    // speech is already stopped and nothing more happens, with no event.
    if (const auto voice = localVoice(locale)) {
        speakLocally(text, *voice, speed);
    } else if (availability(locale) == VoiceAvailability::server) {
        speakOnServer(text, locale, speed);
    } else {
        return;
    }
    // The locale as the caller named it: the catalogue's code for it.
    QString identifier = locale.name();
    if (const auto store = languageStore())
        if (const auto item = languageForLocale(*store, locale))
            identifier = item->code();
    if (const auto analytics = m_dependencies.analytics())
        analytics->capture(QStringLiteral("Dictation"),
                           {{QStringLiteral("Voice Speed"), speed.serverRate()},
                            {QStringLiteral("Language"), identifier}});
}

void VoiceServiceImpl::speakLocally(const QString& text, const QString& voice,
                                    VoiceSpeedOption speed) {
    // Each local speech gets a new number; callbacks that carry an older one are dropped.
    const quint64 utterance = ++m_utterance;
    const int wordsPerMinute =
        int(std::lround(kNormalWordsPerMinute * speed.utteranceRate() / kNormalUtteranceRate));
    m_playbackMode = PlaybackMode::local;
    m_isSpeaking = true;
    // The queue is created once and kept, so syntheses run one at a time in call order.
    if (!m_synthesisQueue)
        m_synthesisQueue = std::make_unique<platform::SerialQueue>(QStringLiteral("VoiceService"));
    // A fresh cancel flag for each speech: stop and the destructor set only the newest one, and an
    // older synthesis keeps the flag it was given.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_synthesisCancelled = cancelled;
    std::weak_ptr<VoiceServiceImpl> weak = weak_from_this();
    auto synthesizer = m_synthesizer;
    // The task captures the synthesizer pointer and the flag, not this, so it never touches the
    // service off the main thread. A flag set before the task starts skips synthesis, and the
    // engine is handed the flag as well.
    m_synthesisQueue->async([weak, synthesizer, cancelled, text, voice, wordsPerMinute, utterance] {
        std::optional<platform::SpeechSynthesizer::Audio> audio;
        if (!cancelled->load())
            audio = synthesizer->synthesize(text, voice, wordsPerMinute, *cancelled);
        // The result returns to the main loop with its utterance number; a skipped or failed
        // synthesis arrives as no samples.
        platform::runOnMain([weak, audio, utterance] {
            if (const auto self = weak.lock())
                self->localAudioReady(utterance,
                                      audio ? std::optional(audio->samples) : std::nullopt,
                                      audio ? audio->sampleRate : 0);
        });
    });
    // started is sent right after the work is queued, before any audio exists.
    notify(VoiceEvent::started);
}

void VoiceServiceImpl::localAudioReady(quint64 utterance, std::optional<QByteArray> samples,
                                       int sampleRate) {
    // Drops results from a speech that was stopped, replaced, or moved to the server path.
    if (utterance != m_utterance || m_playbackMode != PlaybackMode::local)
        return;
    // A failed synthesis ends the speech at once, with a warning and finished.
    if (!samples) {
        qCWarning(lcVoice).noquote().nospace() << "[VoiceTTS] speech synthesis failed";
        speechEnded(utterance);
        return;
    }
    std::weak_ptr<VoiceServiceImpl> weak = weak_from_this();
    // The player's end comes back through speechEnded with this utterance, so a playback stopped
    // for a newer speech cannot end that one.
    pcmPlayer().play(std::move(*samples), sampleRate, [weak, utterance] {
        if (const auto self = weak.lock())
            self->speechEnded(utterance);
    });
}

// Both the player's end and stop's posted report land here. Whichever arrives first ends the
// speech, and the raised m_utterance makes the other do nothing.
void VoiceServiceImpl::speechEnded(quint64 utterance) {
    if (utterance != m_utterance || m_playbackMode != PlaybackMode::local)
        return;
    endSpeech();
}

// Raising m_utterance voids every pending local callback; server callbacks are screened by the
// mode and the task ID instead.
void VoiceServiceImpl::endSpeech() {
    ++m_utterance;
    m_playbackMode = PlaybackMode::idle;
    m_isSpeaking = false;
    notify(VoiceEvent::finished);
}

void VoiceServiceImpl::speakOnServer(const QString& text, const QLocale& locale,
                                     VoiceSpeedOption speed) {
    // The catalogue's full code is preferred, then its code, then Qt's plain code.
    QString language = plainLanguageCode(locale);
    if (const auto store = languageStore())
        if (const auto item = languageForLocale(*store, locale))
            language = item->fullCode().value_or(item->code());
    const auto config = m_dependencies.config();
    const QUrl url = config ? textToSpeechURL(config->apiBaseURL() + QStringLiteral("textToSpeech"),
                                              language, text, speed.serverRate(),
                                              kMaxEncodedTextBytes)
                            : QUrl();
    // Without config, or with a bad endpoint, the call returns before any state changes or started
    // is sent, so the service stays idle.
    if (!url.isValid())
        return;

    platform::HttpRequest request;
    request.url = url;
    request.method = "GET";
    // The audio has sixty seconds to arrive; the authorization header comes from the same config
    // as the address.
    request.timeoutMs = 60000;
    request.headers.append({"Authorization", config->authorizationHeader().toUtf8()});

    // Mode and flag are set before the request starts, so stop() can cancel it at any point after
    // this.
    m_playbackMode = PlaybackMode::server;
    m_isSpeaking = true;
    notify(VoiceEvent::started);
    // The address carries the text: only its path goes to the log.
    qCDebug(lcVoice).noquote().nospace() << "[VoiceTTS] request URL: " << platform::logAddress(url);

    // A new ID for each request: stop clears m_currentServerTaskID, and handleServerReply ignores
    // any reply whose ID differs.
    const QUuid task = QUuid::createUuid();
    m_currentServerTaskID = task;
    std::weak_ptr<VoiceServiceImpl> weak = weak_from_this();
    platform::HttpClient& client =
        m_dependencies.client ? *m_dependencies.client : platform::HttpClient::shared();
    // The reply callback holds only a weak pointer and the task ID; resume() below starts the
    // request.
    m_serverTask = monitoredDataTask(
        client, std::move(request),
        [weak, task](std::optional<QByteArray> data, std::optional<platform::HttpResponse> response,
                     std::optional<platform::HttpError> error) {
            if (const auto self = weak.lock())
                self->handleServerReply(task, data, response, error);
        },
        m_dependencies.networkStatus);
    m_serverTask->resume();
}

void VoiceServiceImpl::handleServerReply(const QUuid& task, const std::optional<QByteArray>& data,
                                         const std::optional<platform::HttpResponse>& response,
                                         const std::optional<platform::HttpError>& error) {
    // A reply that arrives after stop, or one for a request that a newer one replaced, is dropped.
    if (m_playbackMode != PlaybackMode::server || m_currentServerTaskID != task)
        return;
    // The task has finished, so it is released before its outcome is handled.
    m_serverTask.reset();
    if (error) {
        qCWarning(lcVoice).noquote().nospace()
            << "[VoiceTTS] network error: " << error->description;
        endSpeech();
        return;
    }
    // Only status 200 with a non-empty body is played. Any other status, a missing response
    // (logged as -1) or an empty body is logged and ends the speech.
    const int status = response ? response->statusCode : -1;
    if (status == 200 && data && !data->isEmpty()) {
        // Any playback still running is stopped before the new data is handed to the player.
        dataPlayer().stop();
        std::weak_ptr<VoiceServiceImpl> weak = weak_from_this();
        // A player that cannot decode the data reports its end as well, so
        // every failure of playback ends the speech.
        dataPlayer().play(*data, [weak, task](bool played) {
            if (!played)
                qCWarning(lcVoice).noquote().nospace() << "[VoiceTTS] audio player failed";
            if (const auto self = weak.lock())
                self->playbackEnded(task);
        });
        return;
    }
    qCWarning(lcVoice).noquote().nospace()
        << "[VoiceTTS] bad response: status=" << status << ", size=" << (data ? data->size() : 0);
    endSpeech();
}

void VoiceServiceImpl::playbackEnded(const QUuid& task) {
    // Screened like the reply, so a playback end after stop or after a newer request does nothing.
    if (m_playbackMode != PlaybackMode::server || m_currentServerTaskID != task)
        return;
    // Called from the player's own report: it is stopped, not destroyed.
    if (m_audioPlayer)
        m_audioPlayer->stop();
    endSpeech();
}

void VoiceServiceImpl::stop() {
    // When nothing is speaking there is nothing to stop, and no second finished is sent.
    if (!m_isSpeaking)
        return;
    switch (m_playbackMode) {
    case PlaybackMode::idle:
        return;
    case PlaybackMode::local: {
        // Stops at once; the state follows with the engine's cancel report
        // on the next turn of the event loop.
        if (m_synthesisCancelled)
            m_synthesisCancelled->store(true);
        if (m_pcmPlayer)
            m_pcmPlayer->stop();
        // The posted end carries the current number, so it is dropped if speak ends this speech
        // first. The timer is tied to m_context and does not fire once m_context is destroyed with
        // the service.
        const quint64 utterance = m_utterance;
        std::weak_ptr<VoiceServiceImpl> weak = weak_from_this();
        QTimer::singleShot(0, &m_context, [weak, utterance] {
            if (const auto self = weak.lock())
                self->speechEnded(utterance);
        });
        return;
    }
    case PlaybackMode::server:
        // With the ID cleared first, any reply that still arrives fails handleServerReply's check;
        // m_serverTask is emptied before cancel is called.
        m_currentServerTaskID.reset();
        if (m_serverTask) {
            const auto task = std::move(m_serverTask);
            task->cancel();
        }
        if (m_audioPlayer) {
            m_audioPlayer->stop();
            // Unlike in playbackEnded, the player is destroyed here; the next server speech builds
            // a new one through dataPlayer().
            m_audioPlayer.reset();
        }
        // Here finished is sent synchronously, unlike in the local case.
        endSpeech();
        return;
    }
}

SubscriptionToken VoiceServiceImpl::subscribe(Handler handler) {
    return m_subscribers.subscribe(std::move(handler));
}

void VoiceServiceImpl::unsubscribe(const SubscriptionToken& token) {
    m_subscribers.unsubscribe(token);
}

// Handlers run synchronously, inside the call that triggered the event, such as speak or stop.
void VoiceServiceImpl::notify(VoiceEvent event) {
    m_subscribers.notify(event);
}
