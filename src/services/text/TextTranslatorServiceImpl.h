#pragma once

#include "services/languages/KeptPairService.h"
#include "services/text/TextTranslatorService.h"

// Keeps only the pair and the offline mode for now.
class TextTranslatorServiceImpl final : public KeptPairService<TextTranslatorService> {
public:
    TextTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                              platform::UserDefaults* defaults);

    bool offlineMode() const override { return m_offlineMode; }
    void setOfflineMode(bool value) override { m_offlineMode = value; }

    // Both sides at once: one save, one `changed(both)` or `corrected`.
    void setLanguages(const LanguageItem& source, const LanguageItem& target, bool byUser) override;
    bool supportsAutoDetection() const override { return true; }
    // The catalogue; only its offline languages while offline mode is on.
    QList<LanguageItem> availableLanguages() const override;

private:
    bool m_offlineMode = false;
};
