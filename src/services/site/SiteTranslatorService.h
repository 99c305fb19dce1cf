#pragma once

#include "services/languages/LanguagePairState.h"

#include <memory>

namespace platform {
class UserDefaults;
}

// The web-page translation service. For now it keeps only its language pair
// ("siteTranslator.sourceLanguage"/"siteTranslator.targetLanguage"); the
// page work arrives with the web-page screen.
class SiteTranslatorService : public LanguagePairState {};

namespace SiteTranslatorFactory {
// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<SiteTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults = nullptr);
} // namespace SiteTranslatorFactory
