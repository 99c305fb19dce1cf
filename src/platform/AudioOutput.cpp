/*
 * Plays audio through Qt Multimedia: QtPcmPlayer feeds raw 16-bit mono samples from an in-memory
 * buffer to a QAudioSink, and QtAudioDataPlayer hands encoded bytes to a QMediaPlayer. Both
 * players share one scheme. play, stop and finish each bump a generation counter, so signals,
 * timers and deferred calls from an older playback find a mismatch and do nothing. A private
 * QObject is the context of every connection and deferred call, and a single-shot guard timer ends
 * a playback that stalls. The factories choose the media backend first, and toneSamples builds a
 * faded sine wave.
 */
#include "platform/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

// Extra time a playback may take beyond its length before it is ended
// anyway: an output that stalls must not leave the caller waiting.
constexpr int kStallMarginMs = 3000;

// How long a playback of `lengthMs` may run before it is ended anyway.
int stallLimitMs(qint64 lengthMs) {
    // A 2000 ms tone gets 5000 ms. The cap of one day keeps the result within int range.
    return int(std::min<qint64>(lengthMs + kStallMarginMs, 24 * 3600 * 1000));
}

// Points the single-shot `guard` at `onStall` alone, in place of what it ran before.
void aimGuard(QTimer& guard, QObject* context, std::function<void()> onStall) {
    // Drops the handler of an earlier playback, so a guard reused across playbacks fires only for
    // the newest one.
    QObject::disconnect(&guard, nullptr, nullptr, nullptr);
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, context, std::move(onStall));
}

// Runs `ended` on the next turn of the event loop, while `context` lives.
void endLater(QObject* context, std::function<void()> ended) {
    // Deferring means play() never runs the callback inline; if context is destroyed first, the
    // call is dropped.
    QTimer::singleShot(0, context, [ended = std::move(ended)] {
        if (ended)
            ended();
    });
}

class QtPcmPlayer final : public PcmPlayer {
public:
    ~QtPcmPlayer() override { stop(); }

    // Every callback set up here captures this playback's generation and acts only while it is
    // still current.
    void play(QByteArray samples, int sampleRate, std::function<void()> onEnded) override {
        stop();
        m_onEnded = std::move(onEnded);
        const quint64 generation = ++m_generation;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // With no device or no samples, the playback still ends through the normal deferred path.
        if (device.isNull() || samples.isEmpty()) {
            endLater(&m_context, [this, generation] { finish(generation); });
            return;
        }
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(samples);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, format);
        // Queued, so finish never runs inside the sink's own signal emission.
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, &m_context,
                         [this, generation](QAudio::State state) {
                             // Idle counts as the end only once every sample
                             // went out; a stop means an error.
                             const bool played = state == QAudio::IdleState && m_buffer &&
                                                 m_buffer->atEnd();
                             if (played || state == QAudio::StoppedState)
                                 finish(generation);
                         },
                         Qt::QueuedConnection);
        m_sink->start(m_buffer.get());
        // A sink that refuses to start ends the playback at once, though still on a later turn.
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            endLater(&m_context, [this, generation] { finish(generation); });
            return;
        }
        // Two bytes per sample: 32000 bytes at 16000 Hz make 1000 ms. max(1) avoids a division by
        // zero.
        const qint64 lengthMs = samples.size() / 2 * 1000 / std::max(1, sampleRate);
        aimGuard(m_guard, &m_context, [this, generation] { finish(generation); });
        m_guard.start(stallLimitMs(lengthMs));
    }

    // Bumping the generation voids any pending finish or deferred release, and clearing m_onEnded
    // means the callback never runs.
    void stop() override {
        ++m_generation;
        m_guard.stop();
        m_onEnded = nullptr;
        release();
    }

private:
    void release() {
        if (m_sink) {
            // Disconnecting first means stopping the sink reports no further state to this player.
            QObject::disconnect(m_sink.get(), nullptr, &m_context, nullptr);
            m_sink->stop();
            m_sink.reset();
        }
        m_buffer.reset();
    }

    // Acts only for the current playback. Bumping the generation drops later reports from the same
    // sink, such as a stop that follows idle.
    void finish(quint64 generation) {
        if (generation != m_generation)
            return;
        ++m_generation;
        m_guard.stop();
        auto ended = std::move(m_onEnded);
        m_onEnded = nullptr;
        // The sink is released later: this may run inside its own signal.
        QTimer::singleShot(0, &m_context, [this, generation = m_generation] {
            if (generation == m_generation)
                release();
        });
        // Runs directly, because finish is reached only from queued signals and timers, never from
        // play().
        if (ended)
            ended();
    }

    // Context of every connection and deferred call, so none of them outlives the player.
    QObject m_context;
    QTimer m_guard;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    std::function<void()> m_onEnded;
    quint64 m_generation = 0;
};

