/*
 * Converts translation history records to and from JSON, and between stored date numbers and
 * QDateTime. toJson and fromJson handle one record; fromJson checks each key's type, the UUID form
 * and both language objects before building the value. encodeList and decodeList wrap these for
 * the whole history file as one JSON array. Dates are kept as seconds counted from the platform
 * reference date, and the two static conversions move between that count and UTC date-times.
 */
#include "services/history/TranslationHistoryRecord.h"

#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>
#include <cmath>

namespace {

const QString kId = QStringLiteral("id");
const QString kDate = QStringLiteral("date");
const QString kSourceLanguage = QStringLiteral("sourceLanguage");
const QString kTargetLanguage = QStringLiteral("targetLanguage");
const QString kSourceText = QStringLiteral("sourceText");
const QString kTargetText = QStringLiteral("targetText");

// Lets every error path below ignore a null error pointer.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Only the canonical 8-4-4-4-12 form, in either case.
std::optional<QUuid> parseUuid(const QString& text) {
    // 36 characters excludes braced forms: a 38-character "{…}" UUID is rejected even though
    // QUuid::fromString reads it.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // Round-trip check: the id printed back without braces must equal the input, ignoring case.
    if (id.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return id;
}

} // namespace

TranslationHistoryRecord::TranslationHistoryRecord(QUuid id, double date,
                                                   LanguageItem sourceLanguage,
                                                   LanguageItem targetLanguage, QString sourceText,
                                                   QString targetText)
    : m_id(id), m_date(date), m_sourceLanguage(std::move(sourceLanguage)),
      m_targetLanguage(std::move(targetLanguage)), m_sourceText(std::move(sourceText)),
      m_targetText(std::move(targetText)) {}

QDateTime TranslationHistoryRecord::dateTime() const {
    return fromReferenceSeconds(m_date);
}

double TranslationHistoryRecord::referenceSeconds(const QDateTime& dateTime) {
    // Unix-epoch seconds minus platform::kReferenceDateOffset; milliseconds become the fraction,
    // so 1500 ms after a whole second adds .5.
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - platform::kReferenceDateOffset;
}

QDateTime TranslationHistoryRecord::fromReferenceSeconds(double seconds) {
    // Rounds to the nearest millisecond, so anything finer is lost: .0004 s rounds away and .0006
    // s becomes 1 ms.
    const auto msecs = qint64(std::llround((seconds + platform::kReferenceDateOffset) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

QJsonObject TranslationHistoryRecord::toJson() const {
    return {
        {kId, m_id.toString(QUuid::WithoutBraces).toUpper()},
        {kDate, m_date},
        {kSourceLanguage, m_sourceLanguage.toJson()},
        {kTargetLanguage, m_targetLanguage.toJson()},
        {kSourceText, m_sourceText},
        {kTargetText, m_targetText},
    };
}

std::optional<TranslationHistoryRecord> TranslationHistoryRecord::fromJson(const QJsonValue& value,
                                                                           QString* error) {
    if (!value.isObject()) {
        setError(error, QStringLiteral("a record is not an object"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    // The three text keys are checked first, so a record missing several of them reports the first
    // in the order id, sourceText, targetText.
    for (const QString& key : {kId, kSourceText, kTargetText}) {
        if (!object.value(key).isString()) {
            setError(error, QStringLiteral("\"%1\" is missing or not a string").arg(key));
            return std::nullopt;
        }
    }
    const auto id = parseUuid(object.value(kId).toString());
    if (!id) {
        setError(error, QStringLiteral("\"id\" is not a UUID"));
        return std::nullopt;
    }
    const QJsonValue date = object.value(kDate);
    // Must be a JSON number and finite; a date given as text fails here.
    if (!date.isDouble() || !std::isfinite(date.toDouble())) {
        setError(error, QStringLiteral("\"date\" is missing or not a number"));
        return std::nullopt;
    }
    // One buffer serves both language reads; it is read only when the read that filled it fails.
    QString languageError;
    const auto source = LanguageItem::fromJson(object.value(kSourceLanguage), &languageError);
    if (!source) {
        setError(error, QStringLiteral("\"sourceLanguage\": %1").arg(languageError));
        return std::nullopt;
    }
    const auto target = LanguageItem::fromJson(object.value(kTargetLanguage), &languageError);
    if (!target) {
        setError(error, QStringLiteral("\"targetLanguage\": %1").arg(languageError));
        return std::nullopt;
    }
    return TranslationHistoryRecord(*id, date.toDouble(), *source, *target,
                                    object.value(kSourceText).toString(),
                                    object.value(kTargetText).toString());
}

QByteArray TranslationHistoryRecord::encodeList(const QList<TranslationHistoryRecord>& records) {
    QJsonArray array;
    for (const auto& record : records)
        array.append(record.toJson());
    return platform::writeJson(array);
}

std::optional<QList<TranslationHistoryRecord>>
TranslationHistoryRecord::decodeList(const QByteArray& data, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A syntax error reports Qt's own parse message, so a damaged file fails instead of yielding
    // an empty history.
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("the history is not an array"));
        return std::nullopt;
    }
    QList<TranslationHistoryRecord> records;
    const QJsonArray array = document.array();
    records.reserve(array.size());
    // Stops at the first bad element and names it by zero-based index, such as "record 2: "id" is
    // not a UUID", discarding the records already read.
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString recordError;
        auto record = fromJson(array.at(i), &recordError);
        if (!record) {
            setError(error, QStringLiteral("record %1: %2").arg(i).arg(recordError));
            return std::nullopt;
        }
        records.append(std::move(*record));
    }
    return records;
}
