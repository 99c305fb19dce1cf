#pragma once

#include "services/capture/TextCaptureDependencies.h"
#include "services/capture/TextCaptureService.h"

#include <QLocale>
#include <QObject>
#include <cstdint>
#include <memory>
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
// final texts come back to the main thread.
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

private:
    struct Result {
        QString text;
        bool isFinal = false;
        bool failed = false;
    };
    void modelReady(std::shared_ptr<platform::SpeechStream> stream, const QString& error,
                    PartialResult onPartial, FinishResult onFinish);
    void appendBuffer(const float* samples, qsizetype frames);
    void handleRecognitionResult(quint64 dictation, const Result& result);
    void finishDictation(std::optional<QString> text);
    void tearDown();
    void dropStream();

    TextCaptureDependencies m_dependencies;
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
};

// The short tone played when a dictation starts and ends.
std::function<void()> makeDictationSound();
