/*
 * Streams 16-bit PCM samples to a raw descriptor after a zeroed 44-byte header and counts them in
 * m_samples. finish() seeks back, fills the header from that count, the sample rate and the
 * channel count, and then closes the file. Once a write fails, m_failed makes later write() calls
 * and finish() return false.
 */
#include "platform/WavWriter.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kHeaderBytes = 44;

// Loops because write() may take fewer bytes than asked. EINTR retries, and any other error fails.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

void put32(unsigned char* at, std::uint32_t value) {
    qToLittleEndian(value, at);
}
void put16(unsigned char* at, std::uint16_t value) {
    qToLittleEndian(value, at);
}

} // namespace

WavWriter::WavWriter(const QString& path, int sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(channels) {
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // With O_EXCL and O_NOFOLLOW the open fails rather than reuse whatever is at the path, and
    // isOpen() then reports false.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        // Room for the header, written for real by finish().
        unsigned char header[kHeaderBytes] = {};
        m_failed = !writeAll(m_fd, header, sizeof header);
    }
}

WavWriter::~WavWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WavWriter::write(const std::int16_t* samples, std::int64_t count) {
    if (m_fd < 0 || m_failed)
        return false;
    if (count <= 0)
        return true;
    // Each sample is 2 bytes. Little-endian hosts write the buffer as it is, and other hosts write
    // a byte-swapped copy.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        m_failed = !writeAll(m_fd, samples, std::size_t(count) * 2);
    } else {
        std::vector<std::int16_t> swapped(samples, samples + count);
        for (auto& s : swapped)
            s = qToLittleEndian(s);
        m_failed = !writeAll(m_fd, swapped.data(), swapped.size() * 2);
    }
    if (!m_failed)
        m_samples += count;
    return !m_failed;
}

bool WavWriter::finish() {
    if (m_fd < 0)
        return false;
    const std::uint64_t dataBytes = std::uint64_t(m_samples) * 2;
    // The RIFF size is the file size minus 8 and must fit 32 bits. For example, 1000 samples give
    // 2000 data bytes and a RIFF size of 2036.
    bool ok = !m_failed && dataBytes + kHeaderBytes - 8 <= 0xFFFFFFFFu;
    if (ok) {
        unsigned char h[kHeaderBytes];
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, std::uint32_t(dataBytes + kHeaderBytes - 8));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1); // PCM
        put16(h + 22, std::uint16_t(m_channels));
        put32(h + 24, std::uint32_t(m_sampleRate));
        // Bytes per second, so 44100 Hz stereo gives 176400 and a block align of 4.
        put32(h + 28, std::uint32_t(m_sampleRate * m_channels * 2));
        put16(h + 32, std::uint16_t(m_channels * 2));
        put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, std::uint32_t(dataBytes));
        ok = ::lseek(m_fd, 0, SEEK_SET) == 0 && writeAll(m_fd, h, sizeof h);
    }
    // The file is closed even when the header failed, and a close error also fails. Setting m_fd
    // to -1 keeps the destructor from closing it again.
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    return ok;
}

} // namespace platform
