#pragma once

#include "services/audio/TranscribeAudioTypes.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <variant>

// The state of one record's job.
namespace AudioTranscriptionStatus {
struct queued {};
struct uploading {
    double progress = 0;
};
struct transcribing {
    double progress = 0;
};
struct transcribingIndeterminate {};
struct completed {};
struct failed {
    QString message;
};
struct aborted {};
} // namespace AudioTranscriptionStatus
using AudioTranscriptionStatusValue =
    std::variant<AudioTranscriptionStatus::queued, AudioTranscriptionStatus::uploading,
                 AudioTranscriptionStatus::transcribing,
                 AudioTranscriptionStatus::transcribingIndeterminate,
                 AudioTranscriptionStatus::completed, AudioTranscriptionStatus::failed,
                 AudioTranscriptionStatus::aborted>;

// True for the four statuses of a job that has not ended.
bool isUnfinished(const AudioTranscriptionStatusValue& status);

// One audio file the user added, with its job's settings, state and text.
struct AudioRecord {
    QUuid id;
    // Seconds since 2001-01-01 00:00:00 UTC.
    double addedDate = 0;
    QString fileName;
    QUrl sourceURL;
    std::optional<qint64> fileSize;
    QString langCode;
    TranscriptionOutputFormat outputFormat = TranscriptionOutputFormat::text;
    TranscribeEngine engine = TranscribeEngine::online;
    AudioTranscriptionStatusValue status = AudioTranscriptionStatus::queued{};
    std::optional<QString> transcript;
    std::optional<QByteArray> sourceBookmark;
    std::optional<QUuid> transcriptionTaskID;
};

// The JSON form of records and of the record file.
namespace AudioRecordCodec {

// Upper-case 36-character UUID text.
QString uuidText(const QUuid& id);

// The compact JSON array of the records; nullopt when a value has no JSON
// form (a progress that is not a finite number).
std::optional<QByteArray> encode(const QList<AudioRecord>& records);
std::optional<QByteArray> encode(const AudioRecord& record);

// One record from its JSON value; nullopt when it breaks the format.
std::optional<AudioRecord> decodeRecord(const QJsonValue& value);

// The records of a JSON array, in order. A record that breaks the format is
// dropped alone; nullopt when the text is not a JSON array at all.
struct DecodedList {
    QList<AudioRecord> records;
    // How many elements were dropped.
    int dropped = 0;
};
std::optional<DecodedList> decodeList(const QByteArray& json);

} // namespace AudioRecordCodec

// "AudioTranscriberRecords.json" in the application's folder.
namespace AudioRecordFile {

inline constexpr const char* kFileName = "AudioTranscriberRecords.json";

// The file's path, its folder made when missing; nullopt without an
// Application Support folder.
std::optional<QString> recordsFilePath();

// The records in the file, after any write still under way; nullopt when it
// is missing or unreadable. A file that is not a JSON array is moved aside
// to "<file>.bak" first (numbered when that exists), so that the next write
// does not destroy it.
std::optional<AudioRecordCodec::DecodedList> read();
// Replaces the file whole and atomically. False when nothing was written
// (a value without a JSON form, no folder, a write error); the previous file
// then stays as it was.
bool write(const QList<AudioRecord>& records);
// The same off the calling thread: writes keep their order, a write not yet
// begun gives way to a newer one, and the last is finished at exit.
void writeLater(const QList<AudioRecord>& records);
// Waits for the writes asked for so far.
void flush();
// Removes the file; a missing file is fine.
void remove();

} // namespace AudioRecordFile
