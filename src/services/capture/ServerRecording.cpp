/*
 * Records the microphone into a mono 16-bit WAV file in the recordings folder. On stop, it uploads
 * that file to the speech-to-text endpoint and hands the outcome to a completion. m_audioPath
 * names the current recording's file and m_uploadTask the running upload. The reply handler
 * removes its own file and clears these two only while they still belong to it. cancel() releases
 * the input, cancels the upload and removes the file, and the microphone error texts used by both
 * capture paths are defined here too.
 */
#include "services/capture/ServerRecording.h"

#include "core/AppConfig.h"
#include "platform/AppPaths.h"
#include "platform/HttpClient.h"
#include "platform/Leftovers.h"
#include "platform/Log.h"
#include "platform/Microphone.h"
#include "platform/MultipartBody.h"
#include "platform/SerialQueue.h"
#include "platform/WavWriter.h"
#include "services/capture/SpeechToTextUpload.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <vector>

namespace {

// The number of frames asked of the microphone per callback.
constexpr int kRecordingFramesPerBuffer = 1024;

// The application's mark, a UUID and ".wav": nothing else in the folder is
// ever taken for a recording that a crash left.
QString newRecordingName() {
    return platform::Leftovers::newMarkedName({}, u".wav");
}

// A failed removal is ignored.
void removeFile(const QString& path) {
    QFile::remove(path);
}

} // namespace

ServerRecording::ServerRecording(const TextCaptureDependencies& dependencies)
    : m_dependencies(dependencies) {
    // Missing dependencies fall back to the platform's. The default config is null, which makes
    // every upload end with emptyResult.
    if (!m_dependencies.microphone)
        m_dependencies.microphone = [] { return platform::makeMicrophone(); };
    if (!m_dependencies.config)
        m_dependencies.config = [] { return std::shared_ptr<AppConfig>(); };
    if (!m_dependencies.recordingsFolder)
        m_dependencies.recordingsFolder = [] { return platform::AppPaths::ensureAppSupportFolder(); };
}

ServerRecording::~ServerRecording() {
    // A running upload goes on: its reply still removes its file and
    // reaches its completion.
    if (m_isRecording)
        cancel();
}

// Only names with the application's mark and the .wav ending are removed, so other files in the
// folder stay.
void ServerRecording::removeStaleRecordings(const QString& folder) {
    platform::Leftovers::remove(folder, platform::Leftovers::Kind::file, [](const QString& name) {
        return platform::Leftovers::isMarkedName(name, {}, u".wav");
    });
}

namespace MicrophoneStartError {

// These texts become the start error of both ServerRecording and LocalDictation.
QString accessDenied() {
    // There is no single settings pane for this on Linux desktops.
    return QStringLiteral("Microphone access denied. Allow microphone access in your desktop's "
                          "privacy or sound settings.");
}

QString noAudioInput() {
    return QStringLiteral("No audio input available");
}

QString invalidFormat() {
    return QStringLiteral("Invalid audio format");
}

} // namespace MicrophoneStartError

// Returns an error text, or nullopt on success. A call made while recording also returns nullopt
// and changes nothing.
std::optional<QString> ServerRecording::start() {
    if (m_isRecording)
        return std::nullopt;
    std::unique_ptr<platform::Microphone> microphone = m_dependencies.microphone();
    const auto permission =
        microphone ? microphone->permission() : platform::Microphone::Permission::denied;
    // A missing microphone counts as denied.
    if (permission == platform::Microphone::Permission::denied ||
        permission == platform::Microphone::Permission::restricted)
        return MicrophoneStartError::accessDenied();
    const std::optional<QString> folder = m_dependencies.recordingsFolder();
    if (!folder)
        return QStringLiteral("The folder for recordings could not be created.");
    // A recording left by a failed start goes before a new one begins.
    if (m_audioPath && !m_uploadTask)
        removeFile(*m_audioPath);
    const QString path = QDir(*folder).filePath(newRecordingName());
    m_audioPath = path;

    const platform::Microphone::Format format = microphone->inputFormat();
    // Each failing check clears m_audioPath, so no path is left pointing at a file that was never
    // made.
    if (format.channels <= 0) {
        m_audioPath.reset();
        return MicrophoneStartError::noAudioInput();
    }
    if (format.sampleRate <= 0) {
        m_audioPath.reset();
        return MicrophoneStartError::invalidFormat();
    }
    // Created for this user alone (0600), never through a link.
    auto file = std::make_unique<platform::WavWriter>(path, format.sampleRate, 1);
    if (!file->isOpen()) {
        m_audioPath.reset();
        return QStringLiteral("The recording file could not be created.");
    }
    m_file = std::move(file);
    m_microphone = std::move(microphone);
    const auto startError =
        m_microphone->start(kRecordingFramesPerBuffer, [this](const float* samples, qsizetype frames) {
            if (!m_file)
                return;
            std::vector<std::int16_t> converted(static_cast<size_t>(frames));
            for (qsizetype i = 0; i < frames; ++i)
                converted[size_t(i)] =
                    std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
            if (!m_file->write(converted.data(), frames))
                qCWarning(lcCapture).noquote().nospace()
                    << "[TextCapture] WAV write error: the file could not be written";
        });
    if (startError) {
        // A start that failed leaves no file behind.
        releaseInput();
        removeFile(path);
        m_audioPath.reset();
        return startError;
    }
    m_isRecording = true;
    qCDebug(lcCapture).noquote().nospace()
        << "[TextCapture] server recording started → " << QFileInfo(path).fileName();
    return std::nullopt;
}

