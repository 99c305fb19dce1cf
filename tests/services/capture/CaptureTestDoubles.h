#pragma once

#include "platform/LiveSpeechRecognizer.h"
#include "platform/Microphone.h"
#include "services/capture/PermissionProvider.h"

#include <QSet>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace capturetest {

// What the fake microphones of one test share: the input they claim, and
// the handler of the one that runs, through which the test feeds audio.
struct MicrophoneState {
    platform::Microphone::Permission permission = platform::Microphone::Permission::authorized;
    platform::Microphone::Format format{16000, 1};
    std::optional<QString> startError;
    int starts = 0;
    int stops = 0;
    platform::Microphone::BufferHandler running;

    bool isRunning() const { return bool(running); }
    // Hands `samples` to the running microphone in buffers of `frames`.
    void feed(const std::vector<float>& samples, qsizetype frames = 1024) {
        for (size_t at = 0; at + size_t(frames) <= samples.size() && running; at += size_t(frames)) {
            const auto handler = running;
            handler(samples.data() + at, frames);
        }
    }
};

class FakeMicrophone final : public platform::Microphone {
public:
    explicit FakeMicrophone(std::shared_ptr<MicrophoneState> state) : m_state(std::move(state)) {}
    ~FakeMicrophone() override {
        if (m_started)
            m_state->running = nullptr;
    }
    Permission permission() const override { return m_state->permission; }
    Format inputFormat() const override { return m_state->format; }
    std::optional<QString> start(int, BufferHandler onBuffer) override {
        ++m_state->starts;
        if (m_state->startError)
            return m_state->startError;
        m_started = true;
        m_state->running = std::move(onBuffer);
        return std::nullopt;
    }
    void stop() override {
        if (m_started) {
            ++m_state->stops;
            m_state->running = nullptr;
            m_started = false;
        }
    }

private:
    std::shared_ptr<MicrophoneState> m_state;
    bool m_started = false;
};

// A recogniser whose words the test sets: the hypothesis is `partial`
// once any audio came, and finish answers `final` (blocking while
// `holdFinish` is set). Loading can be held too.
class FakeRecognizer final : public platform::LiveSpeechRecognizer {
public:
    QSet<QString> locales{QStringLiteral("en_US")};
    std::atomic<bool> holdStart{false};
    std::atomic<bool> holdFinish{false};
    std::atomic<bool> failAppend{false};
    std::atomic<qint64> samplesReceived{0};
    std::atomic<int> streams{0};
    // How long recognising one sample takes (62.5 µs is real time at
    // 16 kHz); how often audio was appended and the text asked for.
    std::atomic<int> microsPerSample{0};
    std::atomic<int> appends{0};
    std::atomic<int> hypotheses{0};

    void setWords(const QString& partial, const QString& final) {
        std::lock_guard lock(mutex);
        m_partial = partial;
        m_final = final;
    }

    bool isAvailable(const QString& id) const override { return locales.contains(id); }
    std::unique_ptr<platform::SpeechStream> startStream(const QString& id, QString* error) override {
        while (holdStart)
            QThread::msleep(2);
        if (!locales.contains(id)) {
            *error = QStringLiteral("no model");
            return nullptr;
        }
        ++streams;
        return std::make_unique<Stream>(this);
    }

private:
    class Stream final : public platform::SpeechStream {
    public:
        explicit Stream(FakeRecognizer* owner) : m_owner(owner) {}
        bool append(const std::int16_t*, qsizetype count) override {
            ++m_owner->appends;
            if (const int micros = m_owner->microsPerSample)
                QThread::usleep(static_cast<unsigned long>(count * micros));
            m_owner->samplesReceived += count;
            return !m_owner->failAppend;
        }
        QString hypothesis() override {
            ++m_owner->hypotheses;
            std::lock_guard lock(m_owner->mutex);
            return m_owner->samplesReceived > 0 ? m_owner->m_partial : QString();
        }
        QString finish() override {
            while (m_owner->holdFinish)
                QThread::msleep(2);
            std::lock_guard lock(m_owner->mutex);
            return m_owner->m_final;
        }

    private:
        FakeRecognizer* m_owner;
    };

    std::mutex mutex;
    QString m_partial;
    QString m_final;
};

// A permission provider whose answers the test sets, counting what it was
// asked to do.
class FakePermissions final : public PermissionProvider {
public:
    bool accessibility = false;
    bool screenCapture = false;
    int captureRequests = 0;
    QStringList openedPanes;

    bool isAccessibilityGranted() const override { return accessibility; }
    bool isScreenCaptureGranted() const override { return screenCapture; }
    void requestScreenCaptureAccess() override { ++captureRequests; }
    void openPrivacyPane(const QString& anchor) override { openedPanes << anchor; }
};

} // namespace capturetest
