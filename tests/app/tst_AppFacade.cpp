/*
 * Tests how the service registry bootstraps and in what order it builds services. init swaps in
 * factories that point the configuration at a fake loopback backend serving the remote
 * configuration and the languages, record analytics through a test client, and use a fake login
 * item for settings. One test checks that bootstrapping builds everything, identifies the device
 * to analytics and fetches each piece of startup data once. The other wraps every factory to log
 * build order and checks that each service is made after what it is handed.
 */
#include "FakeLoginItem.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "services/gatewright/GatewrightService.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QTest>

class AppFacadeTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<testsupport::RecordingAnalyticsClient> client;
    FakeLoginItem loginItem;
    // Serves the two startup requests. Cleanup resets it after the registry, in the reverse order
    // of init.
    std::unique_ptr<testsupport::FakeBackend> backend;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        client = std::make_shared<testsupport::RecordingAnalyticsClient>();
        auto factories = quorl::registry::defaultFactories();
        backend = std::make_unique<testsupport::FakeBackend>();
        backend->serveRemoteConfig();
        backend->serveLanguages();
        factories.appConfig = [this] {
            return AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                          "com.harbevolde.quorindel", {});
        };
        // The analytics factory reads the configuration through the registry's own accessor
        // instead of making its own.
        factories.analytics = [this] {
            return ProductAnalyticsFactory::make(client, quorl::app::appConfig());
        };
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        quorl::registry::resetRegistry(factories);
    }
    void cleanup() {
        quorl::registry::resetRegistry();
        backend.reset();
        home.reset();
    }

    void bootstrapBuildsThenStartsAnalyticsWithTheDeviceIdentity() {
        QVERIFY(!quorl::registry::isBuilt());
        quorl::bootstrapServices();
        QVERIFY(quorl::registry::isBuilt());
        QVERIFY(client->configuration());
        // The device is identified exactly once, with the configuration's device UUID.
        QCOMPARE(client->identifiedIds(), QStringList{quorl::app::appConfig()->deviceUUID()});
        QCOMPARE(quorl::service::analyticsService(), quorl::service::analyticsService());
        QCOMPARE(quorl::app::appConfig(), quorl::app::appConfig());
        // The three settings accessors are one object.
        QCOMPARE(static_cast<AppStateValues*>(quorl::app::appStateReadable().get()),
                 static_cast<AppStateValues*>(quorl::app::appStateWritable().get()));
        // The language list and the remote configuration are asked for at
        // start, the language list once.
        QVERIFY(backend->waitForRequests(2));
        // waitForRequests(2) waits only for the two startup fetches. These counts then check that
        // neither fetch was repeated.
        QCOMPARE(backend->requests(testsupport::FakeBackend::languagesPath).size(), 1);
        QCOMPARE(backend->requests(testsupport::FakeBackend::remoteConfigPath).size(), 1);
        // The fetched data arrives asynchronously, so the test polls until the gatewright service
        // holds a configuration and the language store holds three languages.
        QVERIFY(QTest::qWaitFor(
            [] { return quorl::service::gatewrightService()->config().has_value(); }));
        QVERIFY(QTest::qWaitFor(
            [] { return quorl::service::languageStore()->languages().size() == 3; }));
    }

    // Each service is built after what it is handed, whatever order the
    // build step asks for them in, and is handed the registry's own.
    void servicesAreBuiltAfterWhatTheyAreHanded() {
        auto factories = testsupport::localOnlyFactories();
        auto analytics = std::make_shared<testsupport::RecordingAnalytics>();
        factories.analytics = [analytics] { return analytics; };
        // The cache factory returns no cache, yet its call is still recorded as a build.
        factories.apiCache = [] { return nullptr; };
        factories.textTranslator = quorl::registry::defaultFactories().textTranslator;
        QStringList made;
        // Wraps a factory so its name is added to made once its service exists. The old factory is
        // copied into the closure first, because assigning to factory would otherwise replace the
        // very function the wrapper calls. A service built inside another service's factory is
        // added before that service, and the order checks rely on this.
        const auto record = [&made](auto& factory, const QString& name) {
            factory = [inner = factory, name, &made] {
                auto service = inner();
                made << name;
                return service;
            };
        };
        record(factories.appConfig, "config");
        record(factories.appState, "settings");
        record(factories.languageStore, "languages");
        record(factories.analytics, "analytics");
        record(factories.apiCache, "cache");
        record(factories.offlineTextTranslator, "offline");
        record(factories.textTranslator, "text");
        record(factories.docTranslator, "doc");
        record(factories.siteTranslator, "site");
        record(factories.imageTranslator, "image");
        record(factories.transcribeAudio, "audio");
        record(factories.translationHistory, "history");
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();

        const QList<std::pair<QString, QStringList>> handed = {
            {"languages", {"config"}},
            {"text", {"languages", "config", "settings", "cache", "offline", "analytics"}},
            {"doc", {"languages", "settings", "cache", "offline", "config"}},
            {"site", {"languages", "config"}},
            {"image", {"languages", "settings", "offline", "analytics"}},
            {"audio", {"languages", "cache", "config"}},
            {"history", {"analytics"}},
        };
        // For example, 'history' must appear once in made, after 'analytics'.
        for (const auto& [service, needs] : handed) {
            QCOMPARE(made.count(service), 1);
            for (const QString& need : needs)
                QVERIFY2(made.indexOf(need) >= 0 && made.indexOf(need) < made.indexOf(service),
                         qPrintable(service + " was built before " + need));
        }

        // The history reports to the registry's analytics.
        quorl::service::translationHistoryService()->clearAll();
        // Clearing the history must reach the recording analytics set above, which shows the
        // history was handed the registry's instance and not another.
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events.first().first, QString("Delete All History"));
    }
};

QUORINDEL_TEST(AppFacadeTest)
#include "tst_AppFacade.moc"