// Unlike the PCM player, defers both the release and the callback to the next turn.
class QtAudioDataPlayer final : public AudioDataPlayer {
public:
    ~QtAudioDataPlayer() override { stop(); }

    void play(QByteArray data, std::function<void(bool)> onEnded) override {
        stop();
        m_onEnded = std::move(onEnded);
        const quint64 generation = ++m_generation;
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            // Nothing to play on: the playback ends at once, without sound.
            QTimer::singleShot(0, &m_context, [this, generation] { finish(generation, true); });
            return;
        }
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(data);
        m_buffer->open(QIODevice::ReadOnly);
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, &m_context,
                         [this, generation](QMediaPlayer::MediaStatus status) {
                             // EndOfMedia counts as played and InvalidMedia as failed; other
                             // statuses change nothing.
                             if (status == QMediaPlayer::EndOfMedia)
                                 finish(generation, true);
                             else if (status == QMediaPlayer::InvalidMedia)
                                 finish(generation, false);
                         },
                         Qt::QueuedConnection);
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, &m_context,
                         [this, generation](QMediaPlayer::Error error) {
                             if (error != QMediaPlayer::NoError)
                                 finish(generation, false);
                         },
                         Qt::QueuedConnection);
        // Once the length is known, the guard restarts with the length plus the margin, replacing
        // the 30 s loading limit.
        QObject::connect(m_player.get(), &QMediaPlayer::durationChanged, &m_context,
                         [this](qint64 duration) {
                             if (duration > 0)
                                 m_guard.start(stallLimitMs(duration));
                         });
        aimGuard(m_guard, &m_context, [this, generation] { finish(generation, false); });
        // Loading may take a moment; a player that never gets going ends.
        m_guard.start(30000);
        // The source is given only after every connection is in place.
        m_player->setSourceDevice(m_buffer.get());
        m_player->play();
    }

    void stop() override {
        ++m_generation;
        m_guard.stop();
        m_onEnded = nullptr;
        release();
    }

private:
    void release() {
        if (m_player) {
            QObject::disconnect(m_player.get(), nullptr, &m_context, nullptr);
            m_player->stop();
            m_player.reset();
        }
        m_output.reset();
        m_buffer.reset();
    }

    void finish(quint64 generation, bool played) {
        if (generation != m_generation)
            return;
        ++m_generation;
        m_guard.stop();
        auto ended = std::move(m_onEnded);
        m_onEnded = nullptr;
        // Reports may come from inside the player's own calls; it is
        // released on the next turn, and the caller hears of the end then.
        QTimer::singleShot(0, &m_context, [this, generation = m_generation, ended, played] {
            if (generation == m_generation)
                release();
            if (ended)
                ended(played);
        });
    }

    QObject m_context;
    QTimer m_guard;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    std::function<void(bool)> m_onEnded;
    quint64 m_generation = 0;
};

} // namespace

// The backend variable is set before any multimedia object is created.
std::unique_ptr<PcmPlayer> makePcmPlayer() {
    useGStreamerMedia();
    return std::make_unique<QtPcmPlayer>();
}

std::unique_ptr<AudioDataPlayer> makeAudioDataPlayer() {
    useGStreamerMedia();
    return std::make_unique<QtAudioDataPlayer>();
}

void useGStreamerMedia() {
    // Only when unset, so a backend named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

// At 16000 Hz for 0.1 s this gives 1600 samples with a fade of min(400, 160) = 160 samples (10 ms)
// at each end. A non-positive length gives an empty array.
QByteArray toneSamples(int sampleRate, double seconds, double frequency, double volume) {
    const int count = std::max(0, int(sampleRate * seconds));
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(bytes.data());
    // At most a quarter of the tone and at most 10 ms, but at least 1 so the division is never by
    // zero.
    const int fade = std::max(1, std::min(count / 4, sampleRate / 100));
    for (int i = 0; i < count; ++i) {
        double gain = volume;
        if (i < fade)
            gain *= double(i) / fade;
        else if (count - i < fade)
            gain *= double(count - i) / fade;
        const double value = std::sin(2 * std::numbers::pi * frequency * i / sampleRate) * gain;
        // Full scale is 32767, so volume 0.25 peaks near 8192.
        out[i] = qint16(std::lround(value * 32767));
    }
    return bytes;
}

} // namespace platform
