#pragma once

#include "services/capture/TextCaptureDependencies.h"
#include "services/capture/TextCaptureService.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {
class HttpTask;
class WavWriter;
} // namespace platform

// Why a recording from the microphone cannot start, in the same words for
// server and on-device dictation.
namespace MicrophoneStartError {
QString accessDenied();
QString noAudioInput();
QString invalidFormat();
} // namespace MicrophoneStartError

// Server dictation: the microphone recorded into a 16-bit mono WAV file in
// the application's folder, then uploaded to the backend's speech-to-text
// endpoint. Main thread only.
class ServerRecording {
public:
    using Transcription = TextCaptureService::Transcription;

    explicit ServerRecording(const TextCaptureDependencies& dependencies);
    // Cancels a running recording; an upload goes on to its completion.
    ~ServerRecording();

    bool isRecording() const { return m_isRecording; }
    // nullopt when recording runs (or already ran), else the reason.
    std::optional<QString> start();
    void stop(const QString& languageCode, Transcription completion);
    void cancel();

    // The location of the current recording file, if any.
    const std::optional<QString>& recordingPath() const { return m_audioPath; }
    // Removes the recordings a crashed earlier run left in `folder`.
    static void removeStaleRecordings(const QString& folder);

private:
    void upload(const QString& path, const QString& languageCode, Transcription completion);
    void releaseInput();

    TextCaptureDependencies m_dependencies;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<platform::Microphone> m_microphone;
    std::unique_ptr<platform::WavWriter> m_file;
    std::optional<QString> m_audioPath;
    std::shared_ptr<platform::HttpTask> m_uploadTask;
    bool m_isRecording = false;
};
