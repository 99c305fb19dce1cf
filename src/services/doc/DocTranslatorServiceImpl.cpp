#include "services/doc/DocTranslatorServiceImpl.h"

DocTranslatorServiceImpl::DocTranslatorServiceImpl(const LanguageItem& source,
                                                   const LanguageItem& target,
                                                   platform::UserDefaults* defaults)
    : KeptPairService(LanguagePairKeys::docTranslator(), source, target, defaults) {}

QList<LanguageItem> DocTranslatorServiceImpl::availableLanguages() const {
    return TranslatorLanguages::catalogueForOfflineSetting();
}

namespace DocTranslatorFactory {
std::shared_ptr<DocTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                           platform::UserDefaults* defaults) {
    return std::make_shared<DocTranslatorServiceImpl>(source, target, defaults);
}
} // namespace DocTranslatorFactory
