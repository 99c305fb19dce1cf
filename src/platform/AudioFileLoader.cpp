// The program's side of platform::AudioFile. FFmpeg lives in the
// "audiofile" module, which compiles AudioFile.cpp; the members defined
// here load the module on the first file opened and hand the work to the
// module's own AudioFile, which this object's state holds. Without the
// module a file fails to open with the reason.

#include "platform/modules/AudioFileModule.h"
#include "platform/AudioFile.h"
#include "platform/EngineModule.h"

namespace platform {

struct AudioFile::State {
    const AudioFileModule* module = nullptr;
    AudioFile* file = nullptr;
};

AudioFile::AudioFile(const QString& path, const std::atomic<bool>* cancelled)
    : m_cancelled(cancelled) {
    QString error;
    const auto* module = EngineModule::api<AudioFileModule>("audiofile", &error);
    if (!module) {
        m_error = QStringLiteral("Audio decoding is unavailable: %1").arg(error);
        return;
    }
    m_state = std::make_unique<State>(State{module, module->open(path, cancelled)});
    m_status = m_state->file->status();
    m_error = m_state->file->errorString();
    m_duration = m_state->file->durationSeconds();
}

AudioFile::~AudioFile() {
    if (m_state)
        m_state->module->close(m_state->file);
}

std::optional<QString> AudioFile::decode(const Sink& sink) {
    if (!m_state)
        return m_error;
    return m_state->module->decode(m_state->file, sink);
}

} // namespace platform
