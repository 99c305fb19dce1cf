#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "services/audio/AudioRecord.h"
#include "core/events/FlowModelBase.h"

#include <QList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class TranscribeAudioService;
namespace platform {
class UserDefaults;
}

// What the audio model tells its screen. A change of one record in place
// (its status or transcript) names that record, so that the screen redraws
// only its row; without a record the list itself changed.
struct AudioTranscriberEvent {
    enum Kind { recordsChanged, phaseChanged };
    Kind kind;
    std::optional<QUuid> recordID;

    AudioTranscriberEvent(Kind kind, std::optional<QUuid> recordID = std::nullopt)
        : kind(kind), recordID(recordID) {}
    bool operator==(Kind other) const { return kind == other; }
};
// Whether the audio screen shows its empty state or its file list.
enum class AudioTranscriberPhase { empty, hasRecords };

// The audio screen's model: one record per audio file the user added
// (newest first), kept in "AudioTranscriberRecords.json" for seven days,
// and the selected record, kept across launches. Jobs run through the
// transcription service; their reports become the records' statuses.
class AudioTranscriberModel : public virtual EventSource<AudioTranscriberEvent> {
public:
    virtual AudioTranscriberPhase phase() const = 0;
    virtual QList<AudioRecord> records() const = 0;
    virtual std::optional<AudioRecord> record(const QUuid& id) const = 0;
    // Any id is accepted; none removes the stored selection.
    virtual std::optional<QUuid> selectedRecordID() const = 0;
    virtual void setSelectedRecordID(const std::optional<QUuid>& id) = 0;
    // One queued record per file (the last file ends up first), then the
    // jobs start.
    virtual void addFiles(const QList<QUrl>& files, const QString& langCode,
                          TranscriptionOutputFormat format, TranscribeEngine engine) = 0;
    virtual void deleteRecord(const QUuid& id) = 0;
    // Runs the record's job again with the settings it was added with.
    virtual void retry(const QUuid& id) = 0;
    virtual void abort(const QUuid& id) = 0;
    virtual std::optional<QString> transcript(const QUuid& id) const = 0;
    // Removes the records file and the stored selection; the list stays.
    virtual void wipeStorage() = 0;
};

namespace AudioTranscriberModelFactory {

struct Dependencies {
    ServiceGetter<TranscribeAudioService> service;
    ServiceGetter<AnalyticsService> analytics;
    // Seconds since 2001-01-01.
    std::function<double()> clock;
    platform::UserDefaults* defaults = nullptr;

    // Fills the empty service getters with those of `services`.
    void fillFrom(const ScreenServices& services);
};

// The model with its records and selection loaded.
std::shared_ptr<AudioTranscriberModel> make(Dependencies dependencies);

} // namespace AudioTranscriberModelFactory
