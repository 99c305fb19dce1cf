#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QList>
#include <QStringList>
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

// The most seconds of audio a file may claim per byte it holds; a longer
// claim is no real recording, however well it compresses.
inline constexpr double kMaxSecondsPerByte = 10.0;

// The failure of a chunk file that could not be written (a full disk, a
// quota, a file size limit).
QString notEnoughDiskSpaceMessage();

// Writes the chunk files into `folder` and returns their paths in order, or
// the failure. The pieces follow the audio as it is decoded, so memory does
// not grow with the length a file claims, and a stream that ends early ends
// the list. Stops early (with whatever it has) once `cancelled` is set,
// also while the file is opened or read.
std::variant<QStringList, AudioTranscribeError> makeChunks(const QString& source,
                                                           const QString& folder, double length,
                                                           const std::atomic<bool>* cancelled);

} // namespace AudioChunker
