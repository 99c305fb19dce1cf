#pragma once

#include "services/history/TranslationHistoryRecord.h"
#include "services/languages/LanguageItem.h"
#include "core/events/SubscriptionToken.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

// The history's one event: its list of records changed.
enum class TranslationHistoryEvent { changed };

// The last 30 text translations of the main screen, newest first, kept in
// "translationHistory.json" in the application's folder. Main thread only;
// every change is announced at once and written to disk off the main thread,
// in order, the newest list only when several wait.
class AnalyticsService;

class TranslationHistoryService {
public:
    using Handler = std::function<void(TranslationHistoryEvent)>;
    virtual ~TranslationHistoryService() = default;

    // The current list, newest first (a copy).
    virtual QList<TranslationHistoryRecord> records() const = 0;
    // Records a finished translation at the front, unless the history is
    // switched off ("translationHistory.isEnabled" false) or a record with
    // the same source text and language pair is already kept.
    virtual void add(const LanguageItem& source, const LanguageItem& target,
                     const QString& sourceText, const QString& targetText) = 0;
    // Removes the record with that id; an unknown id changes nothing.
    virtual void deleteRecord(const QUuid& id) = 0;
    // Removes every record (also when there is none) and reports
    // "Delete All History" to analytics.
    virtual void clearAll() = 0;
    // Deletes the history file and the on/off setting; the list in memory
    // stays and no event is sent.
    virtual void wipe() = 0;
    // Returns once every change made so far is written (or failed to be).
    virtual void flush() {}
    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

namespace TranslationHistoryFactory {
// The store, with the history file already read. `analytics` hears of the
// history being cleared; empty, or answering null: nothing is reported.
std::shared_ptr<TranslationHistoryService>
make(std::function<std::shared_ptr<AnalyticsService>()> analytics);
} // namespace TranslationHistoryFactory
