#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QList>
#include <QStringList>
#include <atomic>
#include <variant>

// Cuts an audio file into overlapping pieces, each written as a 16 kHz mono
// 16-bit WAV file "chunk-<i>.wav".
namespace AudioChunker {

struct Range {
    double start = 0;
    double end = 0;
};

// The pieces of a file of `duration` seconds: `length` seconds each, every
// start two seconds before the previous end, the last ending at `duration`.
QList<Range> plan(double duration, double length);

// Writes the chunk files into `folder` and returns their paths in order, or
// the failure. Stops early (with whatever it has) once `cancelled` is set.
std::variant<QStringList, AudioTranscribeError> makeChunks(const QString& source,
                                                           const QString& folder, double length,
                                                           const std::atomic<bool>* cancelled);

} // namespace AudioChunker
