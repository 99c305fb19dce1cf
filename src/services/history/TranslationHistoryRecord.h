#pragma once

#include "services/languages/LanguageItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One finished text translation kept in the translation history: the
// languages, the text and its translation, when it happened and an id.
// A plain value, never changed once made; records are told apart by id
// alone (they have no equality of their own).
class TranslationHistoryRecord {
public:
    // `date`: seconds since 1 January 2001 00:00:00 UTC.
    TranslationHistoryRecord(QUuid id, double date, LanguageItem sourceLanguage,
                             LanguageItem targetLanguage, QString sourceText, QString targetText);

    const QUuid& id() const { return m_id; }
    // Seconds since 1 January 2001 00:00:00 UTC, with the fraction.
    double date() const { return m_date; }
    // The same instant as a UTC date-time (millisecond precision).
    QDateTime dateTime() const;
    const LanguageItem& sourceLanguage() const { return m_sourceLanguage; }
    const LanguageItem& targetLanguage() const { return m_targetLanguage; }
    const QString& sourceText() const { return m_sourceText; }
    const QString& targetText() const { return m_targetText; }

    // Seconds since 2001-01-01 00:00:00 UTC of a date-time, and back.
    static double referenceSeconds(const QDateTime& dateTime);
    static QDateTime fromReferenceSeconds(double seconds);

    // {"id": upper-case UUID, "date": seconds since 2001, "sourceLanguage",
    // "targetLanguage": language objects, "sourceText", "targetText"}.
    QJsonObject toJson() const;
    // Every one of the six keys is required with its own JSON type; other
    // keys are ignored.
    static std::optional<TranslationHistoryRecord> fromJson(const QJsonValue& value,
                                                            QString* error = nullptr);

    // The history file's bytes: one compact array, in the given order.
    static QByteArray encodeList(const QList<TranslationHistoryRecord>& records);
    // All or nothing: one broken element fails the whole array.
    static std::optional<QList<TranslationHistoryRecord>> decodeList(const QByteArray& data,
                                                                     QString* error = nullptr);

private:
    QUuid m_id;
    double m_date = 0;
    LanguageItem m_sourceLanguage;
    LanguageItem m_targetLanguage;
    QString m_sourceText;
    QString m_targetText;
};
