#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <variant>

namespace platform {
class SerialQueue;
class SpeechRecognition;
} // namespace platform

// Speech recognition of audio files on this machine: the file is cut into
// overlapping WAV chunks, each chunk is recognised as a fresh utterance and
// the texts are joined. Jobs run one at a time on the queue
// "LocalAudioTranscriber.work"; every report reaches the caller on the main
// thread.
class LocalAudioTranscriber {
public:
    using ProgressHandler = std::function<void(const AudioTranscribePhaseValue&)>;
    using Outcome = std::variant<AudioTranscribeResult, AudioTranscribeError>;
    using CompletionHandler = std::function<void(const Outcome&)>;

    // Words compared when joining consecutive chunk texts.
    static constexpr int kMaxOverlapWords = 12;
    static constexpr double kChunkLength = 55.0;
    static constexpr double kChunkOverlap = 2.0;

    // One job, shared by the caller, the queued work and its reports.
    struct Task {
        QUuid id;
        QUrl sourceURL;
        QString langCode;
        // "LocalAudioTranscribe-<ID>" in the private temporary folder on disk.
        QString tempDir;
        QStringList chunkPaths;
        std::atomic<bool> isCancelled{false};
        ProgressHandler onProgress;
        CompletionHandler onCompletion;
    };

    // Decides whether speech recognition may be used; tests put in a refusal.
    using AuthorizationPolicy = std::function<bool()>;

    explicit LocalAudioTranscriber(std::shared_ptr<platform::SpeechRecognition> speech,
                                   AuthorizationPolicy authorization = {});
    ~LocalAudioTranscriber();

    // Starts a job and returns at once; nothing is reported from inside.
    std::shared_ptr<Task> transcribe(const QUrl& file, const QString& langCode,
                                     ProgressHandler onProgress, CompletionHandler onCompletion);
    // The job notices the cancel and ends with `cancelled`.
    void cancel(const std::shared_ptr<Task>& task);

    // Appends `next` to `accumulated`, dropping the words at the start of
    // `next` that repeat the end of `accumulated` (the chunks overlap).
    static QString mergeTranscripts(const QString& accumulated, const QString& next);
    // The word without punctuation at either end, in lower case.
    static QString normalizeWord(const QString& word);
    // The text without white space or line breaks at either end (tabs stay).
    static QString trimTranscript(const QString& text);

    // Removes job folders left behind by an earlier run.
    static void removeStaleFolders();

private:
    // The job body; it holds what it needs, never the transcriber itself, so
    // that the transcriber always ends on the thread that made it.
    static void runJob(const std::shared_ptr<platform::SpeechRecognition>& speech,
                       const std::shared_ptr<Task>& task);
    static void deliver(const std::shared_ptr<Task>& task, Outcome outcome);
    static void post(const std::shared_ptr<Task>& task, AudioTranscribePhaseValue phase);
    static void cleanup(const Task& task);

    std::shared_ptr<platform::SpeechRecognition> m_speech;
    AuthorizationPolicy m_authorization;
    // Jobs not yet ended, cancelled when the transcriber goes.
    QList<std::weak_ptr<Task>> m_tasks;
    std::unique_ptr<platform::SerialQueue> m_workQueue;
};
