/*
 * Converts file records and their translation status to and from JSON. A status is written as an
 * object with one key, the case name, whose value holds the case's fields (progress, message,
 * failedAt), chosen at compile time by which members the case has; reading walks the variant's
 * cases in order until a name matches. A record always writes its required keys and writes
 * optional ones only when set. Reading rejects a record whose required key is missing or invalid,
 * or whose optional key is present with a bad value. decodeList either fails on the first bad
 * record or skips and counts them.
 */
#include "flows/translators/doc/FileRecord.h"

#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Left undefined, so a status case with no name below cannot be built; the names are stored in the
// file, so renaming one makes saved records of that case unreadable.
template <typename Case> constexpr const char* caseName();
template <> constexpr const char* caseName<FileTranslationStatus::queued>() { return "queued"; }
template <> constexpr const char* caseName<FileTranslationStatus::translating>() {
    return "translating";
}
template <> constexpr const char* caseName<FileTranslationStatus::translatingIndeterminate>() {
    return "translatingIndeterminate";
}
template <> constexpr const char* caseName<FileTranslationStatus::downloading>() {
    return "downloading";
}
template <> constexpr const char* caseName<FileTranslationStatus::completed>() {
    return "completed";
}
template <> constexpr const char* caseName<FileTranslationStatus::uploadFailed>() {
    return "uploadFailed";
}
template <> constexpr const char* caseName<FileTranslationStatus::translationFailed>() {
    return "translationFailed";
}
template <> constexpr const char* caseName<FileTranslationStatus::downloadFailed>() {
    return "downloadFailed";
}
template <> constexpr const char* caseName<FileTranslationStatus::failed>() { return "failed"; }
template <> constexpr const char* caseName<FileTranslationStatus::aborted>() { return "aborted"; }

// Returns false so callers can return it directly, or pair it with std::nullopt through the comma
// operator.
bool setError(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

std::optional<QUuid> uuidFrom(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Only the 36-character hyphenated form is accepted; a braced id is rejected.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString gives a null id for text it cannot parse, so a null result is rejected unless the
    // text was exactly the one compared here.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString uuidText(const QUuid& id) {
    // Uppercase and without braces, which uuidFrom reads back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUrl> urlFrom(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    // Strict parsing, and relative URLs such as a bare path without a scheme are rejected.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> bytesFrom(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    // Any invalid character fails the whole value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// An optional member: absent and null are no value; anything else must read.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const char* key, std::optional<T>& out, Read read,
                  QString* error) {
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent or null member leaves out unchanged and counts as success.
    if (value.isUndefined() || value.isNull())
        return true;
    auto parsed = read(value);
    if (!parsed)
        return setError(error, QStringLiteral("Invalid value for \"%1\"").arg(key));
    out = std::move(*parsed);
    return true;
}

std::optional<QString> stringFrom(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> numberFrom(const QJsonValue& value) {
    // Any JSON number is accepted; a number written as a string is not.
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

QJsonObject FileTranslationStatus::toJson() const {
    return std::visit(
        [](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            QJsonObject payload;
            // A case without fields gets an empty payload, as in {"queued":{}}; downloadFailed
            // with message "x" and failedAt 12.5 becomes
            // {"downloadFailed":{"message":"x","failedAt":12.5}}.
            if constexpr (requires { c.progress; })
                payload.insert(QStringLiteral("progress"), c.progress);
            if constexpr (requires { c.message; })
                payload.insert(QStringLiteral("message"), c.message);
            if constexpr (requires { c.failedAt; })
                payload.insert(QStringLiteral("failedAt"), c.failedAt);
            return QJsonObject{{QLatin1String(caseName<Case>()), payload}};
        },
        value);
}

namespace {

template <size_t I = 0>
std::optional<FileTranslationStatus> statusCase(const QString& name, const QJsonObject& payload,
                                                QString* error) {
    using Variant = decltype(FileTranslationStatus::value);
    // Reached once every case has been tried without a name match.
    if constexpr (I == std::variant_size_v<Variant>) {
        setError(error, QStringLiteral("Unknown status \"%1\"").arg(name));
        return std::nullopt;
    } else {
        using Case = std::variant_alternative_t<I, Variant>;
        if (name != QLatin1String(caseName<Case>()))
            return statusCase<I + 1>(name, payload, error);
        // Starts value-initialized and fills only the fields the case has; extra payload keys are
        // ignored.
        Case c{};
        if constexpr (requires { c.progress; }) {
            const auto v = numberFrom(payload.value(QLatin1String("progress")));
            if (!v)
                return setError(error, QStringLiteral("Missing \"progress\"")), std::nullopt;
            c.progress = *v;
        }
        if constexpr (requires { c.message; }) {
            const auto v = stringFrom(payload.value(QLatin1String("message")));
            if (!v)
                return setError(error, QStringLiteral("Missing \"message\"")), std::nullopt;
            c.message = *v;
        }
        if constexpr (requires { c.failedAt; }) {
            const auto v = numberFrom(payload.value(QLatin1String("failedAt")));
            if (!v)
                return setError(error, QStringLiteral("Missing \"failedAt\"")), std::nullopt;
            c.failedAt = *v;
        }
        return FileTranslationStatus{c};
    }
}

} // namespace

std::optional<FileTranslationStatus> FileTranslationStatus::fromJson(const QJsonValue& value,
                                                                     QString* error) {
    if (!value.isObject())
        return setError(error, QStringLiteral("Status is not an object")), std::nullopt;
    const QJsonObject object = value.toObject();
    // Exactly one key, the case name, is allowed.
    if (object.size() != 1)
        return setError(error, QStringLiteral("Invalid number of keys found, expected one.")),
               std::nullopt;
    const QJsonValue payload = object.begin().value();
    if (!payload.isObject())
        return setError(error, QStringLiteral("Status payload is not an object")), std::nullopt;
    return statusCase(object.begin().key(), payload.toObject(), error);
}

QJsonObject FileRecord::toJson() const {
    // Required keys are always written; the optional ones below appear only when set.
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("addedDate"), addedDate},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("sourceURL"), sourceURL.toString(QUrl::FullyEncoded)},
        {QStringLiteral("sourceLanguage"), sourceLanguage.toJson()},
        {QStringLiteral("targetLanguage"), targetLanguage.toJson()},
        {QStringLiteral("status"), status.toJson()},
    };
    if (translatedURL)
        object.insert(QStringLiteral("translatedURL"), translatedURL->toString(QUrl::FullyEncoded));
    if (translatedFileName)
        object.insert(QStringLiteral("translatedFileName"), *translatedFileName);
    if (sourceBookmark)
        object.insert(QStringLiteral("sourceBookmark"), QString::fromLatin1(sourceBookmark->toBase64()));
    if (translatedBookmark)
        object.insert(QStringLiteral("translatedBookmark"),
                      QString::fromLatin1(translatedBookmark->toBase64()));
    if (translationTaskID)
        object.insert(QStringLiteral("translationTaskID"), uuidText(*translationTaskID));
    if (firstDownloadFailedAt)
        object.insert(QStringLiteral("firstDownloadFailedAt"), *firstDownloadFailedAt);
    if (downloadPath)
        object.insert(QStringLiteral("downloadPath"), *downloadPath);
    return object;
}

