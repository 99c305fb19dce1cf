#pragma once

#include "services/image/ImageTranslatorService.h"
#include "services/languages/KeptPairService.h"

// Keeps only the pair for now.
class ImageTranslatorServiceImpl final : public KeptPairService<ImageTranslatorService> {
public:
    ImageTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                               platform::UserDefaults* defaults,
                               ImageTranslatorFactory::RecognitionLanguages recognition);

    bool supportsAutoDetection() const override { return true; }
    // The catalogue; only its offline languages while the application's
    // offline text translation setting is on.
    QList<LanguageItem> availableLanguages() const override;
    // Target: availableLanguages(). Source: only those of them that text
    // recognition reads, an identifier matching whole or by its first two
    // characters ("en-US" admits "en-US" and "en").
    QList<LanguageItem> availableLanguagesForRole(LanguageRole role) const override;

    std::optional<ImageOCRResult> lastOCRResult() const override { return m_lastOCRResult; }
    void clearLastOCRResult() override { m_lastOCRResult.reset(); }

private:
    ImageTranslatorFactory::RecognitionLanguages m_recognition;
    // Set by the recognition work once it exists.
    std::optional<ImageOCRResult> m_lastOCRResult;
};
