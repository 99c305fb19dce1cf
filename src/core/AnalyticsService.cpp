/*
 * Reports usage events through an analytics client and stamps each event with a shared set of
 * properties. The factory wraps a client (by default a new HTTP one) and the configuration in a
 * private implementation. start must run first so the client is set up with the deployment's
 * project key and host. capture builds the super properties afresh for each event from the current
 * locale and the application version, then lays the caller's properties over them. identify,
 * identifyAccount and reset go straight to the client.
 */
#include "core/AnalyticsService.h"

#include "core/AppConfig.h"
#include "platform/HttpAnalyticsClient.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

class ProductAnalyticsImpl final : public AnalyticsService {
public:
    ProductAnalyticsImpl(std::shared_ptr<platform::AnalyticsClient> client,
                         std::shared_ptr<AppConfig> config)
        : m_client(std::move(client)), m_config(std::move(config)) {}

    // A compile-time switch: with it false, every method returns without touching the client, so
    // the client is never even set up.
    static constexpr bool isEnabled = true;

    void start() override {
        if (!isEnabled)
            return;
        // A Linux package carries no store receipt to tell a production
        // install from a test one: the deployment names the one project.
        platform::AnalyticsClient::Configuration configuration;
        configuration.projectKey = m_config->analyticsProjectKey();
        configuration.host = m_config->analyticsHost();
        // Screen views and lifecycle events are not collected automatically; only events passed to
        // capture reach the client.
        configuration.captureScreenViews = false;
        configuration.captureApplicationLifecycleEvents = false;
        m_client->setup(configuration);
        qCInfo(lcAnalytics).noquote().nospace()
            << "[Analytics] Initialised for " << AnalyticsConstants::source << " at "
            << configuration.host;
    }

    void identify(const QString& distinctId) override {
        if (isEnabled)
            m_client->identify(distinctId);
    }
    // An account is identified exactly like a device: both pass the id to the client's identify.
    void identifyAccount(const QString& distinctId) override { identify(distinctId); }
    void reset() override {
        if (isEnabled)
            m_client->reset();
    }

    void capture(const QString& event, const QVariantMap& properties) override {
        if (!isEnabled)
            return;
        // The super properties are built on every call, so a change of locale shows in the next
        // event. The loop then overwrites them, so an event's own "Source" replaces the built-in
        // one.
        QVariantMap merged = analyticsSuperProperties();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            merged.insert(it.key(), it.value());
        m_client->capture(event, merged);
    }

private:
    std::shared_ptr<platform::AnalyticsClient> m_client;
    std::shared_ptr<AppConfig> m_config;
};

} // namespace

QVariantMap analyticsSuperProperties() {
    const QLocale locale;
    QString code;
    QString name;
    // C and AnyLanguage name no real language, so they fall through to the "en" and "English"
    // defaults below.
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage) {
        // This gives the two-letter ISO 639-1 code where one exists. A language without one falls
        // back to the next line, which may give a longer code.
        code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
        if (code.isEmpty())
            code = QLocale::languageToCode(locale.language());
        // The language's own name, without a regional variant ("English",
        // not "American English").
        name = QLocale(locale.language()).nativeLanguageName();
        if (locale.language() == QLocale::English)
            name = QStringLiteral("English");
    }
    // These fallbacks also cover a language for which Qt gives no code or no native name.
    if (code.isEmpty())
        code = QStringLiteral("en");
    if (name.isEmpty())
        name = QStringLiteral("English");

    return {
        {QStringLiteral("Source"), AnalyticsConstants::source},
        {QStringLiteral("Product"), AnalyticsConstants::product},
        {QStringLiteral("Platform"), AnalyticsConstants::platform},
        {QStringLiteral("App Version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("App Locale Code"), code},
        {QStringLiteral("App Locale Name"), name},
    };
}

namespace ProductAnalyticsFactory {
std::shared_ptr<AnalyticsService> make(std::shared_ptr<platform::AnalyticsClient> client,
                                       std::shared_ptr<AppConfig> config) {
    return std::make_shared<ProductAnalyticsImpl>(std::move(client), std::move(config));
}

std::shared_ptr<AnalyticsService> make(std::shared_ptr<AppConfig> config) {
    // Each call makes its own HTTP client, so two services made this way share none.
    return make(std::make_shared<platform::HttpAnalyticsClient>(), std::move(config));
}
} // namespace ProductAnalyticsFactory
