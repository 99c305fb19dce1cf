#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

// Turns audio files into text, online or on the device, and keeps the
// user's transcription settings. Main thread.
class TranscribeAudioService {
public:
    using ProgressHandler = std::function<void(const AudioTranscribePhaseValue&)>;
    // The result, an AudioTranscribeError, or another error (the cache's
    // cancellation when an identical job that was waited on gave up).
    using Result = std::variant<AudioTranscribeResult, AudioTranscribeError, std::exception_ptr>;
    using CompletionHandler = std::function<void(const Result&)>;

    virtual ~TranscribeAudioService() = default;

    virtual QList<TranscriptionLanguage> availableLanguages(TranscribeEngine engine) const = 0;
    virtual QList<TranscriptionOutputFormat> outputFormats(TranscribeEngine engine) const = 0;
    virtual TranscribeEngine selectedEngine() const = 0;
    virtual TranscriptionLanguage selectedLanguage() const = 0;
    virtual TranscriptionOutputFormat selectedOutputFormat() const = 0;
    virtual void setEngine(TranscribeEngine engine) = 0;
    virtual void setLanguage(const TranscriptionLanguage& language) = 0;
    virtual void setOutputFormat(TranscriptionOutputFormat format) = 0;
    // Starts a job and returns its identifier at once; the handlers run on
    // the main thread, after this call has returned.
    virtual QUuid transcribe(const QUrl& file, const QString& langCode,
                             TranscriptionOutputFormat format, TranscribeEngine engine,
                             ProgressHandler onProgress, CompletionHandler onCompletion) = 0;
    virtual void cancel(const QUuid& taskID) = 0;
    virtual int activeTaskCount() const = 0;
    virtual int maxConcurrentTasks() const = 0;
    virtual QStringList onlineSupportedFormats() const = 0;
    virtual QStringList localSupportedFormats() const = 0;
    virtual void clearStoredSettings() = 0;
    virtual bool isSupported(const QString& fileExtension) const = 0;
};
