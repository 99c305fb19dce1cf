#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>
#include <memory>
#include <optional>

namespace platform {

// The default audio input, delivered as mono 32-bit float buffers on the
// main thread.
class Microphone {
public:
    enum class Permission { notDetermined, authorized, denied, restricted };
    struct Format {
        int sampleRate = 0;
        // 0 when there is no input device.
        int channels = 0;
    };
    using BufferHandler = std::function<void(const float* samples, qsizetype frames)>;

    virtual ~Microphone() = default;

    virtual Permission permission() const = 0;
    virtual Format inputFormat() const = 0;
    // Starts delivering buffers of `framesPerBuffer` mono frames at the
    // input's sample rate; the reason when the input cannot be opened.
    virtual std::optional<QString> start(int framesPerBuffer, BufferHandler onBuffer) = 0;
    // Stops at once; no buffer is delivered afterwards.
    virtual void stop() = 0;
};

// Interleaved frames of any sample format made into mono floats (the mean
// of the channels), handed on in buffers of a fixed number of frames. Bytes
// of an incomplete frame wait for the next push.
class MonoBufferer {
public:
    using SampleValue = std::function<float(const char* sample)>;
    // `deliver` answers false to stop handing on buffers (the input stopped).
    using Deliver = std::function<bool(const float* samples, qsizetype frames)>;

    MonoBufferer(int channels, int bytesPerSample, int framesPerBuffer, SampleValue value);
    void push(const QByteArray& bytes, const Deliver& deliver);

private:
    int m_channels;
    int m_bytesPerSample;
    int m_framesPerBuffer;
    SampleValue m_value;
    QByteArray m_pendingBytes;
    std::vector<float> m_mono;
};

// The system's default input (Qt Multimedia). Linux asks no permission for
// the microphone, so it always reports `authorized`.
std::unique_ptr<Microphone> makeMicrophone();

} // namespace platform
