/*
 * Test doubles for the audio transcription flow. ScriptedAudioService records each transcribe call
 * as a Job that holds its handlers; the test finds a job by file name with jobFor and drives it
 * with report and finish. Its settings are plain public fields the test can set or read, and
 * languageWrites counts setLanguage calls. A completion handler is emptied with std::exchange
 * before it is called, so a job completes at most once, through finish or a cancel.
 * NotifyingLanguageStore serves a fixed list and calls its subscribers only when the test calls
 * notify.
 */
#pragma once

#include "services/audio/TranscribeAudioService.h"
#include "services/languages/LanguageStore.h"

#include <QFileInfo>
#include <QList>
#include <QUuid>
#include <utility>

namespace audiofakes {

// A transcription service whose jobs the test drives by hand. Its settings
// live in memory; its lists are the product's.
class ScriptedAudioService final : public TranscribeAudioService {
public:
    // One transcribe call as received; completion is emptied once it has fired.
    struct Job {
        QUuid id;
        QUrl file;
        QString langCode;
        TranscriptionOutputFormat format;
        TranscribeEngine engine;
        ProgressHandler progress;
        CompletionHandler completion;
    };
    QList<Job> jobs;
    // Ids passed to cancel, in call order, whether or not a job matched.
    QList<QUuid> cancelled;
    // On-device jobs report their cancel with a completion, online ones never.
    bool completeOnCancel = false;

    // Per-engine language lists returned by availableLanguages, which tests may replace.
    QList<TranscriptionLanguage> online{
        {QStringLiteral("en_US"), QStringLiteral("English (United States)")},
        {QStringLiteral("de_DE"), QStringLiteral("German (Germany)")},
        {QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)")}};
    QList<TranscriptionLanguage> local{
        {QStringLiteral("en_US"), QStringLiteral("English (United States)")}};
    TranscribeEngine engine = TranscribeEngine::online;
    TranscriptionLanguage languageOnline = TranscriptionLanguage::defaultLanguage();
    TranscriptionLanguage languageLocal = TranscriptionLanguage::defaultLanguage();
    TranscriptionOutputFormat format = TranscriptionOutputFormat::srt;
    int languageWrites = 0;

    QList<TranscriptionLanguage> availableLanguages(TranscribeEngine e) const override {
        return e == TranscribeEngine::local ? local : online;
    }
    QList<TranscriptionOutputFormat> outputFormats(TranscribeEngine e) const override {
        if (e == TranscribeEngine::local)
            return {TranscriptionOutputFormat::text};
        return allOutputFormats();
    }
    TranscribeEngine selectedEngine() const override { return engine; }
    TranscriptionLanguage selectedLanguage() const override {
        // Each engine keeps its own chosen language, so changing engine changes what this returns
        // without any language write.
        return engine == TranscribeEngine::local ? languageLocal : languageOnline;
    }
    TranscriptionOutputFormat selectedOutputFormat() const override { return format; }
    void setEngine(TranscribeEngine e) override { engine = e; }
    void setLanguage(const TranscriptionLanguage& language) override {
        ++languageWrites;
        (engine == TranscribeEngine::local ? languageLocal : languageOnline) = language;
    }
    void setOutputFormat(TranscriptionOutputFormat f) override { format = f; }

    QUuid transcribe(const QUrl& file, const QString& langCode, TranscriptionOutputFormat f,
                     TranscribeEngine e, ProgressHandler onProgress,
                     CompletionHandler onCompletion) override {
        // Each call gets a fresh id, so the same file twice gives two jobs, and jobFor returns the
        // later one.
        jobs << Job{QUuid::createUuid(), file, langCode, f, e, std::move(onProgress),
                    std::move(onCompletion)};
        return jobs.last().id;
    }
    void cancel(const QUuid& id) override {
        cancelled << id;
        for (Job& job : jobs)
            if (job.id == id && completeOnCancel && job.completion)
                std::exchange(job.completion, {})(AudioTranscribeError::cancelled());
    }
    int activeTaskCount() const override { return 0; }
    int maxConcurrentTasks() const override { return 3; }
    QStringList onlineSupportedFormats() const override { return {"mp3", "wav", "m4a"}; }
    QStringList localSupportedFormats() const override {
        return {"mp3", "wav", "m4a", "aac", "flac", "ogg", "aiff", "caf"};
    }
    void clearStoredSettings() override {}
    bool isSupported(const QString& extension) const override {
        // Checks only the local list, after lowercasing, so "WAV" counts and the online list plays
        // no part.
        return localSupportedFormats().contains(extension.toLower());
    }

    // The job of the file named `name`, the latest one first.
    Job* jobFor(const QString& name) {
        // Compares the file name without its directory, searching from the newest job back; null
        // when none matches.
        for (qsizetype i = jobs.size() - 1; i >= 0; --i)
            if (QFileInfo(jobs[i].file.path()).fileName() == name)
                return &jobs[i];
        return nullptr;
    }
    void report(Job* job, const AudioTranscribePhaseValue& phase) {
        // report and finish do nothing on a null job, so a missed jobFor can be passed straight
        // in.
        if (job && job->progress)
            job->progress(phase);
    }
    void finish(Job* job, const Result& result) {
        if (job && job->completion)
            std::exchange(job->completion, {})(result);
    }
};

// A catalogue of the given languages that tells its subscribers when the
// test says so.
class NotifyingLanguageStore final : public LanguageStore {
public:
    QList<LanguageItem> items{LanguageItem::en(), LanguageItem("de", "German", "de_DE"),
                              LanguageItem("pt-BR", "Portuguese (Brazil)")};
    QList<std::pair<SubscriptionToken, Handler>> subscribers;

    QList<LanguageItem> languages() const override { return items; }
    std::optional<LanguageItem> language(const QString& code) const override {
        for (const auto& item : items)
            if (item.code() == code)
                return item;
        return std::nullopt;
    }
    // Ignores its argument and returns the whole list.
    QList<LanguageItem> languagesSupporting(const QString&) const override { return items; }
    void refresh() override {}
    SubscriptionToken subscribe(Handler handler) override {
        SubscriptionToken token;
        subscribers << std::make_pair(token, std::move(handler));
        return token;
    }
    void unsubscribe(const SubscriptionToken& token) override {
        // Removes every entry whose token compares equal to the one given.
        subscribers.removeIf([&](const auto& entry) { return entry.first == token; });
    }
    void notify() {
        // Iterates over a copy, so handlers that subscribe or unsubscribe during the round do not
        // disturb the loop; a handler removed earlier in the same round is still called.
        const auto copy = subscribers;
        for (const auto& entry : copy)
            entry.second();
    }
};

} // namespace audiofakes