std::optional<FileRecord> FileRecord::fromJson(const QJsonValue& value, QString* error) {
    if (!value.isObject())
        return setError(error, QStringLiteral("Record is not an object")), std::nullopt;
    const QJsonObject object = value.toObject();
    FileRecord record;
    const auto id = uuidFrom(object.value(QLatin1String("id")));
    const auto added = numberFrom(object.value(QLatin1String("addedDate")));
    const auto fileName = stringFrom(object.value(QLatin1String("fileName")));
    const auto source = urlFrom(object.value(QLatin1String("sourceURL")));
    // Required keys are checked before the languages and status are parsed.
    if (!id || !added || !fileName || !source)
        return setError(error, QStringLiteral("Missing or invalid required key")), std::nullopt;
    auto sourceLanguage = LanguageItem::fromJson(object.value(QLatin1String("sourceLanguage")), error);
    auto targetLanguage = LanguageItem::fromJson(object.value(QLatin1String("targetLanguage")), error);
    auto status = FileTranslationStatus::fromJson(object.value(QLatin1String("status")), error);
    if (!sourceLanguage || !targetLanguage || !status)
        return std::nullopt;
    record.id = *id;
    record.addedDate = *added;
    record.fileName = *fileName;
    record.sourceURL = *source;
    record.sourceLanguage = std::move(*sourceLanguage);
    record.targetLanguage = std::move(*targetLanguage);
    record.status = std::move(*status);
    // Stops at the first bad optional member; the ones after it are not read.
    if (!readOptional(object, "translatedURL", record.translatedURL, urlFrom, error) ||
        !readOptional(object, "translatedFileName", record.translatedFileName, stringFrom, error) ||
        !readOptional(object, "sourceBookmark", record.sourceBookmark, bytesFrom, error) ||
        !readOptional(object, "translatedBookmark", record.translatedBookmark, bytesFrom, error) ||
        !readOptional(object, "translationTaskID", record.translationTaskID, uuidFrom, error) ||
        !readOptional(object, "firstDownloadFailedAt", record.firstDownloadFailedAt, numberFrom,
                      error) ||
        !readOptional(object, "downloadPath", record.downloadPath, stringFrom, error))
        return std::nullopt;
    return record;
}

QByteArray FileRecord::encodeList(const QList<FileRecord>& records) {
    QJsonArray array;
    for (const FileRecord& record : records)
        array.append(record.toJson());
    return platform::writeJson(array);
}

std::optional<QList<FileRecord>> FileRecord::decodeList(const QByteArray& data, QString* error,
                                                        int* dropped) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Anything other than a top-level array fails the whole list, even when a counter is given.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return setError(error, QStringLiteral("Not a JSON array")), std::nullopt;
    QList<FileRecord> records;
    for (const QJsonValue& value : document.array()) {
        auto record = fromJson(value, error);
        if (!record) {
            // Without a counter, one bad record fails the whole list; with one, it is skipped and
            // counted, and the counter is only incremented, so the caller must start it at zero.
            if (!dropped)
                return std::nullopt;
            ++*dropped;
            continue;
        }
        records << std::move(*record);
    }
    return records;
}
