#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

namespace testsupport {

// Audio files made by the tests themselves, with FFmpeg's encoders.
namespace AudioFixtures {

using Samples = QVector<std::int16_t>;

// Encodes mono 16-bit samples at `sampleRate` into `path`; the container
// and codec follow the extension: ".mp3" (MP3), ".m4a" (AAC), ".wav" (PCM).
// False when anything failed.
bool encode(const QString& path, const Samples& samples, int sampleRate);

// A sine tone (quiet, so that nothing is clipped).
Samples tone(double seconds, int sampleRate, double frequency = 440.0);
Samples silence(double seconds, int sampleRate);

// The samples of a 16 kHz mono 16-bit WAV or headerless file.
Samples readPcm16(const QString& path);

} // namespace AudioFixtures
} // namespace testsupport
