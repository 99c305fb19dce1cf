#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// What a cached backend result answers: a text translation, a document
// translation or an audio transcription.
struct APICacheKey {
    struct textTranslate {
        QString from;
        QString to;
        QStringList data; // the source text's lines, empty lines included
        QString platform;
    };
    struct documentTranslate {
        QString fileHash;
        QString from;
        QString to;
    };
    struct audioTranscribe {
        QString fileHash;
        QString lang;
        QString outputFormat;
    };

    std::variant<textTranslate, documentTranslate, audioTranscribe> value;

    // 64 lower-case hex digits: SHA-256 of the key's JSON (a "type" member
    // and one member per field, sorted keys, compact, "/" escaped).
    QString cacheKeyString() const;
    // The JSON bytes the key string is the digest of.
    QByteArray canonicalJSON() const;
    // Seconds: one day for text, seven days for documents and audio.
    double ttl() const;
};

// Seconds since 1 January 2001 00:00:00 UTC, the cache file's time scale.
double referenceDateNow();

// A cached result.
struct CacheEntry {
    QByteArray resultData;
    double createdAt = 0;    // seconds since 2001-01-01
    double lastAccessAt = 0; // seconds since 2001-01-01
    double ttl = 0;          // seconds

    qint64 size() const { return resultData.size(); }
    // Strictly older than its time to live at `now`.
    bool isExpired(double now = referenceDateNow()) const { return now - createdAt > ttl; }
};

// What a document entry's result data holds: where its translated copy is
// kept in "DocCache".
struct DocCacheMetadata {
    QString cachedFileName; // "<UUID>.<extension>"
    QString originalName;   // the source file's name without extension
    QString fileExtension;  // without the full stop

    QByteArray toJSON() const;
    // Nothing unless all three members are strings.
    static std::optional<DocCacheMetadata> fromJSON(const QByteArray& data);
};
