#pragma once

#include <QString>
#include <functional>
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

// The system's default input (Qt Multimedia). Linux asks no permission for
// the microphone, so it always reports `authorized`.
std::unique_ptr<Microphone> makeMicrophone();

} // namespace platform
