/*
 * Splits an audio file into overlapping WAV pieces in a single decoding pass. ChunkPlan yields the
 * time ranges, each starting kOverlap seconds before the previous one ended. plan() collects those
 * ranges, and chunkBytes() estimates their size on disk for the space check made before anything
 * is written. makeChunks() decodes the source once, opening a WavWriter when the audio reaches a
 * piece's first sample and finishing it after its last, and answers the written paths in order, an
 * empty list on cancellation, or an error.
 */
#include "services/audio/AudioChunker.h"

#include "platform/AudioFile.h"
#include "platform/DiskSpace.h"
#include "platform/WavWriter.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <deque>
#include <memory>

namespace AudioChunker {

namespace {

constexpr double kOverlap = 2.0;
// Times are counted in 1/600 s, as the chunk boundaries are.
constexpr std::int64_t kTimeScale = 600;

// Rounds to the nearest 1/600 s before converting to a sample index, so 1.0004 s becomes 600
// units, exactly one second of samples.
std::int64_t sampleAt(double seconds) {
    const std::int64_t units = std::llround(seconds * kTimeScale);
    return units * platform::AudioFile::kSampleRate / kTimeScale;
}

// A null flag means the work cannot be cancelled.
bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

// The disk is looked at again after this many bytes of chunks.
constexpr std::int64_t kChunkSpaceCheckBytes = 16 * 1024 * 1024;
// Pieces are 16-bit mono, so each second takes two bytes per sample, plus this header per file.
constexpr std::int64_t kWavHeaderBytes = 44;
constexpr std::int64_t kBytesPerSecond = platform::AudioFile::kSampleRate * 2;

} // namespace

// The plan is done at once unless the duration is positive and finite and the length exceeds the
// overlap. The negated comparisons also catch NaN, and a length at or below the overlap would
// never move the start forward.
ChunkPlan::ChunkPlan(double duration, double length)
    : m_duration(duration), m_length(length),
      m_done(!(duration > 0) || !std::isfinite(duration) || !(length > kOverlap)) {}

// For 25 s in pieces of 10 s this yields [0,10], [8,18], then [16,25], which reaches the duration
// and ends the plan.
std::optional<Range> ChunkPlan::next() {
    if (m_done || !(m_duration > m_start))
        return std::nullopt;
    const double end = std::min(m_start + m_length, m_duration);
    const Range range{m_start, end};
    if (end >= m_duration)
        m_done = true;
    else
        m_start = end - kOverlap;
    return range;
}

QList<Range> plan(double duration, double length) {
    QList<Range> ranges;
    ChunkPlan pieces(duration, length);
    while (const auto range = pieces.next())
        ranges.append(*range);
    return ranges;
}

qint64 chunkBytes(double duration, double length) {
    // The same test as ChunkPlan's constructor, so an empty plan is estimated at zero bytes.
    if (!(duration > 0) || !std::isfinite(duration) || !(length > kOverlap))
        return 0;
    // 1 piece up to `length`, then one more every (length - overlap) seconds.
    const double pieces =
        duration <= length ? 1.0 : 1.0 + std::ceil((duration - length) / (length - kOverlap));
    const double seconds = duration + kOverlap * (pieces - 1.0);
    return qint64(std::ceil(seconds * kBytesPerSecond + pieces * kWavHeaderBytes));
}

QString notEnoughDiskSpaceMessage() {
    return QStringLiteral("Not enough disk space to prepare the file.");
}

std::variant<QStringList, AudioTranscribeError> makeChunks(const QString& source,
                                                           const QString& folder, double length,
                                                           const std::atomic<bool>* cancelled,
                                                           qint64 keepFreeBytes) {
    platform::AudioFile file(source, cancelled);
    // A cancelled run answers an empty list rather than an error, here and after decoding.
    if (isCancelled(cancelled))
        return QStringList{};
    switch (file.status()) {
    case platform::AudioFile::Status::openFailed:
        return AudioTranscribeError::transcribeFailed(file.errorString());
    case platform::AudioFile::Status::noAudioTrack:
        return AudioTranscribeError::transcribeFailed(QStringLiteral("No audio track"));
    case platform::AudioFile::Status::ok:
        break;
    }
    const double duration = file.durationSeconds();
    const double bytes = double(QFileInfo(source).size());
    // Rejects a duration longer than the file's byte size allows at kMaxSecondsPerByte.
    if (!(duration > 0) || !std::isfinite(duration) || duration > bytes * kMaxSecondsPerByte)
        return AudioTranscribeError::transcribeFailed(QStringLiteral("Invalid duration"));
    // The whole estimated output must fit while still leaving keepFreeBytes free, before any piece
    // is written.
    if (!platform::hasRoomFor(folder, chunkBytes(duration, length), keepFreeBytes))
        return AudioTranscribeError::transcribeFailed(notEnoughDiskSpaceMessage());

    struct Chunk {
        std::int64_t first;
        std::int64_t last; // one past the end
        QString path;
        std::unique_ptr<platform::WavWriter> writer;
    };
    ChunkPlan pieces(duration, length);
    int nextIndex = 0;
    // The next piece, opened once the audio reaches its first sample.
    std::optional<Chunk> upcoming;
    // Names the next planned piece by its index without creating its file; `upcoming` stays empty
    // once the plan is done.
    auto planNext = [&] {
        upcoming.reset();
        if (const auto range = pieces.next()) {
            upcoming = Chunk{sampleAt(range->start), sampleAt(range->end),
                             QDir(folder).filePath(QStringLiteral("chunk-%1.wav").arg(nextIndex)),
                             nullptr};
            ++nextIndex;
        }
    };
    planNext();

    // One pass over the audio feeds every open piece whose range holds the
    // samples: at most two are open at a time (the overlap).
    std::deque<Chunk> open;
    QStringList written;
    std::int64_t position = 0;
    bool storageFailed = false;
    std::int64_t sinceSpaceCheck = 0;
    // Called for each decoded block, where returning false stops the decoding. storageFailed
    // separates a failed space check, open, write or finish from a cancellation.
    auto sink = [&](const std::int16_t* samples, std::int64_t count) -> bool {
        if (isCancelled(cancelled))
            return false;
        // Something else may fill the disk meanwhile: the reserve stays.
        sinceSpaceCheck += count * 2;
        if (sinceSpaceCheck >= kChunkSpaceCheckBytes) {
            sinceSpaceCheck = 0;
            if (!platform::hasRoomFor(folder, 0, keepFreeBytes)) {
                storageFailed = true;
                return false;
            }
        }
        const std::int64_t blockEnd = position + count;
        // One block may reach the first sample of several pieces, so they are opened in a loop.
        while (upcoming && upcoming->first < blockEnd) {
            upcoming->writer = std::make_unique<platform::WavWriter>(
                upcoming->path, platform::AudioFile::kSampleRate, 1);
            if (!upcoming->writer->isOpen()) {
                storageFailed = true;
                return false;
            }
            open.push_back(std::move(*upcoming));
            planNext();
        }
        for (Chunk& chunk : open) {
            // Each piece gets only the samples of this block that fall inside its own [first,
            // last).
            const std::int64_t from = std::max(position, chunk.first);
            const std::int64_t to = std::min(blockEnd, chunk.last);
            if (to > from && !chunk.writer->write(samples + (from - position), to - from)) {
                storageFailed = true;
                return false;
            }
        }
        // Pieces end in the order they start.
        while (!open.empty() && blockEnd >= open.front().last) {
            if (!open.front().writer->finish()) {
                storageFailed = true;
                return false;
            }
            written << open.front().path;
            open.pop_front();
        }
        position = blockEnd;
        // Decoding continues only while a piece is open or still to come, so it stops after the
        // last piece.
        return !open.empty() || upcoming.has_value();
    };
    const auto error = file.decode(sink);
    if (isCancelled(cancelled))
        return QStringList{};
    if (storageFailed)
        return AudioTranscribeError::transcribeFailed(notEnoughDiskSpaceMessage());
    if (error)
        return AudioTranscribeError::transcribeFailed(*error);
    // The stream may end before its stated duration: the pieces it reached
    // are closed with what they hold.
    for (Chunk& chunk : open) {
        if (!chunk.writer->finish())
            return AudioTranscribeError::transcribeFailed(notEnoughDiskSpaceMessage());
        written << chunk.path;
    }
    return written;
}

} // namespace AudioChunker
