#include "services/text/TextTranslatorServiceImpl.h"

#include "app/AppFacade.h"
#include "services/languages/LanguageStore.h"

TextTranslatorServiceImpl::TextTranslatorServiceImpl(const LanguageItem& source,
                                                     const LanguageItem& target,
                                                     platform::UserDefaults* defaults)
    : KeptPairService(LanguagePairKeys::textTranslator(), source, target, defaults) {}

void TextTranslatorServiceImpl::setLanguages(const LanguageItem& source, const LanguageItem& target,
                                             bool byUser) {
    m_keeper.setLanguages(source, target, byUser);
}

QList<LanguageItem> TextTranslatorServiceImpl::availableLanguages() const {
    const QList<LanguageItem> catalogue = quorl::service::languageStore()->languages();
    return m_offlineMode ? TranslatorLanguages::offlineLanguages(catalogue) : catalogue;
}

namespace TextTranslatorFactory {
std::shared_ptr<TextTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults) {
    return std::make_shared<TextTranslatorServiceImpl>(source, target, defaults);
}
} // namespace TextTranslatorFactory
