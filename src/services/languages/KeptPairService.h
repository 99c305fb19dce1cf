#pragma once

#include "services/languages/LanguagePairKeeper.h"
#include "services/languages/LanguagePairState.h"

#include <QList>
#include <memory>

class LanguageStore;
class OfflineTextTranslatorService;

namespace TranslatorLanguages {
// The store's languages; none without a store.
QList<LanguageItem> catalogue(const LanguageStore* store);
} // namespace TranslatorLanguages

// The LanguagePairState part of a translator service, answered from one
// LanguagePairKeeper: the pair, its storage under the service's two keys and
// its observers, and the languages it offers (by default the catalogue of
// `languages`). `Interface` is the service's own interface.
template <typename Interface> class KeptPairService : public Interface {
public:
    KeptPairService(LanguagePairKeys keys, LanguageItem defaultSource, LanguageItem defaultTarget,
                    platform::UserDefaults* defaults, std::shared_ptr<LanguageStore> languages)
        : m_keeper(std::move(keys), std::move(defaultSource), std::move(defaultTarget), defaults),
          m_languages(std::move(languages)) {}

    LanguageItem sourceLanguage() const override { return m_keeper.sourceLanguage(); }
    LanguageItem targetLanguage() const override { return m_keeper.targetLanguage(); }
    bool isSourceAutoDetected() const override { return m_keeper.isSourceAutoDetected(); }
    void setSource(const LanguageItem& language, bool byUser) override {
        m_keeper.setSource(language, byUser);
    }
    void setTarget(const LanguageItem& language, bool byUser) override {
        m_keeper.setTarget(language, byUser);
    }
    void swap() override { m_keeper.swap(); }
    SubscriptionToken subscribe(LanguagePairState::Handler handler) override {
        return m_keeper.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { m_keeper.unsubscribe(token); }
    QList<LanguageItem> availableLanguages() const override { return catalogue(); }

protected:
    QList<LanguageItem> catalogue() const {
        return TranslatorLanguages::catalogue(m_languages.get());
    }

    LanguagePairKeeper m_keeper;
    std::shared_ptr<LanguageStore> m_languages;
};

namespace TranslatorLanguages {

// The catalogue's languages that work offline: English and every language
// whose offline package is ready (English alone without an offline service).
QList<LanguageItem> offlineLanguages(const QList<LanguageItem>& catalogue,
                                     const OfflineTextTranslatorService* offline);

// The catalogue, or its offline languages (by `offline`) while the
// application's offline text translation setting is on.
QList<LanguageItem> catalogueForOfflineSetting(const QList<LanguageItem>& catalogue,
                                               bool offlineSetting,
                                               const OfflineTextTranslatorService* offline);

} // namespace TranslatorLanguages
