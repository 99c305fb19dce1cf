#pragma once

#include "services/image/ImageTranslatorService.h"
#include "services/languages/KeptPairService.h"
#include "core/events/SubscriberList.h"

// The image service: its pair, the recognition of one file per call through
// the recognizer's worker, and the outcome as events on the main thread.
class ImageTranslatorServiceImpl final : public KeptPairService<ImageTranslatorService>,
                                         public std::enable_shared_from_this<ImageTranslatorServiceImpl> {
public:
    ImageTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                               platform::UserDefaults* defaults,
                               ImageTranslatorFactory::Dependencies dependencies);

    // Automatic detection needs the online mode.
    bool supportsAutoDetection() const override;
    // The catalogue; only its offline languages while the application's
    // offline text translation setting is on.
    QList<LanguageItem> availableLanguages() const override;
    // Target: availableLanguages(). Source: only those of them that text
    // recognition reads, an identifier matching whole or by its first two
    // characters ("en-US" admits "en-US" and "en").
    QList<LanguageItem> availableLanguagesForRole(LanguageRole role) const override;
    // Does nothing while the source is automatic: the target cannot become
    // "auto".
    void swap() override;

    std::optional<ImageOCRResult> lastOCRResult() const override { return m_lastOCRResult; }
    void clearLastOCRResult() override { m_lastOCRResult.reset(); }
    void deliverOCRResult(const ImageOCRResult& result) override;
    void processImage(const QUrl& file) override;
    void syncLanguagesWithOfflineMode() override;
    void clearStoredLanguages() override { m_keeper.clearStored(); }

    SubscriptionToken subscribeEvents(EventHandler handler) override {
        return m_events.subscribe(std::move(handler));
    }
    void unsubscribeEvents(const SubscriptionToken& token) override {
        m_events.unsubscribe(token);
    }

private:
    ImageTextRecognizer& recognizer();
    void fail(const QString& message);
    bool offlineMode() const;

    ImageTranslatorFactory::Dependencies m_deps;
    std::optional<ImageOCRResult> m_lastOCRResult;
    SubscriberList<ImageTranslatorEvent> m_events;
};
