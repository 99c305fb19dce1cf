#include "FakeLoginItem.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/FakeAccountTokenStorage.h"
#include "services/account/UserAccountService.h"
#include "services/gatewright/GatewrightService.h"
#include "services/languages/LanguageStore.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTest>

class AppFacadeTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<testsupport::RecordingAnalyticsClient> client;
    FakeLoginItem loginItem;
    std::unique_ptr<testsupport::FakeBackend> backend;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        client = std::make_shared<testsupport::RecordingAnalyticsClient>();
        auto factories = quorl::botstrap::defaultFactories();
        backend = std::make_unique<testsupport::FakeBackend>();
        backend->serveRemoteConfig();
        backend->serveLanguages();
        factories.appConfig = [this] {
            return AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                          "com.harbevolde.quorindel", {});
        };
        factories.analytics = [this] {
            return ProductAnalyticsFactory::make(client, quorl::app::appConfig());
        };
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        quorl::botstrap::resetRegistry(factories);
    }
    void cleanup() {
        quorl::botstrap::resetRegistry();
        backend.reset();
        home.reset();
    }

    void bootstrapBuildsThenStartsAnalyticsWithTheDeviceIdentity() {
        QVERIFY(!quorl::botstrap::isBuilt());
        quorl::bootstrapServices();
        QVERIFY(quorl::botstrap::isBuilt());
        QVERIFY(client->configuration());
        QCOMPARE(client->identifiedIds(), QStringList{quorl::app::appConfig()->deviceUUID()});
        QCOMPARE(quorl::service::analyticsService(), quorl::service::analyticsService());
        QCOMPARE(quorl::app::appConfig(), quorl::app::appConfig());
        // The three settings accessors are one object.
        QCOMPARE(static_cast<AppStateValues*>(quorl::app::appStateReadable().get()),
                 static_cast<AppStateValues*>(quorl::app::appStateWritable().get()));
        QCOMPARE(quorl::resetOnQuit(), false);
        // The language list and the remote configuration are asked for at
        // start, the language list once.
        QVERIFY(backend->waitForRequests(2));
        QCOMPARE(backend->requests(testsupport::FakeBackend::languagesPath).size(), 1);
        QCOMPARE(backend->requests(testsupport::FakeBackend::remoteConfigPath).size(), 1);
        QVERIFY(QTest::qWaitFor(
            [] { return quorl::service::gatewrightService()->config().has_value(); }));
        QVERIFY(QTest::qWaitFor(
            [] { return quorl::service::languageStore()->languages().size() == 3; }));
    }

    void wipeRemovesDataAndKeepsOnboarding_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("foldersExist");
        QTest::newRow("onboarded, folders") << true << true;
        QTest::newRow("not onboarded, no folders") << false << false;
    }
    void wipeRemovesDataAndKeepsOnboarding() {
        QFETCH(bool, onboarded);
        QFETCH(bool, foldersExist);
        auto state = quorl::app::appState();
        state->setOnboardingCompleted(onboarded);
        state->setTranslationEventCount(12);
        state->setLaunchAtLogin(true);
        auto& defaults = platform::UserDefaults::standard();
        defaults.setString("app.deviceUUID", "OLD");
        defaults.setString("imageTranslator.sourceLanguage", "x");
        const QString support = *platform::AppPaths::appSupportFolder();
        const QString caches = *platform::AppPaths::appCachesFolder();
        // A neighbour that shares the parent folder stays untouched.
        const QString neighbour = QFileInfo(support).dir().filePath("Other App");
        QDir().mkpath(neighbour);
        if (foldersExist) {
            QDir().mkpath(support + "/DocCache");
            QDir().mkpath(caches + "/Packages");
            QFile f(support + "/translationHistory.json");
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        quorl::wipeAllData();

        QVERIFY(!QFileInfo::exists(support));
        QVERIFY(!QFileInfo::exists(caches));
        QVERIFY(QFileInfo::exists(neighbour));
        QVERIFY(!defaults.contains("app.deviceUUID"));
        QVERIFY(!defaults.contains("imageTranslator.sourceLanguage"));
        QCOMPARE(state->translationEventCount(), qint64(0));
        QCOMPARE(defaults.contains("appState.translationTextSize"), true);
        QCOMPARE(state->onboardingCompleted(), onboarded);
        QVERIFY(!loginItem.registered);
    }

    // The wipe leaves no token behind in the token storage (the keyring),
    // not only none in the file: a later start is signed out for good.
    void wipeClearsTheStoredToken() {
        auto storage = std::make_shared<testsupport::FakeAccountTokenStorage>();
        storage->token = QStringLiteral("secret");
        auto factories = quorl::botstrap::defaultFactories();
        factories.appConfig = [this] {
            return AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                          "com.harbevolde.quorindel", {});
        };
        factories.analytics = [] { return nullptr; };
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        factories.userAccount = [storage] {
            UserAccountFactory::Options options;
            options.tokenStorage = storage;
            return UserAccountFactory::make(options);
        };
        quorl::botstrap::resetRegistry(factories);
        quorl::buildServices();
        QCOMPARE(quorl::service::userAccountService()->bearerToken(),
                 std::optional<QString>("secret"));

        quorl::wipeAllData();
        QCOMPARE(storage->token, std::nullopt);
        QCOMPARE(storage->removes, 1);
    }
};

QUORINDEL_TEST(AppFacadeTest)
#include "tst_AppFacade.moc"
