#pragma once

#include "services/doc/DocTranslatorService.h"
#include "services/languages/KeptPairService.h"

// Keeps only the pair for now.
class DocTranslatorServiceImpl final : public KeptPairService<DocTranslatorService> {
public:
    DocTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                             platform::UserDefaults* defaults);

    bool supportsAutoDetection() const override { return true; }
    // The catalogue; only its offline languages while the application's
    // offline text translation setting is on. The same for both roles.
    QList<LanguageItem> availableLanguages() const override;
};
