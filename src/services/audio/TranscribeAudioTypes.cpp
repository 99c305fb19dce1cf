/*
 * Converts transcription engines and output formats to and from the raw strings kept in user
 * defaults, gives the default language and its JSON form, and turns errors into display text. The
 * reverse lookups walk allTranscribeEngines and allOutputFormats, so a raw string parses only if
 * some listed value writes exactly that string.
 */
#include "services/audio/TranscribeAudioTypes.h"

#include "resources/LanguageNames.h"

#include <QJsonDocument>
#include <QJsonObject>

QString rawValue(TranscribeEngine engine) {
    // Any engine that is not local writes "online".
    return engine == TranscribeEngine::local ? QStringLiteral("local") : QStringLiteral("online");
}

std::optional<TranscribeEngine> transcribeEngineFromRaw(const QString& raw) {
    for (auto engine : allTranscribeEngines())
        if (rawValue(engine) == raw)
            return engine;
    // Matching is exact, so "Local" or an empty string gives nullopt.
    return std::nullopt;
}

QList<TranscribeEngine> allTranscribeEngines() {
    // The order matters: the service's constructor falls back to the first entry.
    return {TranscribeEngine::online, TranscribeEngine::local};
}

QString rawValue(TranscriptionOutputFormat format) {
    switch (format) {
    case TranscriptionOutputFormat::text:
        return QStringLiteral("text");
    case TranscriptionOutputFormat::srt:
        return QStringLiteral("srt");
    case TranscriptionOutputFormat::vtt:
        return QStringLiteral("vtt");
    case TranscriptionOutputFormat::tmp:
        return QStringLiteral("tmp");
    }
    return {};
}

std::optional<TranscriptionOutputFormat> outputFormatFromRaw(const QString& raw) {
    for (auto format : allOutputFormats())
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

QList<TranscriptionOutputFormat> allOutputFormats() {
    return {TranscriptionOutputFormat::text, TranscriptionOutputFormat::srt,
            TranscriptionOutputFormat::vtt, TranscriptionOutputFormat::tmp};
}

QString title(TranscriptionOutputFormat format) {
    // The raw value upper-cased, e.g. srt gives "SRT".
    return rawValue(format).toUpper();
}

const TranscriptionLanguage& TranscriptionLanguage::defaultLanguage() {
    // Built once on first use and shared by reference.
    static const TranscriptionLanguage language{QStringLiteral("en_US"),
                                                QStringLiteral("English (United States)")};
    return language;
}

QString TranscriptionLanguage::localizedName() const {
    return localized(LanguageNames::resource(code, name));
}

QByteArray TranscriptionLanguage::toJson() const {
    // Compact JSON with code and name, the form fromJson reads back.
    QJsonObject object{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TranscriptionLanguage> TranscriptionLanguage::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto object = document.object();
    const auto code = object.value(QStringLiteral("code"));
    const auto name = object.value(QStringLiteral("name"));
    // Both fields must be strings; a non-object or an object lacking either gives nullopt.
    if (!code.isString() || !name.isString())
        return std::nullopt;
    return TranscriptionLanguage{code.toString(), name.toString()};
}

QString AudioTranscribeError::localizedDescription() const {
    switch (kind) {
    case Kind::uploadFailed:
    case Kind::transcribeFailed:
        return message;
    case Kind::unsupportedFormat:
        // The message holds the extension, so a file with no suffix reads "Unsupported format: "
        // with nothing after it.
        return QStringLiteral("Unsupported format: %1").arg(message);
    case Kind::cancelled:
        return QStringLiteral("Cancelled");
    }
    return message;
}
