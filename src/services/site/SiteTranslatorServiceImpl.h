#pragma once

#include "services/languages/KeptPairService.h"
#include "services/site/SiteTranslatorService.h"

// Keeps only the pair for now. A page is translated from a named language:
// no automatic detection. Both roles offer the catalogue (the default).
class SiteTranslatorServiceImpl final : public KeptPairService<SiteTranslatorService> {
public:
    SiteTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                              platform::UserDefaults* defaults);

    bool supportsAutoDetection() const override { return false; }
};
