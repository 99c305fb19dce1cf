#include "services/audio/AudioChunker.h"

#include "platform/AudioFile.h"
#include "platform/WavWriter.h"

#include <QDir>
#include <cmath>
#include <memory>

namespace AudioChunker {

namespace {

constexpr double kOverlap = 2.0;
// Times are counted in 1/600 s, as the chunk boundaries are.
constexpr std::int64_t kTimeScale = 600;

std::int64_t sampleAt(double seconds) {
    const std::int64_t units = std::llround(seconds * kTimeScale);
    return units * platform::AudioFile::kSampleRate / kTimeScale;
}

} // namespace

QList<Range> plan(double duration, double length) {
    QList<Range> ranges;
    if (!(duration > 0) || !std::isfinite(duration))
        return ranges;
    double start = 0.0;
    while (duration > start) {
        const double end = std::min(start + length, duration);
        ranges.append({start, end});
        if (end >= duration)
            break;
        start = end - kOverlap;
    }
    return ranges;
}

std::variant<QStringList, AudioTranscribeError> makeChunks(const QString& source,
                                                           const QString& folder, double length,
                                                           const std::atomic<bool>* cancelled) {
    platform::AudioFile file(source);
    switch (file.status()) {
    case platform::AudioFile::Status::openFailed:
        return AudioTranscribeError::transcribeFailed(file.errorString());
    case platform::AudioFile::Status::noAudioTrack:
        return AudioTranscribeError::transcribeFailed(QStringLiteral("No audio track"));
    case platform::AudioFile::Status::ok:
        break;
    }
    const double duration = file.durationSeconds();
    if (!(duration > 0) || !std::isfinite(duration))
        return AudioTranscribeError::transcribeFailed(QStringLiteral("Invalid duration"));

    const auto ranges = plan(duration, length);
    struct Chunk {
        std::int64_t first;
        std::int64_t last; // one past the end
        QString path;
        std::unique_ptr<platform::WavWriter> writer;
        bool done = false;
    };
    std::vector<Chunk> chunks;
    QStringList paths;
    for (int i = 0; i < ranges.size(); ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("chunk-%1.wav").arg(i));
        chunks.push_back({sampleAt(ranges[i].start), sampleAt(ranges[i].end), path, nullptr});
        paths << path;
    }

    // One pass over the audio feeds every chunk whose range holds the
    // samples; at most two are open at a time (the overlap).
    std::int64_t position = 0;
    std::size_t firstOpen = 0;
    std::optional<AudioTranscribeError> failure;
    auto sink = [&](const std::int16_t* samples, std::int64_t count) -> bool {
        if (cancelled && cancelled->load())
            return false;
        const std::int64_t blockEnd = position + count;
        for (std::size_t c = firstOpen; c < chunks.size(); ++c) {
            Chunk& chunk = chunks[c];
            if (chunk.first >= blockEnd)
                break;
            if (chunk.done)
                continue;
            if (!chunk.writer) {
                chunk.writer = std::make_unique<platform::WavWriter>(
                    chunk.path, platform::AudioFile::kSampleRate, 1);
                if (!chunk.writer->isOpen()) {
                    failure = AudioTranscribeError::transcribeFailed(
                        QStringLiteral("Writer failed to start"));
                    return false;
                }
            }
            const std::int64_t from = std::max(position, chunk.first);
            const std::int64_t to = std::min(blockEnd, chunk.last);
            if (to > from && !chunk.writer->write(samples + (from - position), to - from)) {
                failure =
                    AudioTranscribeError::transcribeFailed(QStringLiteral("Writer failed to finish"));
                return false;
            }
            if (blockEnd >= chunk.last) {
                chunk.done = true;
                if (!chunk.writer->finish()) {
                    failure = AudioTranscribeError::transcribeFailed(
                        QStringLiteral("Writer failed to finish"));
                    return false;
                }
                chunk.writer.reset();
                if (c == firstOpen)
                    ++firstOpen;
            }
        }
        position = blockEnd;
        return firstOpen < chunks.size();
    };
    if (const auto error = file.decode(sink))
        return AudioTranscribeError::transcribeFailed(*error);
    if (failure)
        return *failure;
    if (cancelled && cancelled->load())
        return QStringList{};
    // The stream may end a little before its stated duration: the chunks it
    // reached are closed with what they hold.
    QStringList written;
    for (auto& chunk : chunks) {
        if (chunk.writer) {
            if (!chunk.writer->finish())
                return AudioTranscribeError::transcribeFailed(
                    QStringLiteral("Writer failed to finish"));
            chunk.writer.reset();
            chunk.done = true;
        }
        if (chunk.done)
            written << chunk.path;
    }
    return written;
}

} // namespace AudioChunker
