#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// The engine that transcribes a job: the backend, or speech recognition on
// this machine.
enum class TranscribeEngine { online, local };

QString rawValue(TranscribeEngine engine);
std::optional<TranscribeEngine> transcribeEngineFromRaw(const QString& raw);
QList<TranscribeEngine> allTranscribeEngines();

// What a job produces; the raw value is what the backend is asked for.
enum class TranscriptionOutputFormat { text, srt, vtt, tmp };

QString rawValue(TranscriptionOutputFormat format);
std::optional<TranscriptionOutputFormat> outputFormatFromRaw(const QString& raw);
QList<TranscriptionOutputFormat> allOutputFormats();
// The raw value in capitals, for menus.
QString title(TranscriptionOutputFormat format);

// A language a job transcribes: its code for the engine and its name.
struct TranscriptionLanguage {
    QString code;
    QString name;

    // en_US, "English (United States)": the fallback of both stored choices.
    static const TranscriptionLanguage& defaultLanguage();
    // The "LanguageNames" text under the code, else `name`.
    QString localizedName() const;

    // {"code":...,"name":...}; decoding needs both members as strings.
    QByteArray toJson() const;
    static std::optional<TranscriptionLanguage> fromJson(const QByteArray& json);

    friend bool operator==(const TranscriptionLanguage&, const TranscriptionLanguage&) = default;
};

// Progress of a running job.
namespace AudioTranscribePhase {
struct uploading {
    double progress = 0;
};
struct transcribing {
    double progress = 0;
};
struct queued {};
struct transcribingIndeterminate {};
} // namespace AudioTranscribePhase
using AudioTranscribePhaseValue =
    std::variant<AudioTranscribePhase::uploading, AudioTranscribePhase::transcribing,
                 AudioTranscribePhase::queued, AudioTranscribePhase::transcribingIndeterminate>;

// Why a job failed. `message` is the user-facing text of the failure.
struct AudioTranscribeError {
    enum class Kind { uploadFailed, transcribeFailed, unsupportedFormat, cancelled };
    Kind kind = Kind::uploadFailed;
    // The message of uploadFailed/transcribeFailed; the lower-case extension
    // of unsupportedFormat.
    QString message;

    static AudioTranscribeError uploadFailed(QString message) {
        return {Kind::uploadFailed, std::move(message)};
    }
    static AudioTranscribeError transcribeFailed(QString message) {
        return {Kind::transcribeFailed, std::move(message)};
    }
    static AudioTranscribeError unsupportedFormat(QString extension) {
        return {Kind::unsupportedFormat, std::move(extension)};
    }
    static AudioTranscribeError cancelled() { return {Kind::cancelled, {}}; }

    // The text of the error as a whole: the message for the two failures.
    QString localizedDescription() const;
    friend bool operator==(const AudioTranscribeError&, const AudioTranscribeError&) = default;
};

struct AudioTranscribeResult {
    QUrl sourceURL;
    QString transcript;
};

// A job's outcome: the result or its error.
using AudioTranscribeOutcome = std::variant<AudioTranscribeResult, AudioTranscribeError>;
