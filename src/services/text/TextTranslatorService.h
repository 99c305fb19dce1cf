#pragma once

#include "services/languages/LanguagePairState.h"

#include <memory>

namespace platform {
class UserDefaults;
}

// The text translation service. For now it keeps only its language pair
// ("textTranslator.sourceLanguage"/"textTranslator.targetLanguage") and its
// offline mode; the translation work itself arrives with the text screen.
class TextTranslatorService : public LanguagePairState {
public:
    // While on, only the languages that work offline are offered. Kept in
    // memory; the registry sets it from the stored setting at start-up.
    virtual bool offlineMode() const = 0;
    virtual void setOfflineMode(bool value) = 0;
};

namespace TextTranslatorFactory {
// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<TextTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults = nullptr);
} // namespace TextTranslatorFactory
