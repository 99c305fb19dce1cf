#pragma once

#include "services/capture/TextCaptureDependencies.h"
#include "services/capture/TextCaptureService.h"

#include <QLocale>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class SerialQueue;
class SpeechStream;
} // namespace platform

// Turns mono float samples at any rate into 16 kHz 16-bit samples for the
// recogniser: a box average when the rate falls, straight lines when it
// rises.
class Resampler16k {
public:
    explicit Resampler16k(int inputRate);
    void push(const float* samples, qsizetype count, std::vector<std::int16_t>& out);

private:
    double m_step;
    double m_position = 0;
    std::vector<float> m_pending;
};

// On-device dictation from the microphone: the speech model is loaded on a
// worker, the microphone's buffers are recognised there, and partial and
// final texts come back to the main thread. At most one piece of work is on
// the worker at a time: buffers that arrive meanwhile wait and go together,
// and the growing text is asked for a few times a second at most, so a
// recogniser slower than real time falls behind without piling up work. A
// stop delivers the final text of all the audio received, however long the
// recogniser needs for it, as long as it keeps making progress.
class LocalDictation {
public:
    using PartialResult = TextCaptureService::PartialResult;
    using FinishResult = TextCaptureService::FinishResult;

    explicit LocalDictation(const TextCaptureDependencies& dependencies);
    // Ends silently: no handler is called afterwards.
    ~LocalDictation();

    bool isDictating() const { return m_isDictating; }
    // Whether a model serves the locale on this machine.
    bool isAvailable(const QLocale& locale) const;
    void start(const QLocale& locale, PartialResult onPartial, FinishResult onFinish);
    void stop();
    // Why the microphone kept the last dictation from starting (access
    // refused, no audio input, an unusable format); none once one starts.
    const std::optional<QString>& startError() const { return m_startError; }

private:
    struct Result {
        QString text;
        bool isFinal = false;
        bool failed = false;
    };
    void modelReady(std::shared_ptr<platform::SpeechStream> stream, const QString& error,
                    PartialResult onPartial, FinishResult onFinish);
    void appendBuffer(const float* samples, qsizetype frames);
    // Hands the waiting audio (and, after a stop, the request for the final
    // text) to the worker when it is free.
    void pump();
    void workDone(quint64 dictation, const Result& result);
    void checkStopGrace(quint64 dictation, quint64 progressAtLastCheck);
    void handleRecognitionResult(quint64 dictation, const Result& result);
    void finishDictation(std::optional<QString> text);
    void tearDown();
    void dropStream();

    TextCaptureDependencies m_dependencies;
    std::optional<QString> m_startError;
    std::unique_ptr<platform::SerialQueue> m_queue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QObject m_context;

    // A start waits for the speech model; a stop meanwhile is remembered.
    bool m_isStarting = false;
    bool m_stopRequested = false;
    bool m_isDictating = false;
    quint64 m_dictation = 0;
    std::unique_ptr<platform::Microphone> m_microphone;
    std::shared_ptr<platform::SpeechStream> m_stream;
    std::unique_ptr<Resampler16k> m_resampler;
    PartialResult m_onPartialResult;
    FinishResult m_onFinishResult;
    std::optional<QString> m_lastPartial;
    bool m_audioEnded = false;
    int m_bufferCount = 0;
    // Audio converted for the recogniser that waits for the worker.
    std::vector<std::int16_t> m_pendingSamples;
    bool m_workerBusy = false;
    // Audio went to the recogniser since the text was last asked for.
    bool m_hypothesisStale = false;
    bool m_finalRequested = false;
    // Pieces of work the worker finished in this dictation.
    quint64 m_progress = 0;
    QElapsedTimer m_sinceHypothesis;
    QTimer m_hypothesisTimer;
};

// The short tone played when a dictation starts and ends.
std::function<void()> makeDictationSound();
