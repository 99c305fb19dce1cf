#pragma once

#include "platform/HttpClient.h"
#include "services/languages/KeptPairService.h"
#include "services/site/SiteTranslatorService.h"

// The pair, and one backend request at a time. A page is translated from a
// named language: no automatic detection. Both roles offer the catalogue.
class SiteTranslatorServiceImpl final
    : public KeptPairService<SiteTranslatorService>,
      public std::enable_shared_from_this<SiteTranslatorServiceImpl> {
public:
    SiteTranslatorServiceImpl(const LanguageItem& source, const LanguageItem& target,
                              platform::UserDefaults* defaults,
                              SiteTranslatorFactory::Dependencies dependencies);
    ~SiteTranslatorServiceImpl() override;

    bool supportsAutoDetection() const override { return false; }
    void translate(const QString& address, Completion completion) override;
    void cancel() override;
    void clearStoredLanguages() override { m_keeper.clearStored(); }

    // The reply's meaning: the translated address, or the failure.
    static SiteTranslateResult parseReply(const std::optional<QByteArray>& data);

private:
    SiteTranslatorFactory::Dependencies m_deps;
    std::shared_ptr<platform::HttpTask> m_currentTask;
};
