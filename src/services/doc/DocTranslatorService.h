#pragma once

#include "services/languages/LanguagePairState.h"

#include <memory>

namespace platform {
class UserDefaults;
}

// The document translation service. For now it keeps only its language pair
// ("docTranslator.sourceLanguage"/"docTranslator.targetLanguage"); the
// document work arrives with the document screen.
class DocTranslatorService : public LanguagePairState {};

namespace DocTranslatorFactory {
// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<DocTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                           platform::UserDefaults* defaults = nullptr);
} // namespace DocTranslatorFactory
