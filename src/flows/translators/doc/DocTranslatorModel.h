#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "flows/translators/doc/FileRecord.h"
#include "core/events/FlowModelBase.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DocTranslatorService;
class AnalyticsService;
class AppStateReadable;
namespace platform {
class UserDefaults;
}

// What the document model tells its screen. A change of one record in place
// (its status, its result) names that record, so that the screen redraws
// only its row; without a record the list itself changed.
struct DocTranslatorEvent {
    enum Kind { recordsChanged, phaseChanged };
    Kind kind;
    std::optional<QUuid> recordID;

    DocTranslatorEvent(Kind kind, std::optional<QUuid> recordID = std::nullopt)
        : kind(kind), recordID(recordID) {}
    bool operator==(Kind other) const { return kind == other; }
};
// Which panel the document screen shows.
enum class DocTranslatorPhase { empty, hasRecords, info };

// The document screen's model: the list of document jobs (newest first),
// kept in "DocTranslatorRecords.json" for seven days.
class DocTranslatorModel : public virtual EventSource<DocTranslatorEvent> {
public:
    virtual DocTranslatorPhase hasRecords() const = 0;
    virtual QList<FileRecord> records() const = 0;
    // One queued record per file (the last one first), then the jobs start.
    virtual void addFiles(const QList<QUrl>& files, const LanguageItem& source,
                          const LanguageItem& target) = 0;
    virtual void deleteRecord(const QUuid& id) = 0;
    // A failed download within the retry window is fetched again; anything
    // else is translated anew.
    virtual void retry(const QUuid& id) = 0;
    virtual void abort(const QUuid& id) = 0;
    virtual bool skipAddFileConfirmation() const = 0;
    virtual void setSkipAddFileConfirmation(bool value) = 0;
    // Removes the records file and the confirmation setting; the list stays.
    virtual void wipeStorage() = 0;
};

namespace DocTranslatorModelFactory {

struct Dependencies {
    ServiceGetter<DocTranslatorService> service;
    ServiceGetter<AnalyticsService> analytics;
    // The settings that say where finished files go.
    ServiceGetter<AppStateReadable> appState;
    // Seconds since 2001-01-01.
    std::function<double()> clock;
    platform::UserDefaults* defaults = nullptr;

    // Fills the empty service getters with those of `services`.
    void fillFrom(const ScreenServices& services);
};

// The model with its records loaded.
std::shared_ptr<DocTranslatorModel> make(Dependencies dependencies);
} // namespace DocTranslatorModelFactory
