/*
 * Fakes for a voice service's engine and players. The synthesizer answers from a language set,
 * records its last language and rate, and can be held mid-synthesis or made to fail. Both players
 * write each play and stop into one shared PlayerLog and keep the end callback, so a test decides
 * when playback finishes. Because players share the log, stops from either kind add to one count.
 */
#pragma once

#include "platform/AudioOutput.h"
#include "platform/SpeechSynthesizer.h"

#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace voicetest {

// A speech engine with a fixed set of languages; it renders a text as one
// sample per character, and can be held until released.
class FakeSynthesizer final : public platform::SpeechSynthesizer {
public:
    // hasVoice answers only from this set, so a test can add or remove device voices before
    // speaking.
    QSet<QString> languages{QStringLiteral("en-us"), QStringLiteral("de")};
    // While set, synthesize waits in 2 ms sleeps until the caller's cancel flag is raised, so a
    // test can stop or replace a speech during synthesis.
    std::atomic<bool> hold{false};
    std::atomic<bool> fail{false};
    // Counted before the wait, so a test can poll it to learn that synthesis began even while
    // held.
    std::atomic<int> calls{0};

    bool hasVoice(const QString& language) override { return languages.contains(language); }
    std::optional<Audio> synthesize(const QString& text, const QString& language, int wpm,
                                    const std::atomic<bool>& cancelled) override {
        {
            // The accessors read these fields under the same mutex, so a reader never sees a
            // QString half written while synthesize runs.
            std::lock_guard lock(m_mutex);
            m_lastLanguage = language;
            m_lastRate = wpm;
        }
        ++calls;
        while (hold && !cancelled)
            QThread::msleep(2);
        // Cancellation is checked before the fail flag, and either one yields no audio, which the
        // service must treat as the end of the speech.
        if (cancelled || fail)
            return std::nullopt;
        // Two bytes per character at 22050 Hz; "Hello" gives 10 bytes.
        return Audio{QByteArray(text.size() * 2, '\1'), 22050};
    }
    QString lastLanguage() {
        std::lock_guard lock(m_mutex);
        return m_lastLanguage;
    }
    int lastRate() {
        std::lock_guard lock(m_mutex);
        return m_lastRate;
    }

private:
    std::mutex m_mutex;
    QString m_lastLanguage;
    int m_lastRate = 0;
};

// Shared state of the fake players that one test made.
struct PlayerLog {
    int pcmPlays = 0;
    int dataPlays = 0;
    int stops = 0;
    QByteArray lastData;
    QByteArray lastSamples;
    int lastSampleRate = 0;
    std::function<void()> endPcm;          // ends the current PCM playback
    std::function<void(bool)> endData;     // ends the current data playback
};

class FakePcmPlayer final : public platform::PcmPlayer {
public:
    explicit FakePcmPlayer(std::shared_ptr<PlayerLog> log) : m_log(std::move(log)) {}
    void play(QByteArray samples, int rate, std::function<void()> onEnded) override {
        ++m_log->pcmPlays;
        m_log->lastSamples = samples;
        m_log->lastSampleRate = rate;
        // The test ends playback by calling endPcm; until then the speech stays active.
        m_log->endPcm = std::move(onEnded);
    }
    void stop() override {
        ++m_log->stops;
        // Clearing the callback means calling endPcm after a stop throws std::bad_function_call
        // rather than ending a speech twice.
        m_log->endPcm = nullptr;
    }

private:
    std::shared_ptr<PlayerLog> m_log;
};

class FakeDataPlayer final : public platform::AudioDataPlayer {
public:
    explicit FakeDataPlayer(std::shared_ptr<PlayerLog> log) : m_log(std::move(log)) {}
    void play(QByteArray data, std::function<void(bool)> onEnded) override {
        ++m_log->dataPlays;
        m_log->lastData = data;
        // endData(true) reports a finished playback and endData(false) a failed one.
        m_log->endData = std::move(onEnded);
    }
    void stop() override {
        ++m_log->stops;
        m_log->endData = nullptr;
    }

private:
    std::shared_ptr<PlayerLog> m_log;
};

} // namespace voicetest
