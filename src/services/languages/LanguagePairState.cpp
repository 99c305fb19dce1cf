#include "services/languages/LanguagePairState.h"

#include "registry/AppFacade.h"
#include "services/languages/LanguageStore.h"

void LanguagePairState::setLanguages(const LanguageItem& source, const LanguageItem& target,
                                     bool byUser) {
    setSource(source, false);
    setTarget(target, byUser);
}

QList<LanguageItem> LanguagePairState::availableLanguages() const {
    return quorl::service::languageStore()->languages();
}

QList<LanguageItem> LanguagePairState::availableLanguagesForRole(LanguageRole) const {
    return availableLanguages();
}
