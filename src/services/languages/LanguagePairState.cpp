/*
 * Default implementations for the pair interface: setLanguages runs as two single-side setters,
 * and the language list ignores the role.
 */
#include "services/languages/LanguagePairState.h"

void LanguagePairState::setLanguages(const LanguageItem& source, const LanguageItem& target,
                                     bool byUser) {
    setSource(source, false);
    setTarget(target, byUser);
}

QList<LanguageItem> LanguagePairState::availableLanguagesForRole(LanguageRole) const {
    return availableLanguages();
}
