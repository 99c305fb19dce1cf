#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <optional>
#include <variant>

// Cuts an audio file into overlapping pieces, each written as a 16 kHz mono
// 16-bit WAV file "chunk-<i>.wav".
namespace AudioChunker {

struct Range {
    double start = 0;
    double end = 0;
};

// The pieces of a file of `duration` seconds, one at a time: `length`
// seconds each, every start two seconds before the previous end, the last
// ending at `duration`. Nothing is kept per piece, whatever the duration.
class ChunkPlan {
public:
    ChunkPlan(double duration, double length);
    // The next piece, or nothing after the last.
    std::optional<Range> next();

private:
    double m_duration;
    double m_length;
    double m_start = 0.0;
    bool m_done;
};

// Every piece of a duration already known to be sane (makeChunks never
// lists them: it follows the audio the decoder delivers).
QList<Range> plan(double duration, double length);

// The most seconds of audio a file may claim per byte it holds: eight bits a
// second, far below any speech codec or even compressed digital silence. A
// longer claim is no real recording, and cutting it would fill the disk.
inline constexpr double kMaxSecondsPerByte = 1.0;

// Free space the chunk files leave on their disk for everything else.
inline constexpr qint64 kKeepFreeBytes = 32 * 1024 * 1024;

// The bytes the chunk files of `duration` seconds take on disk, overlaps
// and headers included.
qint64 chunkBytes(double duration, double length);

// The failure of a chunk file that could not be written (a full disk, a
// quota, a file size limit).
QString notEnoughDiskSpaceMessage();

// Writes the chunk files into `folder` and returns their paths in order, or
// the failure. The pieces follow the audio as it is decoded, so memory does
// not grow with the length a file claims, and a stream that ends early ends
// the list. Stops early (with whatever it has) once `cancelled` is set,
// also while the file is opened or read. Chunks that would leave less than
// `keepFreeBytes` on the disk are refused before the first is written, and
// the cutting stops when the disk runs that low while it goes on.
std::variant<QStringList, AudioTranscribeError> makeChunks(const QString& source,
                                                           const QString& folder, double length,
                                                           const std::atomic<bool>* cancelled,
                                                           qint64 keepFreeBytes = kKeepFreeBytes);

} // namespace AudioChunker
