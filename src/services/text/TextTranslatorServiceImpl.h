#pragma once

#include "services/languages/KeptPairService.h"
#include "core/events/SubscriberList.h"
#include "services/text/TextTranslatorService.h"

#include <QDateTime>
#include <optional>

// The text translation service: its pair (kept and stored by the keeper),
// offline mode, online and offline translation, detection of an automatic
// source and the count of translations for the rating prompt.
class TextTranslatorServiceImpl final
    : public KeptPairService<TextTranslatorService>,
      public std::enable_shared_from_this<TextTranslatorServiceImpl> {
public:
    TextTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                              platform::UserDefaults* defaults,
                              TextTranslatorFactory::Dependencies dependencies = {});

    bool offlineMode() const override { return m_offlineMode; }
    void setOfflineMode(bool value) override;

    // Both sides at once: one save, one `changed(both)` or `corrected`.
    void setLanguages(const LanguageItem& source, const LanguageItem& target, bool byUser) override;
    // Not while offline: the offline engine needs a concrete source.
    bool supportsAutoDetection() const override { return !m_offlineMode; }
    // The catalogue; offline, only English and the languages whose package
    // is ready, in catalogue order.
    QList<LanguageItem> availableLanguages() const override;

    void translate(const QString& text, TextTranslationCompletion completion) override;
    void translateBetween(const QString& text, const QString& from, const QString& to,
                          TextTranslationCompletion completion) override;
    void recordTranslation() override;
    SubscriptionToken subscribeEvents(EventHandler handler) override;
    void unsubscribeEvents(const SubscriptionToken& token) override;
    void wipe() override;
    void setPairPersistent(bool persistent) override { m_keeper.setPersistent(persistent); }

    // The clock of recordTranslation; tests move it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    using OnlineCompletion =
        std::function<void(QString translation, std::optional<QString> detected)>;

    void correctPairForOffline();
    void restorePairAfterOffline();
    void translateOnline(const QString& text, const QString& from, const QString& to,
                         TextTranslationCompletion failed, OnlineCompletion succeeded);
    // A non-empty `replacingKey` lets a newer request under the same key
    // replace this one (see OfflineTextTranslatorService::translateReplacing).
    void performOfflineTranslation(const QString& text, const QString& from, const QString& to,
                                   TextTranslationCompletion completion,
                                   const QString& replacingKey = QString());
    void applyDetection(const QString& code);

    TextTranslatorFactory::Dependencies m_dependencies;
    bool m_offlineMode = false;
    // The user's pair while offline mode has moved it, and what it was moved to.
    struct PairBeforeOffline {
        LanguageItem source;
        LanguageItem target;
        bool sourceAutoDetected = false;
        LanguageItem correctedSource;
        LanguageItem correctedTarget;
    };
    std::optional<PairBeforeOffline> m_pairBeforeOffline;
    SubscriberList<TextTranslatorServiceEvent> m_eventSubscribers;
    std::optional<QDateTime> m_lastTranslationEventDate;
    std::function<QDateTime()> m_clock;
};
