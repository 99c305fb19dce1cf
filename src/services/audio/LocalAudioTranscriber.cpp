/*
 * Runs speech recognition jobs on this machine. transcribe builds a shared Task, checks
 * authorization and queues runJob on a serial work queue. runJob checks the locale, creates a
 * private folder on disk, has AudioChunker write the chunk files there, recognises them in order,
 * merges the texts and reports a fraction after each chunk. Every report goes through runOnMain,
 * and each way out of a job after the folder is made removes that folder. The transcriber keeps
 * weak pointers to its tasks so that its destructor can set their cancel flags.
 */
#include "services/audio/LocalAudioTranscriber.h"

#include "platform/AudioFile.h"
#include "platform/Leftovers.h"
#include "platform/PrivateTemp.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechRecognition.h"
#include "platform/WavWriter.h"
#include "services/audio/AudioChunker.h"

#include <QDir>

#include <cerrno>

namespace {

const QString kFolderPrefix = QStringLiteral("LocalAudioTranscribe-");

bool isTrimmed(char32_t c) {
    // Line feed through carriage return (0x0A–0x0D) and next line (0x85) are trimmed; tab (0x09)
    // is in neither this range nor the separator categories.
    if (c >= 0x0A && c <= 0x0D)
        return true;
    if (c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

LocalAudioTranscriber::LocalAudioTranscriber(std::shared_ptr<platform::SpeechRecognition> speech,
                                             AuthorizationPolicy authorization)
    : m_speech(std::move(speech)), m_authorization(std::move(authorization)),
      m_workQueue(std::make_unique<platform::SerialQueue>(
          QStringLiteral("LocalAudioTranscriber.work"))) {}

// Flags are set before the queue is destroyed, so a running job sees the cancel at its next check.
LocalAudioTranscriber::~LocalAudioTranscriber() {
    // Jobs still queued or running end quickly, so the queue can stop.
    for (const auto& weak : std::as_const(m_tasks))
        if (const auto task = weak.lock())
            task->isCancelled = true;
    m_workQueue.reset();
}

QString LocalAudioTranscriber::trimTranscript(const QString& text) {
    // Working on UCS-4 code points judges a surrogate pair as one character rather than two
    // halves.
    const QList<uint> ucs = text.toUcs4();
    const std::u32string points(ucs.begin(), ucs.end());
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && isTrimmed(points[begin]))
        ++begin;
    // For "\n hello\t \r" the front loop skips the newline and space, and the back loop drops "\r"
    // and " " but stops at the tab, giving "hello\t".
    while (end > begin && isTrimmed(points[end - 1]))
        --end;
    return QString::fromUcs4(points.data() + begin, end - begin);
}

void LocalAudioTranscriber::removeStaleFolders() {
    const auto base = platform::PrivateTemp::diskFolder();
    // Without a disk-backed temporary folder there is nothing to clean.
    if (!base)
        return;
    // Only folders whose names carry the job prefix mark are removed; other entries in the
    // temporary folder stay.
    platform::Leftovers::remove(*base, platform::Leftovers::Kind::folder, [](const QString& name) {
        return platform::Leftovers::isMarkedName(name, kFolderPrefix);
    });
}

std::shared_ptr<LocalAudioTranscriber::Task>
LocalAudioTranscriber::transcribe(const QUrl& file, const QString& langCode,
                                  ProgressHandler onProgress, CompletionHandler onCompletion) {
    auto task = std::make_shared<Task>();
    task->id = QUuid::createUuid();
    task->sourceURL = file;
    task->langCode = langCode;
    task->onProgress = std::move(onProgress);
    task->onCompletion = std::move(onCompletion);
    // Chunks of a long recording run to gigabytes: they go to disk, never to
    // the runtime folder, which is memory.
    if (const auto base = platform::PrivateTemp::diskFolder())
        task->tempDir =
            *base + QLatin1Char('/') + platform::Leftovers::newMarkedName(kFolderPrefix);

    // Linux has no per-application speech permission: the policy grants
    // unless a test says otherwise.
    const bool granted =
        m_authorization ? m_authorization()
                        : m_speech->authorizationStatus() ==
                              platform::SpeechRecognition::Authorization::authorized;
    // A refused job is neither tracked nor queued; the error still arrives through runOnMain,
    // after transcribe has returned.
    if (!granted) {
        deliver(task, AudioTranscribeError::transcribeFailed(
                          QStringLiteral("Speech recognition not authorized")));
        return task;
    }
    // Expired entries are pruned on each start so the list does not grow with finished jobs.
    m_tasks.removeIf([](const std::weak_ptr<Task>& weak) { return weak.expired(); });
    m_tasks.append(task);
    // The job captures the recogniser and the task but not this, so it can outlive the
    // transcriber.
    m_workQueue->async([speech = m_speech, task] { runJob(speech, task); });
    return task;
}

void LocalAudioTranscriber::cancel(const std::shared_ptr<Task>& task) {
    if (!task)
        return;
    // Only the flag is set; runJob checks it between steps and delivers the cancelled error
    // itself.
    task->isCancelled = true;
}

void LocalAudioTranscriber::post(const std::shared_ptr<Task>& task, AudioTranscribePhaseValue phase) {
    // The lambda holds the task alive until the main thread runs it, even after the job has
    // returned.
    platform::runOnMain([task, phase] {
        if (task->onProgress)
            task->onProgress(phase);
    });
}

void LocalAudioTranscriber::deliver(const std::shared_ptr<Task>& task, Outcome outcome) {
    platform::runOnMain([task, outcome = std::move(outcome)] {
        if (task->onCompletion)
            task->onCompletion(outcome);
    });
}

void LocalAudioTranscriber::cleanup(const Task& task) {
    // The empty check matters because QDir with an empty path means the current directory, which
    // removeRecursively would then delete.
    if (!task.tempDir.isEmpty())
        QDir(task.tempDir).removeRecursively();
}

void LocalAudioTranscriber::runJob(const std::shared_ptr<platform::SpeechRecognition>& speech,
                                   const std::shared_ptr<Task>& task) {
    auto fail = [&](const QString& message) {
        deliver(task, AudioTranscribeError::transcribeFailed(message));
    };
    auto cancelled = [&] {
        cleanup(*task);
        deliver(task, AudioTranscribeError::cancelled());
    };
    // The locale is checked before any disk work, so an unsupported language leaves nothing
    // behind.
    if (!speech->supportedLocales().contains(task->langCode) ||
        !speech->isAvailable(task->langCode)) {
        fail(QStringLiteral("Locale not supported locally"));
        return;
    }
    post(task, AudioTranscribePhase::transcribingIndeterminate{});
    if (task->tempDir.isEmpty() || !platform::PrivateTemp::makeFolderExclusive(task->tempDir)) {
        // errno is read right after the folder creation fails; a full disk or quota gets the
        // shared disk-space message, while an empty tempDir never consults errno.
        const bool full = !task->tempDir.isEmpty() && (errno == ENOSPC || errno == EDQUOT);
        fail(full ? AudioChunker::notEnoughDiskSpaceMessage() : QStringLiteral("Cannot create temp dir"));
        return;
    }
    auto chunks = AudioChunker::makeChunks(task->sourceURL.toLocalFile(), task->tempDir,
                                           kChunkLength, &task->isCancelled);
    // makeChunks returns a partial list when cancelled, so the flag is checked before its result
    // is used.
    if (task->isCancelled) {
        cancelled();
        return;
    }
    if (const auto* error = std::get_if<AudioTranscribeError>(&chunks)) {
        cleanup(*task);
        // A disk that cannot take the chunks is no fault of the audio.
        if (error->message == AudioChunker::notEnoughDiskSpaceMessage())
            fail(error->message);
        else
            fail(QStringLiteral("Unsupported audio (%1)").arg(error->localizedDescription()));
        return;
    }
    task->chunkPaths = std::get<QStringList>(chunks);
    if (task->chunkPaths.isEmpty()) {
        cleanup(*task);
        fail(QStringLiteral("No audio content"));
        return;
    }
    QString accumulated;
    const auto n = task->chunkPaths.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (task->isCancelled) {
            cancelled();
            return;
        }
        // The flag is passed along so a long recognition can stop midway; the check after it turns
        // any result into a cancel.
        const auto result =
            speech->recognizeFile(task->langCode, task->chunkPaths[i], task->isCancelled);
        if (task->isCancelled) {
            cancelled();
            return;
        }
        if (const auto* failure = std::get_if<platform::SpeechRecognition::Failure>(&result)) {
            // Audio that cannot be recognised is never left out silently.
            cleanup(*task);
            fail(failure->message);
            return;
        }
        accumulated = mergeTranscripts(accumulated, std::get<QString>(result));
        // Progress counts finished chunks: with four chunks it reports 0.25 after the first and
        // 1.0 after the last, before the result is delivered.
        post(task, AudioTranscribePhase::transcribing{double(i + 1) / double(n)});
    }
    cleanup(*task);
    // Trimming happens once on the merged text, not on each chunk's text.
    deliver(task, AudioTranscribeResult{task->sourceURL, trimTranscript(accumulated)});
}
