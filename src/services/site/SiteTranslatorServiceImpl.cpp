#include "services/site/SiteTranslatorServiceImpl.h"

SiteTranslatorServiceImpl::SiteTranslatorServiceImpl(const LanguageItem& source,
                                                     const LanguageItem& target,
                                                     platform::UserDefaults* defaults)
    : KeptPairService(LanguagePairKeys::siteTranslator(), source, target, defaults) {}

namespace SiteTranslatorFactory {
std::shared_ptr<SiteTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults) {
    return std::make_shared<SiteTranslatorServiceImpl>(source, target, defaults);
}
} // namespace SiteTranslatorFactory