// The microphone stops first, so no buffer is written after the file is finished.
void ServerRecording::releaseInput() {
    if (m_microphone) {
        m_microphone->stop();
        m_microphone.reset();
    }
    if (m_file) {
        m_file->finish();
        m_file.reset();
    }
}

void ServerRecording::stop(const QString& languageCode, Transcription completion) {
    using Error = ServerSTTError;
    // Without a recording or a file, the completion gets emptyResult at once, inside this call.
    if (!m_isRecording) {
        if (completion)
            completion(Error{Error::emptyResult{}});
        return;
    }
    releaseInput();
    m_isRecording = false;
    if (!m_audioPath) {
        if (completion)
            completion(Error{Error::emptyResult{}});
        return;
    }
    qCDebug(lcCapture).noquote().nospace()
        << "[TextCapture] server recording stopped, uploading...";
    upload(*m_audioPath, languageCode, std::move(completion));
}

void ServerRecording::upload(const QString& path, const QString& languageCode,
                             Transcription completion) {
    using Error = ServerSTTError;
    // With no config, or no body from speechToTextBody, the file is removed and emptyResult
    // reaches the completion from the main loop.
    const auto config = m_dependencies.config();
    // The recording goes out from its file as it is sent, never read whole.
    auto body = config ? speechToTextBody(platform::MultipartBody::newBoundary(), languageCode, path)
                       : nullptr;
    if (!body) {
        removeFile(path);
        m_audioPath.reset();
        platform::runOnMain([completion] {
            if (completion)
                completion(Error{Error::emptyResult{}});
        });
        return;
    }

    platform::HttpRequest request;
    request.url = QUrl(config->speechToTextURL());
    request.method = "POST";
    request.timeoutMs = 60000;
    request.headers.append({"Content-Type", body->contentType()});
    request.headers.append({"Authorization", config->authorizationHeader().toUtf8()});
    request.bodyDevice = std::move(body);

    std::weak_ptr<int> alive = m_alive;
    // Filled only after monitoredDataTask returns, so the reply handler can tell its own task from
    // a newer one in m_uploadTask.
    auto task = std::make_shared<std::weak_ptr<platform::HttpTask>>();
    platform::HttpClient& client =
        m_dependencies.client ? *m_dependencies.client : platform::HttpClient::shared();
    m_uploadTask = monitoredDataTask(
        client, std::move(request),
        [this, alive, task, path, completion](std::optional<QByteArray> data,
                                              std::optional<platform::HttpResponse> response,
                                              std::optional<platform::HttpError> error) {
            // The file is removed whatever the outcome. The completion runs even after this object
            // is gone, since that part touches no member.
            removeFile(path);
            // Only this upload's own state is cleared: a newer recording
            // keeps its file and task.
            if (alive.lock()) {
                if (m_audioPath == path)
                    m_audioPath.reset();
                if (m_uploadTask && m_uploadTask == task->lock())
                    m_uploadTask.reset();
            }
            const auto outcome = speechToTextOutcome(data, response, error);
            if (completion)
                completion(outcome);
        },
        m_dependencies.networkStatus);
    *task = m_uploadTask;
    m_uploadTask->resume();
}

// The task is moved out before it is cancelled, so the reply handler, whenever it runs, no longer
// finds it in m_uploadTask. The current file is removed here at once.
void ServerRecording::cancel() {
    releaseInput();
    if (m_uploadTask) {
        const auto task = std::move(m_uploadTask);
        task->cancel();
    }
    m_isRecording = false;
    if (m_audioPath) {
        removeFile(*m_audioPath);
        m_audioPath.reset();
    }
    qCDebug(lcCapture).noquote().nospace() << "[TextCapture] server recording cancelled";
}
