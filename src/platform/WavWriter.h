#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// A RIFF/WAVE file of 16-bit little-endian PCM, written as samples arrive;
// the header's sizes are filled in by finish(). Any file at the path is
// replaced; the new one is created without following links.
class WavWriter {
public:
    WavWriter(const QString& path, int sampleRate, int channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False when the file could not be created.
    bool isOpen() const { return m_fd >= 0; }
    bool write(const std::int16_t* samples, std::int64_t count);
    // Completes the header and closes the file; false on any error so far.
    bool finish();
    std::int64_t sampleCount() const { return m_samples; }

private:
    int m_fd = -1;
    int m_sampleRate;
    int m_channels;
    std::int64_t m_samples = 0;
    bool m_failed = false;
};

} // namespace platform
