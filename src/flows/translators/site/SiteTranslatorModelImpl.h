/*
 * Declares the concrete model that the factory hands out. It combines the flow-model lifecycle
 * (activate and deactivate), the model interface and enable_shared_from_this, which translate
 * needs to give the service callback a weak handle. The storage keys and the default page are
 * public constants. The state is the dependencies, the current address, the scroll flag and the
 * pair subscription.
 */
#pragma once

#include "flows/translators/site/SiteTranslatorModel.h"
#include "core/events/Subscription.h"

#include <optional>

class SiteTranslatorModelImpl final : public FlowModelBase<SiteTranslatorEvent>,
                                      public SiteTranslatorModel,
                                      public std::enable_shared_from_this<SiteTranslatorModelImpl> {
public:
    using Dependencies = SiteTranslatorModelFactory::Dependencies;

    static inline const QString kCurrentURLKey = QStringLiteral("siteTranslator.currentURL");
    static inline const QString kSyncScrollKey = QStringLiteral("siteTranslator.syncScroll");
    static inline const QString kDefaultURL = QStringLiteral("https://example.com");

    explicit SiteTranslatorModelImpl(Dependencies dependencies);
    // Drops the subscription so its handler, which captures this, cannot run on a destroyed model.
    ~SiteTranslatorModelImpl() override { deactivate(); }

    std::optional<QString> currentURL() const override { return m_currentURL; }
    bool syncScroll() const override { return m_syncScroll; }
    void setSyncScroll(bool value) override;
    void translate(const QString& address) override;
    void wipeStorage() override;

    // Reactivating subscribes again, replacing any earlier subscription.
    void activate() override { subscribe(); }
    void deactivate() override;
    // Takes the pair's subscription; an earlier one is given back first.
    void subscribe();

private:
    platform::UserDefaults& defaults() const;

    Dependencies m_deps;
    std::optional<QString> m_currentURL;
    bool m_syncScroll = true;
    Subscription m_languageSubscription;
};
