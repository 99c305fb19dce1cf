#pragma once

#include "services/history/TranslationHistoryService.h"
#include "core/events/SubscriberList.h"

#include <functional>
#include <optional>

class AnalyticsService;
namespace platform {
class UserDefaults;
}

// The history store. A history file that cannot be read or decoded at start
// is left untouched while the store runs with an empty list; before the
// first write it is moved aside as "translationHistory.json.corrupt" (or
// ".corrupt.N" when that name is taken), so the records it still holds are
// never overwritten. When it cannot be moved aside, changes stay in memory.
class TranslationHistoryServiceImpl final : public TranslationHistoryService {
public:
    static inline const QString kFileName = QStringLiteral("translationHistory.json");
    static inline const QString kEnabledKey = QStringLiteral("translationHistory.isEnabled");
    static constexpr int kMaxRecords = 30;

    struct Dependencies {
        // Null: the process's standard user defaults.
        platform::UserDefaults* defaults = nullptr;
        // Empty, or answering null: nothing is reported.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // Empty: the current time, as seconds since 2001-01-01 UTC.
        std::function<double()> clock;
    };

    explicit TranslationHistoryServiceImpl(Dependencies dependencies);
    // Waits for the changes made so far to be written.
    ~TranslationHistoryServiceImpl() override;

    // True unless the user defaults hold false under kEnabledKey.
    bool isEnabled() const;

    QList<TranslationHistoryRecord> records() const override { return m_records; }
    void add(const LanguageItem& source, const LanguageItem& target, const QString& sourceText,
             const QString& targetText) override;
    void deleteRecord(const QUuid& id) override;
    void clearAll() override;
    void wipe() override;
    void flush() override;
    SubscriptionToken subscribe(Handler handler) override;
    void unsubscribe(const SubscriptionToken& token) override;

private:
    platform::UserDefaults& defaults() const;
    void loadRecords();
    void saveRecords();
    bool setAsideUnreadableFile(const QString& path);
    void notify();

    Dependencies m_deps;
    QList<TranslationHistoryRecord> m_records;
    SubscriberList<TranslationHistoryEvent> m_subscribers;
    // A history file sits on disk that we could not read; it must be moved
    // aside before anything is written in its place.
    bool m_unreadableFileOnDisk = false;
};
