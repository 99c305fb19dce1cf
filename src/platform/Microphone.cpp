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
        m_framesPerBuffer = std::max(1, framesPerBuffer);
        m_onBuffer = std::move(onBuffer);
        m_source = std::make_unique<QAudioSource>(device, m_format);
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError) {
            stop();
            return QStringLiteral("The audio input could not be opened");
        }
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
        m_pendingBytes.clear();
        m_mono.clear();
    }

private:
    // Turns whole frames into mono floats (the mean of the channels) and
    // hands them on in buffers of the asked size.
    void readAvailable() {
        if (!m_device)
            return;
        m_pendingBytes += m_device->readAll();
        const int frameBytes = m_format.bytesPerFrame();
        const int sampleBytes = m_format.bytesPerSample();
        const int channels = m_format.channelCount();
        if (frameBytes <= 0 || sampleBytes <= 0)
            return;
        const qsizetype frames = m_pendingBytes.size() / frameBytes;
        const char* data = m_pendingBytes.constData();
        for (qsizetype f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += m_format.normalizedSampleValue(data + f * frameBytes + c * sampleBytes);
            m_mono.push_back(sum / float(channels));
        }
        m_pendingBytes.remove(0, frames * frameBytes);
        qsizetype at = 0;
        while (qsizetype(m_mono.size()) - at >= m_framesPerBuffer && m_onBuffer) {
            // The handler may stop the microphone; keep a copy of it.
            const BufferHandler handler = m_onBuffer;
            handler(m_mono.data() + at, m_framesPerBuffer);
            if (!m_source)
                return;
            at += m_framesPerBuffer;
        }
        m_mono.erase(m_mono.begin(), m_mono.begin() + at);
    }

    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_device;
    BufferHandler m_onBuffer;
    int m_framesPerBuffer = 1024;
    QByteArray m_pendingBytes;
    std::vector<float> m_mono;
};

} // namespace

std::unique_ptr<Microphone> makeMicrophone() {
    useGStreamerMedia();
    return std::make_unique<QtMicrophone>();
}

} // namespace platform
