#pragma once

#include "services/languages/LanguageItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <variant>

// Where one document job stands. The first four are running states.
struct FileTranslationStatus {
    struct queued {};
    struct translating {
        double progress = 0;
    };
    struct translatingIndeterminate {};
    struct downloading {};
    struct completed {};
    struct uploadFailed {
        QString message;
    };
    struct translationFailed {
        QString message;
    };
    struct downloadFailed {
        QString message;
        double failedAt = 0; // seconds since 2001-01-01
    };
    struct failed {
        QString message;
    };
    struct aborted {};

    std::variant<queued, translating, translatingIndeterminate, downloading, completed,
                 uploadFailed, translationFailed, downloadFailed, failed, aborted>
        value;

    bool isRunning() const { return value.index() <= 3; }
    // {"<case>": {payload}}.
    QJsonObject toJson() const;
    static std::optional<FileTranslationStatus> fromJson(const QJsonValue& value,
                                                         QString* error = nullptr);
};

// One file handed to the document translator, with its job's state and,
// once done, its translation. Dates are seconds since 2001-01-01.
struct FileRecord {
    QUuid id;
    double addedDate = 0;
    QString fileName;
    QUrl sourceURL;
    LanguageItem sourceLanguage = LanguageItem::en();
    LanguageItem targetLanguage = LanguageItem::en();
    FileTranslationStatus status{FileTranslationStatus::queued{}};
    std::optional<QUrl> translatedURL;
    std::optional<QString> translatedFileName;
    std::optional<QByteArray> sourceBookmark;
    std::optional<QByteArray> translatedBookmark;
    std::optional<QUuid> translationTaskID;
    std::optional<double> firstDownloadFailedAt;
    std::optional<QString> downloadPath;

    // The stored form: optional fields with no value are left out.
    QJsonObject toJson() const;
    static std::optional<FileRecord> fromJson(const QJsonValue& value, QString* error = nullptr);

    // The records file's text: a compact array, "/" written as "\/".
    static QByteArray encodeList(const QList<FileRecord>& records);
    // Nothing when the text is not a JSON array. Without `dropped`, also
    // nothing when any record is unusable (the file is taken whole or not at
    // all); with it, unusable records are left out and counted there.
    static std::optional<QList<FileRecord>> decodeList(const QByteArray& data,
                                                       QString* error = nullptr,
                                                       int* dropped = nullptr);
};
