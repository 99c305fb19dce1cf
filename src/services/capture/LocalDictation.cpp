/*
 * Runs on-device dictation. A start loads a speech stream on a serial worker queue. Microphone
 * buffers are then resampled to 16 kHz and handed to that stream, and the growing and final texts
 * come back on the main thread. pump() is the one place that sends work, and m_workerBusy keeps it
 * to one piece on the worker at a time; workDone() clears that flag and pumps again. Callbacks
 * from the worker check the m_alive weak pointer, and results also check the m_dictation
 * generation, so work from a torn-down or earlier dictation is dropped.
 */
#include "services/capture/LocalDictation.h"
#include "services/capture/ServerRecording.h"

#include "core/AnalyticsService.h"
#include "platform/AudioOutput.h"
#include "platform/LiveSpeechRecognizer.h"
#include "platform/Log.h"
#include "platform/Microphone.h"
#include "platform/SerialQueue.h"

#include <QTimer>
#include <cmath>

namespace {

// The rate the recogniser takes; Resampler16k converts every microphone rate to it.
constexpr int kRecognizerRate = 16000;
// The number of frames asked of the microphone per callback.
constexpr int kFramesPerBuffer = 1024;
// The growing text is asked for at most this often.
constexpr int kHypothesisIntervalMs = 250;
// The most audio handed to the worker at once (a quarter of a second), so
// that it reports progress regularly however far behind it is.
constexpr size_t kMaxSamplesPerStep = kRecognizerRate / 4;

// The root mean square of a buffer, used only for logging; an empty buffer gives zero.
float rms(const float* samples, qsizetype count) {
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return float(std::sqrt(sum / double(count)));
}

std::int16_t toSample(float value) {
    return std::int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

// m_step is the number of input samples per output sample, e.g. 3.0 from 48 kHz or 0.5 from 8 kHz.
// A rate of zero or less is taken as 1, so the step is never zero.
Resampler16k::Resampler16k(int inputRate) : m_step(double(std::max(1, inputRate)) / kRecognizerRate) {}

// Leftover input and the fractional m_position carry over between calls, so the output runs on
// without a seam across buffers.
void Resampler16k::push(const float* samples, qsizetype count, std::vector<std::int16_t>& out) {
    m_pending.insert(m_pending.end(), samples, samples + count);
    const double available = double(m_pending.size());
    // Downsampling: each output averages the inputs from floor(position) up to floor(position +
    // step). At 48 kHz, 1024 inputs give 341 outputs and end at position 1023.
    if (m_step >= 1.0) {
        while (m_position + m_step <= available) {
            const auto first = size_t(m_position);
            const auto last = std::max(first + 1, size_t(m_position + m_step));
            float sum = 0;
            for (size_t i = first; i < last; ++i)
                sum += m_pending[i];
            out.push_back(toSample(sum / float(last - first)));
            m_position += m_step;
        }
    } else {
        // Upsampling interpolates between two neighbours, so it needs the sample after index. At 8
        // kHz, four inputs give six outputs, at positions 0 to 2.5.
        while (m_position + 1.0 < available) {
            const auto index = size_t(m_position);
            const float fraction = float(m_position - double(index));
            out.push_back(toSample(m_pending[index] * (1 - fraction) + m_pending[index + 1] * fraction));
            m_position += m_step;
        }
    }
    // Whole samples already passed are dropped and the position is rebased. In the 48 kHz case,
    // 1023 samples go and one waits for the next buffer, at position 0.
    const auto consumed = std::min(m_pending.size(), size_t(m_position));
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(consumed));
    m_position -= double(consumed);
}

// Copies of the returned function share one player, and the tone is built once for all players.
std::function<void()> makeDictationSound() {
    auto player = std::shared_ptr<platform::PcmPlayer>(platform::makePcmPlayer());
    return [player] {
        constexpr int rate = 44100;
        static const QByteArray tone = platform::toneSamples(rate, 0.12, 1320.0, 0.2);
        player->play(tone, rate, nullptr);
    };
}

LocalDictation::LocalDictation(const TextCaptureDependencies& dependencies)
    : m_dependencies(dependencies) {
    // Single-shot: pump() arms it only when a hypothesis is not yet due, for the time left. Using
    // m_context as the receiver ties the connection to this object's lifetime.
    m_hypothesisTimer.setSingleShot(true);
    QObject::connect(&m_hypothesisTimer, &QTimer::timeout, &m_context, [this] { pump(); });
    // Missing dependencies fall back to the platform's. The default analytics yields null, so no
    // event is recorded.
    if (!m_dependencies.recognizer)
        m_dependencies.recognizer = platform::makeLiveSpeechRecognizer();
    if (!m_dependencies.microphone)
        m_dependencies.microphone = [] { return platform::makeMicrophone(); };
    if (!m_dependencies.analytics)
        m_dependencies.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
    if (!m_dependencies.playDictationSound) {
        // The player is made on the first sound, not at start-up.
        std::shared_ptr<std::function<void()>> sound = std::make_shared<std::function<void()>>();
        m_dependencies.playDictationSound = [sound] {
            if (!*sound)
                *sound = makeDictationSound();
            (*sound)();
        };
    }
}

// m_alive goes first, so main-thread callbacks already queued do nothing. The queue goes last,
// because tearDown hands the stream to it for release.
LocalDictation::~LocalDictation() {
    m_alive.reset();
    tearDown();
    m_queue.reset();
}

bool LocalDictation::isAvailable(const QLocale& locale) const {
    // The C locale names no language, so no model is asked for.
    if (locale.language() == QLocale::C)
        return false;
    return m_dependencies.recognizer->isAvailable(locale.name());
}

void LocalDictation::start(const QLocale& locale, PartialResult onPartial, FinishResult onFinish) {
    // A second start, while a dictation runs or loads, is ignored and calls neither handler.
    if (m_isDictating || m_isStarting)
        return;
    m_startError.reset();
    // This microphone is made only to read the permission; having none counts as denied.
    std::unique_ptr<platform::Microphone> probe = m_dependencies.microphone();
    const auto permission = probe ? probe->permission() : platform::Microphone::Permission::denied;
    if (permission == platform::Microphone::Permission::denied ||
        permission == platform::Microphone::Permission::restricted) {
        qCWarning(lcCapture).noquote().nospace() << "[TextCapture] microphone access refused";
        m_startError = MicrophoneStartError::accessDenied();
        std::weak_ptr<int> alive = m_alive;
        // The refusal still reaches onFinish with no text, but from the main loop, never inside
        // start.
        platform::runOnMain([alive, onFinish] {
            if (alive.lock() && onFinish)
                onFinish(std::nullopt);
        });
        return;
    }
    m_isStarting = true;
    m_stopRequested = false;
    if (!m_queue)
        m_queue = std::make_unique<platform::SerialQueue>(QStringLiteral("TextCapture.dictation"));
    const QString localeId = locale.name();
    auto recognizer = m_dependencies.recognizer;
    std::weak_ptr<int> alive = m_alive;
    // The model loads on the worker. The stream, or its error text, comes back to the main thread,
    // where m_alive guards the use of this.
    m_queue->async([this, alive, recognizer, localeId, onPartial, onFinish] {
        QString error;
        std::shared_ptr<platform::SpeechStream> stream = recognizer->startStream(localeId, &error);
        platform::runOnMain([this, alive, stream, error, onPartial, onFinish]() mutable {
            if (alive.lock())
                modelReady(std::move(stream), error, onPartial, onFinish);
        });
    });
}

void LocalDictation::modelReady(std::shared_ptr<platform::SpeechStream> stream,
                                const QString& error, PartialResult onPartial,
                                FinishResult onFinish) {
    m_isStarting = false;
    // Logs the reason, lets the worker release the stream it made, and ends with no text through
    // the handler passed in.
    const auto fail = [this, &stream, &onFinish](const QString& reason) {
        qCWarning(lcCapture).noquote().nospace()
            << "[TextCapture] dictation did not start: " << reason;
        if (stream && m_queue)
            m_queue->async([stream]() mutable { stream.reset(); });
        stream.reset();
        if (onFinish)
            onFinish(std::nullopt);
    };
    if (!stream)
        return fail(error);
    // A stop that came while the model loaded ends the dictation here, before the microphone is
    // opened.
    if (m_stopRequested) {
        m_stopRequested = false;
        return fail(QStringLiteral("stopped while starting"));
    }
    // A fresh microphone for recording. A missing one gets a default format, and a format without
    // channels is reported as no audio input.
    m_microphone = m_dependencies.microphone();
    const auto format = m_microphone ? m_microphone->inputFormat() : platform::Microphone::Format{};
    if (format.channels <= 0 || format.sampleRate <= 0) {
        m_microphone.reset();
        m_startError = format.channels <= 0 ? MicrophoneStartError::noAudioInput()
                                            : MicrophoneStartError::invalidFormat();
        return fail(*m_startError);
    }
    m_stream = stream;
    // Every per-dictation field is reset before the microphone can deliver its first buffer.
    m_onPartialResult = std::move(onPartial);
    m_onFinishResult = std::move(onFinish);
    m_resampler = std::make_unique<Resampler16k>(format.sampleRate);
    m_bufferCount = 0;
    m_audioEnded = false;
    m_pendingSamples.clear();
    m_workerBusy = false;
    m_hypothesisStale = false;
    m_finalRequested = false;
    m_progress = 0;
    m_sinceHypothesis.invalidate();
    const auto startError = m_microphone->start(
        kFramesPerBuffer, [this](const float* samples, qsizetype frames) {
            appendBuffer(samples, frames);
        });
    if (startError) {
        // The handler was moved into m_onFinishResult, and tearDown clears that member, so it is
        // taken back first for fail to call.
        onFinish = std::move(m_onFinishResult);
        tearDown();
        m_startError = *startError;
        return fail(*startError);
    }
    // Starts a new generation, so results still on the worker from earlier dictations no longer
    // match.
    ++m_dictation;
    m_isDictating = true;
    m_dependencies.playDictationSound();
    m_lastPartial.reset();
}

void LocalDictation::appendBuffer(const float* samples, qsizetype frames) {
    // Buffers that arrive before the stream is set, or after a stop, are dropped.
    if (!m_stream || m_audioEnded)
        return;
    ++m_bufferCount;
    // Only the first three buffers are logged, with their level, to show whether audio arrives.
    if (m_bufferCount <= 3)
        qCDebug(lcCapture).noquote().nospace()
            << "[TextCapture] buffer #" << m_bufferCount << " frames=" << frames
            << " rms=" << rms(samples, frames);
    m_resampler->push(samples, frames, m_pendingSamples);
    pump();
}

void LocalDictation::pump() {
    // Nothing goes out while a piece is on the worker; workDone calls pump again when that piece
    // returns.
    if (!m_isDictating || !m_stream || m_workerBusy)
        return;
    const bool hasAudio = !m_pendingSamples.empty();
    // The final text once all the waiting audio is in.
    const bool final = m_finalRequested && m_pendingSamples.size() <= kMaxSamplesPerStep;
    bool askHypothesis = false;
    if (!final && (hasAudio || m_hypothesisStale)) {
        // When only 100 ms have passed since the last request, the timer is set for the remaining
        // 150 ms instead of asking now.
        const bool due = !m_sinceHypothesis.isValid() ||
                         m_sinceHypothesis.elapsed() >= kHypothesisIntervalMs;
        if (due) {
            askHypothesis = true;
        } else if (!m_hypothesisTimer.isActive()) {
            m_hypothesisTimer.start(int(kHypothesisIntervalMs - m_sinceHypothesis.elapsed()));
        }
    }
    if (!final && !hasAudio && !askHypothesis)
        return;
    std::vector<std::int16_t> samples;
    // At most kMaxSamplesPerStep (4000) samples go at once; the rest wait for the next pump.
    if (m_pendingSamples.size() <= kMaxSamplesPerStep) {
        samples = std::move(m_pendingSamples);
        m_pendingSamples.clear();
    } else {
        const auto step = m_pendingSamples.begin() + qsizetype(kMaxSamplesPerStep);
        samples.assign(m_pendingSamples.begin(), step);
        m_pendingSamples.erase(m_pendingSamples.begin(), step);
    }
    if (askHypothesis) {
        m_hypothesisTimer.stop();
        m_sinceHypothesis.start();
        m_hypothesisStale = false;
    } else if (hasAudio) {
        m_hypothesisStale = true;
    }
    m_workerBusy = true;
    const quint64 dictation = m_dictation;
    std::weak_ptr<int> alive = m_alive;
    // The stream is captured by value, so the worker keeps it even after dropStream clears the
    // member. A piece with audio but no request returns empty text, which handleRecognitionResult
    // ignores.
    m_queue->async([this, alive, stream = m_stream, dictation, final, askHypothesis,
                    samples = std::move(samples)] {
        Result result;
        if (!samples.empty())
            result.failed = !stream->append(samples.data(), qsizetype(samples.size()));
        if (!result.failed && final) {
            result.text = stream->finish();
            result.isFinal = true;
        } else if (!result.failed && askHypothesis) {
            result.text = stream->hypothesis();
        }
        platform::runOnMain([this, alive, dictation, result] {
            if (alive.lock())
                workDone(dictation, result);
        });
    });
}

void LocalDictation::workDone(quint64 dictation, const Result& result) {
    if (dictation != m_dictation || !m_isDictating)
        return;
    m_workerBusy = false;
    // Counts finished pieces for the stop grace check.
    ++m_progress;
    handleRecognitionResult(dictation, result);
    pump();
}

void LocalDictation::handleRecognitionResult(quint64 dictation, const Result& result) {
    if (dictation != m_dictation || !m_isDictating)
        return;
    // A failing stream ends the dictation with the last partial text, which is nullopt if none
    // came.
    if (result.failed) {
        qCWarning(lcCapture).noquote().nospace() << "[TextCapture] recognition failed";
        finishDictation(m_lastPartial);
        return;
    }
    if (result.isFinal) {
        finishDictation(result.text);
        return;
    }
    // An empty hypothesis means nothing has been recognised yet.
    if (result.text.isEmpty() || result.text == m_lastPartial)
        return;
    m_lastPartial = result.text;
    if (m_onPartialResult)
        m_onPartialResult(result.text);
}

void LocalDictation::stop() {
    // While the model loads, a stop is only remembered, and modelReady then ends the dictation.
    if (m_isStarting) {
        m_stopRequested = true;
        return;
    }
    // A repeated stop does nothing once the audio has ended.
    if (!m_isDictating || m_audioEnded)
        return;
    m_audioEnded = true;
    if (m_microphone)
        m_microphone->stop();
    // The final text comes after all the audio that is still waiting.
    m_finalRequested = true;
    // No more hypotheses are needed once the final text is asked for.
    m_hypothesisTimer.stop();
    pump();
    // If the worker is busy, this pump did nothing, and the final request goes out when workDone
    // pumps again.
    checkStopGrace(m_dictation, m_progress);
}

void LocalDictation::checkStopGrace(quint64 dictation, quint64 progressAtLastCheck) {
    // A recogniser that keeps working through the audio gets more time; one
    // that made no progress within the grace period is given up on.
    QTimer::singleShot(m_dependencies.stopGraceMs, &m_context,
                       [this, dictation, progressAtLastCheck] {
                           // A dictation that has ended or been replaced cancels the check.
                           if (!m_isDictating || m_dictation != dictation)
                               return;
                           // Example, with a grace of 2000 ms: a worker that finished any piece in
                           // those 2000 ms gets another 2000 ms, and one that finished none ends
                           // the dictation with no text.
                           if (m_progress != progressAtLastCheck) {
                               checkStopGrace(dictation, m_progress);
                               return;
                           }
                           finishDictation(std::nullopt);
                       });
}

void LocalDictation::finishDictation(std::optional<QString> text) {
    if (!m_isDictating)
        return;
    m_dependencies.playDictationSound();
    // The handler is taken before tearDown clears it, and it is called later from the main loop.
    FinishResult handler = std::move(m_onFinishResult);
    tearDown();
    platform::runOnMain([handler, text] {
        if (handler)
            handler(text);
    });
    // Analytics count only dictations that ended with a text.
    if (text)
        if (const auto analytics = m_dependencies.analytics())
            analytics->capture(QStringLiteral("Speech Recognition"));
}

// Every ending path goes through here. Bumping the generation makes any result still on the worker
// stale.
void LocalDictation::tearDown() {
    if (m_microphone) {
        m_microphone->stop();
        m_microphone.reset();
    }
    dropStream();
    m_resampler.reset();
    m_pendingSamples.clear();
    m_workerBusy = false;
    m_finalRequested = false;
    m_hypothesisTimer.stop();
    m_onPartialResult = nullptr;
    m_onFinishResult = nullptr;
    m_isDictating = false;
    ++m_dictation;
}

void LocalDictation::dropStream() {
    if (!m_stream)
        return;
    // The stream is used on the worker; it is let go there too.
    auto stream = std::move(m_stream);
    // Moving the stream out empties the member at once. Without a queue, the last reference here
    // goes when this function returns.
    if (m_queue)
        m_queue->async([stream]() mutable { stream.reset(); });
}
