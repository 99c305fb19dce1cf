#pragma once

#include "services/languages/LanguageStore.h"
#include "core/events/SubscriberList.h"

#include <QByteArray>
#include <variant>

// The one implementation of LanguageStore, made by LanguageStoreFactory.
class LanguageStoreImpl final : public LanguageStore,
                                public std::enable_shared_from_this<LanguageStoreImpl> {
public:
    explicit LanguageStoreImpl(LanguageStoreFactory::Options options);

    QList<LanguageItem> languages() const override { return m_languages; }
    std::optional<LanguageItem> language(const QString& code) const override;
    QList<LanguageItem> languagesSupporting(const QString& modeName) const override;
    void refresh() override;
    SubscriptionToken subscribe(Handler handler) override;
    void unsubscribe(const SubscriptionToken& token) override;

    // Reads the shipped list into the store; a missing, unreadable or
    // unparsable file leaves the list empty. Tells no one.
    void loadBundledLanguages();

    // The backend's list format (also the shipped list's):
    // {"result": [{"code_alpha_1", "englishName", "rtl", "modes", "full_code",
    // "codeName", "testWordForSyntezis", "flagPath"}, ...]}. Entries without
    // a string code or English name are skipped; the rest come back sorted by
    // name in the user's locale, ignoring case. Nothing when the bytes are
    // not JSON or "result" is not an array of objects. Uses no state.
    static std::optional<QList<LanguageItem>> parseLanguages(const QByteArray& data);

private:
    void replaceLanguages(QList<LanguageItem> languages);
    void notifySubscribers() const;

    LanguageStoreFactory::Options m_options;
    QList<LanguageItem> m_languages;
    SubscriberList<std::monostate> m_subscribers;
};
