/*
 * Captures the default audio input through Qt Multimedia and turns it into fixed-size mono float
 * buffers. QtMicrophone opens a QAudioSource in the device's preferred format and, on each
 * readyRead, hands the bytes to a MonoBufferer. The bufferer converts each sample with the
 * format's normalizedSampleValue, averages the channels and calls back once per full buffer.
 * start() calls stop() first, so a second start replaces the first; makeMicrophone calls
 * useGStreamerMedia before creating the microphone.
 */
#include "platform/Microphone.h"

#include "platform/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <vector>

namespace platform {
namespace {

class QtMicrophone final : public Microphone {
public:
    ~QtMicrophone() override { stop(); }

    Permission permission() const override { return Permission::authorized; }

    Format inputFormat() const override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return {};
        const QAudioFormat format = device.preferredFormat();
        // Channels are reported as 0 when the preferred format is invalid, as when there is no
        // device.
        return {format.sampleRate(), format.isValid() ? format.channelCount() : 0};
    }

    std::optional<QString> start(int framesPerBuffer, BufferHandler onBuffer) override {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return QStringLiteral("No audio input available");
        m_format = device.preferredFormat();
        if (!m_format.isValid() || m_format.channelCount() < 1)
            return QStringLiteral("Invalid audio format");
        // The converter captures this copy, so it does not depend on m_format, which a later start
        // overwrites.
        const QAudioFormat format = m_format;
        m_bufferer = std::make_shared<MonoBufferer>(
            format.channelCount(), format.bytesPerSample(), framesPerBuffer,
            [format](const char* sample) { return format.normalizedSampleValue(sample); });
        m_onBuffer = std::move(onBuffer);
        m_source = std::make_unique<QAudioSource>(device, m_format);
        m_device = m_source->start();
        // stop() here clears the source, handler and bufferer just set, so a failed start leaves
        // nothing half-built.
        if (!m_device || m_source->error() != QAudio::NoError) {
            stop();
            return QStringLiteral("The audio input could not be opened");
        }
        // The device is also the connection's context, so the connection ends with it.
        QObject::connect(m_device, &QIODevice::readyRead, m_device, [this] { readAvailable(); });
        return std::nullopt;
    }

    void stop() override {
        if (m_source) {
            if (m_device)
                QObject::disconnect(m_device, nullptr, nullptr, nullptr);
            m_source->stop();
            m_source.reset();
        }
        m_device = nullptr;
        m_onBuffer = nullptr;
        m_bufferer.reset();
    }

private:
    void readAvailable() {
        if (!m_device || !m_bufferer)
            return;
        // Held here: a handler that stops the microphone drops it.
        const std::shared_ptr<MonoBufferer> bufferer = m_bufferer;
        bufferer->push(m_device->readAll(), [this](const float* samples, qsizetype frames) {
            // The handler may stop the microphone; keep a copy of it.
            const BufferHandler handler = m_onBuffer;
            if (handler)
                handler(samples, frames);
            // False once the handler has stopped the microphone (m_source is gone), so the
            // bufferer hands on nothing more from this push.
            return bool(m_source);
        });
    }

    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_device;
    BufferHandler m_onBuffer;
    std::shared_ptr<MonoBufferer> m_bufferer;
};

} // namespace

// Each count is raised to at least 1, so the frame size and buffer length are never zero.
MonoBufferer::MonoBufferer(int channels, int bytesPerSample, int framesPerBuffer,
                           SampleValue value)
    : m_channels(std::max(1, channels)),
      m_bytesPerSample(std::max(1, bytesPerSample)),
      m_framesPerBuffer(std::max(1, framesPerBuffer)),
      m_value(std::move(value)) {}

void MonoBufferer::push(const QByteArray& bytes, const Deliver& deliver) {
    m_pendingBytes += bytes;
    // Example: 2 channels of 2-byte samples make 4-byte frames. 10 pending bytes give 2 frames,
    // and 2 bytes wait for the next push.
    const int frameBytes = m_channels * m_bytesPerSample;
    const qsizetype frames = m_pendingBytes.size() / frameBytes;
    const char* data = m_pendingBytes.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < m_channels; ++c)
            sum += m_value(data + f * frameBytes + c * m_bytesPerSample);
        m_mono.push_back(sum / float(m_channels));
    }
    m_pendingBytes.remove(0, frames * frameBytes);
    // Whole buffers leave from the front: with 4 frames per buffer and 10 mono samples, two
    // buffers go out and 2 samples stay. A buffer delivered when deliver answers false still
    // counts as used.
    size_t at = 0;
    while (m_mono.size() - at >= size_t(m_framesPerBuffer)) {
        const bool goOn = deliver(m_mono.data() + at, m_framesPerBuffer);
        at += size_t(m_framesPerBuffer);
        if (!goOn)
            break;
    }
    m_mono.erase(m_mono.begin(), m_mono.begin() + qsizetype(at));
}

std::unique_ptr<Microphone> makeMicrophone() {
    useGStreamerMedia();
    return std::make_unique<QtMicrophone>();
}

} // namespace platform
