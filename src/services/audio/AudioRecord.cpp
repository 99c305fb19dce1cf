/*
 * Stores the audio job records as one JSON array file and reads them back. Each record becomes a
 * JSON object whose status is an object with exactly one key naming the case, such as
 * {"uploading":{"progress":0.5}}, and decoding checks every member's type before accepting a
 * record. Encoding a list fails as a whole when any record cannot be encoded, while decoding drops
 * bad elements one by one and counts them. AudioRecordFile routes every write through one ordered
 * background writer, and its read, write and remove calls first wait for queued writes, so they
 * never race a write that is still pending.
 */
#include "services/audio/AudioRecord.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/OrderedFileWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

bool isUnfinished(const AudioTranscriptionStatusValue& status) {
    // Four of the seven status cases count as unfinished; completed, failed and aborted do not.
    return std::holds_alternative<AudioTranscriptionStatus::queued>(status) ||
           std::holds_alternative<AudioTranscriptionStatus::uploading>(status) ||
           std::holds_alternative<AudioTranscriptionStatus::transcribing>(status) ||
           std::holds_alternative<AudioTranscriptionStatus::transcribingIndeterminate>(status);
}

namespace AudioRecordCodec {

namespace {

const QString kQueued = QStringLiteral("queued");
const QString kUploading = QStringLiteral("uploading");
const QString kTranscribing = QStringLiteral("transcribing");
const QString kIndeterminate = QStringLiteral("transcribingIndeterminate");
const QString kCompleted = QStringLiteral("completed");
const QString kFailed = QStringLiteral("failed");
const QString kAborted = QStringLiteral("aborted");
const QString kProgress = QStringLiteral("progress");
const QString kMessage = QStringLiteral("message");

std::optional<QJsonObject> encodeStatus(const AudioTranscriptionStatusValue& status) {
    namespace S = AudioTranscriptionStatus;
    // JSON has no form for NaN or infinity, so a non-finite progress yields nullopt, and encode
    // then refuses the whole record.
    auto progressObject = [](double progress) -> std::optional<QJsonObject> {
        if (!std::isfinite(progress))
            return std::nullopt;
        return QJsonObject{{kProgress, progress}};
    };
    // Cases without data keep this empty object, so queued is written as {"queued":{}};
    // decodeStatus requires that inner object to be present.
    std::optional<QJsonObject> inner = QJsonObject{};
    QString name;
    if (std::holds_alternative<S::queued>(status)) {
        name = kQueued;
    } else if (const auto* up = std::get_if<S::uploading>(&status)) {
        name = kUploading;
        inner = progressObject(up->progress);
    } else if (const auto* tr = std::get_if<S::transcribing>(&status)) {
        name = kTranscribing;
        inner = progressObject(tr->progress);
    } else if (std::holds_alternative<S::transcribingIndeterminate>(status)) {
        name = kIndeterminate;
    } else if (std::holds_alternative<S::completed>(status)) {
        name = kCompleted;
    } else if (const auto* failed = std::get_if<S::failed>(&status)) {
        name = kFailed;
        inner = QJsonObject{{kMessage, failed->message}};
    } else {
        name = kAborted;
    }
    // Only a non-finite progress from uploading or transcribing gets here empty.
    if (!inner)
        return std::nullopt;
    return QJsonObject{{name, *inner}};
}

std::optional<AudioTranscriptionStatusValue> decodeStatus(const QJsonValue& value) {
    namespace S = AudioTranscriptionStatus;
    if (!value.isObject())
        return std::nullopt;
    const auto object = value.toObject();
    // Keys outside this list are ignored, so an object with one known case and extra unknown keys
    // still decodes.
    static const QStringList cases{kQueued,    kUploading, kTranscribing, kIndeterminate,
                                   kCompleted, kFailed,    kAborted};
    QString found;
    int count = 0;
    for (const auto& name : cases) {
        if (object.contains(name)) {
            found = name;
            ++count;
        }
    }
    // Zero known keys or more than one, such as {"queued":{},"failed":{}}, makes the status
    // unreadable.
    if (count != 1)
        return std::nullopt;
    const auto innerValue = object.value(found);
    if (!innerValue.isObject())
        return std::nullopt;
    const auto inner = innerValue.toObject();
    // Only uploading and transcribing need a numeric progress; a missing or string progress
    // rejects the status.
    if (found == kUploading || found == kTranscribing) {
        const auto progress = inner.value(kProgress);
        if (!progress.isDouble())
            return std::nullopt;
        if (found == kUploading)
            return S::uploading{progress.toDouble()};
        return S::transcribing{progress.toDouble()};
    }
    // A failed status must carry a string message; an empty string is accepted.
    if (found == kFailed) {
        const auto message = inner.value(kMessage);
        if (!message.isString())
            return std::nullopt;
        return S::failed{message.toString()};
    }
    if (found == kQueued)
        return S::queued{};
    if (found == kIndeterminate)
        return S::transcribingIndeterminate{};
    if (found == kCompleted)
        return S::completed{};
    // All other names have been handled above, so the single remaining case here is aborted.
    return S::aborted{};
}

std::optional<QUuid> parseUuid(const QJsonValue& value) {
    // Only the bare 36-character hyphenated form is accepted, in either letter case; braces or
    // other spellings are refused before QUuid parses the text.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(value.toString());
}

// Absent or null members are both "not there".
bool present(const QJsonObject& object, const QString& key) {
    const auto value = object.value(key);
    return !value.isUndefined() && !value.isNull();
}

} // namespace

QString uuidText(const QUuid& id) {
    // Braces are dropped and letters upper-cased, a form that parseUuid accepts again on reading.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QByteArray> encode(const AudioRecord& record) {
    const auto status = encodeStatus(record.status);
    // The status is checked first, since a non-finite progress has no JSON form.
    if (!status)
        return std::nullopt;
    QJsonObject object{
        {QStringLiteral("id"), uuidText(record.id)},
        {QStringLiteral("addedDate"), record.addedDate},
        {QStringLiteral("fileName"), record.fileName},
        {QStringLiteral("sourceURL"), QString::fromUtf8(record.sourceURL.toEncoded())},
        {QStringLiteral("langCode"), record.langCode},
        {QStringLiteral("outputFormat"), rawValue(record.outputFormat)},
        {QStringLiteral("engine"), rawValue(record.engine)},
        {QStringLiteral("status"), *status},
    };
    // A non-finite date has no JSON form either, so the record is refused even though its object
    // has already been built.
    if (!std::isfinite(record.addedDate))
        return std::nullopt;
    // Optional members are written only when set, and decodeRecord treats a missing key the same
    // as null.
    if (record.fileSize)
        object.insert(QStringLiteral("fileSize"), *record.fileSize);
    if (record.transcript)
        object.insert(QStringLiteral("transcript"), *record.transcript);
    if (record.sourceBookmark)
        object.insert(QStringLiteral("sourceBookmark"),
                      QString::fromLatin1(record.sourceBookmark->toBase64()));
    if (record.transcriptionTaskID)
        object.insert(QStringLiteral("transcriptionTaskID"), uuidText(*record.transcriptionTaskID));
    return platform::writeJson(object);
}

std::optional<QByteArray> encode(const QList<AudioRecord>& records) {
    // The array is joined by hand from each record's encoded bytes, with commas only between
    // elements: two records give "[a,b]" and none give "[]".
    QByteArray out = "[";
    bool first = true;
    for (const auto& record : records) {
        const auto bytes = encode(record);
        // A single unencodable record fails the whole list, so a write never saves the list with a
        // record missing.
        if (!bytes)
            return std::nullopt;
        if (!first)
            out += ',';
        first = false;
        out += *bytes;
    }
    out += ']';
    return out;
}

std::optional<AudioRecord> decodeRecord(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const auto object = value.toObject();
    // Every required key must exist and be non-null before any value is read; the type checks
    // further down then reject values of the wrong kind.
    for (const char* key : {"id", "addedDate", "fileName", "sourceURL", "langCode", "outputFormat",
                            "engine", "status"})
        if (!present(object, QLatin1String(key)))
            return std::nullopt;

    AudioRecord record;
    const auto id = parseUuid(object.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    record.id = *id;

    const auto date = object.value(QStringLiteral("addedDate"));
    if (!date.isDouble())
        return std::nullopt;
    record.addedDate = date.toDouble();

    const auto fileName = object.value(QStringLiteral("fileName"));
    if (!fileName.isString())
        return std::nullopt;
    record.fileName = fileName.toString();

    const auto url = object.value(QStringLiteral("sourceURL"));
    if (!url.isString())
        return std::nullopt;
    // Strict parsing rejects malformed URL text, and empty text is refused explicitly on top of
    // the validity check.
    record.sourceURL = QUrl(url.toString(), QUrl::StrictMode);
    if (!record.sourceURL.isValid() || url.toString().isEmpty())
        return std::nullopt;

    const auto lang = object.value(QStringLiteral("langCode"));
    if (!lang.isString())
        return std::nullopt;
    record.langCode = lang.toString();

    const auto format = object.value(QStringLiteral("outputFormat"));
    // A value that is not a string, or a string with no matching enum value, leaves the format
    // nullopt and rejects the record.
    const auto parsedFormat = format.isString() ? outputFormatFromRaw(format.toString())
                                                : std::nullopt;
    if (!parsedFormat)
        return std::nullopt;
    record.outputFormat = *parsedFormat;

    const auto engine = object.value(QStringLiteral("engine"));
    const auto parsedEngine = engine.isString() ? transcribeEngineFromRaw(engine.toString())
                                                : std::nullopt;
    if (!parsedEngine)
        return std::nullopt;
    record.engine = *parsedEngine;

    const auto status = decodeStatus(object.value(QStringLiteral("status")));
    if (!status)
        return std::nullopt;
    record.status = *status;

    if (present(object, QStringLiteral("fileSize"))) {
        const auto size = object.value(QStringLiteral("fileSize"));
        if (!size.isDouble())
            return std::nullopt;
        const double d = size.toDouble();
        // Within signed 64 bits and whole.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::floor(d))
            return std::nullopt;
        // toInteger is used only after the range and wholeness checks, so 1.5 or 2^63 reject the
        // record rather than being rounded or clamped.
        record.fileSize = size.toInteger();
    }
    if (present(object, QStringLiteral("transcript"))) {
        const auto transcript = object.value(QStringLiteral("transcript"));
        if (!transcript.isString())
            return std::nullopt;
        record.transcript = transcript.toString();
    }
    if (present(object, QStringLiteral("sourceBookmark"))) {
        const auto bookmark = object.value(QStringLiteral("sourceBookmark"));
        if (!bookmark.isString())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(
            bookmark.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        record.sourceBookmark = *decoded;
    }
    if (present(object, QStringLiteral("transcriptionTaskID"))) {
        const auto task = parseUuid(object.value(QStringLiteral("transcriptionTaskID")));
        if (!task)
            return std::nullopt;
        record.transcriptionTaskID = *task;
    }
    // Any single bad member rejects the whole record, leaving decodeList to drop it and count it.
    return record;
}

std::optional<DecodedList> decodeList(const QByteArray& json) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    // Malformed JSON or a top-level value other than an array gives nullopt; an empty array gives
    // an empty list with nothing dropped.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    DecodedList list;
    for (const auto& element : document.array()) {
        // Elements are decoded independently and kept in order: [good, 5, good] yields two records
        // and dropped = 1.
        if (auto record = decodeRecord(element))
            list.records.append(std::move(*record));
        else
            ++list.dropped;
    }
    return list;
}

} // namespace AudioRecordCodec

namespace AudioRecordFile {

std::optional<QString> recordsFilePath() {
    return platform::AppPaths::appSupportFile(QLatin1String(kFileName));
}

namespace {

// The one writer of the file: writes leave the main thread but keep their
// order, and the last one is finished before the process ends.
platform::OrderedFileWriter& writer() {
    // A function-local static, built on first use; C++ makes its initialisation thread-safe, so
    // the first callers from any thread share the same writer.
    static platform::OrderedFileWriter instance(QStringLiteral("AudioRecords"));
    return instance;
}

bool writeTo(const QString& path, const QList<AudioRecord>& records) {
    // When encoding fails the file is left untouched and false is returned, without a log line.
    const auto bytes = AudioRecordCodec::encode(records);
    if (!bytes)
        return false;
    const auto saved = platform::AtomicFile::write(path, *bytes);
    // Failures are logged with the writer's own message, and the result still reaches the caller.
    if (!saved.ok())
        qCWarning(lcStorage).noquote().nospace() << "[AudioRecord] " << saved.message;
    return saved.ok();
}

} // namespace

std::optional<AudioRecordCodec::DecodedList> read() {
    // Queued writes finish first, so the read sees the newest data and never meets a file that is
    // half replaced.
    flush();
    const auto path = recordsFilePath();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // A missing or unopenable file gives nullopt without setting anything aside; only content that
    // fails to parse gets moved.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto bytes = file.readAll();
    file.close();
    auto list = AudioRecordCodec::decodeList(bytes);
    if (!list) {
        // Keep what cannot be read, so that the next write loses nothing;
        // an earlier unreadable file keeps its place (".bak.1", ".bak.2", …).
        platform::AppPaths::setAside(*path, QStringLiteral(".bak"));
    }
    return list;
}

bool write(const QList<AudioRecord>& records) {
    // Pending background writes finish before this synchronous one, so an older queued snapshot
    // can never land after it and overwrite it.
    flush();
    const auto path = recordsFilePath();
    if (!path)
        return false;
    return writeTo(*path, records);
}

void writeLater(const QList<AudioRecord>& records) {
    // The path is computed on the calling thread and both it and the record list are copied into
    // the job, so later changes by the caller do not affect what is written.
    const auto path = recordsFilePath();
    if (!path)
        return;
    writer().submit([path = *path, records] { writeTo(path, records); });
}

void flush() {
    writer().flush();
}

void remove() {
    // Pending writes finish first; otherwise a queued write could recreate the file after it was
    // removed.
    flush();
    if (const auto path = recordsFilePath())
        platform::AtomicFile::remove(*path);
}

} // namespace AudioRecordFile
