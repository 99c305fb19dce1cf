#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Reads the first audio stream of a media file, decoded and converted to
// 16 kHz mono signed 16-bit samples.
class AudioFile {
public:
    static constexpr int kSampleRate = 16000;

    enum class Status { ok, openFailed, noAudioTrack };

    // Opening and decoding stop soon after `cancelled` is set: between
    // packets, and inside the library's reads and probing.
    explicit AudioFile(const QString& path, const std::atomic<bool>* cancelled = nullptr);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    Status status() const { return m_status; }
    // The library's reason when the file could not be opened.
    QString errorString() const { return m_error; }
    // Length of the audio in seconds; NaN when the file does not say.
    double durationSeconds() const { return m_duration; }

    // Decodes from the start to the end, handing the samples to `sink` in
    // order; `sink` answers false to stop early. nullopt when the whole
    // stream (or the part wanted) was read; else the reason it stopped.
    using Sink = std::function<bool(const std::int16_t* samples, std::int64_t count)>;
    std::optional<QString> decode(const Sink& sink);

private:
    struct State;
    std::unique_ptr<State> m_state;
    const std::atomic<bool>* m_cancelled = nullptr;
    Status m_status = Status::openFailed;
    QString m_error;
    double m_duration = 0;
};

} // namespace platform
