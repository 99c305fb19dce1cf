#pragma once

#include "services/languages/LanguagePairKeeper.h"
#include "services/languages/LanguagePairState.h"

#include <QList>

class OfflineTextTranslatorService;

// The LanguagePairState part of a translator service, answered from one
// LanguagePairKeeper: the pair, its storage under the service's two keys and
// its observers. `Interface` is the service's own interface.
template <typename Interface> class KeptPairService : public Interface {
public:
    KeptPairService(LanguagePairKeys keys, LanguageItem defaultSource, LanguageItem defaultTarget,
                    platform::UserDefaults* defaults)
        : m_keeper(std::move(keys), std::move(defaultSource), std::move(defaultTarget), defaults) {}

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

protected:
    LanguagePairKeeper m_keeper;
};

namespace TranslatorLanguages {

// The catalogue's languages that work offline: English and every language
// whose offline package is ready (English alone without an offline service).
QList<LanguageItem> offlineLanguages(const QList<LanguageItem>& catalogue,
                                     const OfflineTextTranslatorService* offline);

// The catalogue, or its offline languages (by the registry's offline
// service) while the application's offline text translation setting is on.
QList<LanguageItem> catalogueForOfflineSetting();

} // namespace TranslatorLanguages
