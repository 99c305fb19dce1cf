/*
 * Checks the analytics service through a recording client: init builds it from compiled deployment
 * defaults with a test project key and a loopback host, and each test reads back what the client
 * received. The tests cover client set-up, identity calls, the super properties merged into every
 * captured event, and the locale-dependent properties; cleanup restores the US English default
 * locale because two tests change it.
 */
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QTest>

class AnalyticsServiceTest : public QObject {
    Q_OBJECT
    std::shared_ptr<testsupport::RecordingAnalyticsClient> client;
    std::shared_ptr<AnalyticsService> service;

private Q_SLOTS:
    void init() {
        DeploymentSettings deployment = DeploymentSettings::compiledDefaults();
        deployment.analyticsKey = "phc_test";
        // Port 1 on loopback, so no real analytics host is contacted.
        deployment.analyticsHost = "http://127.0.0.1:1";
        client = std::make_shared<testsupport::RecordingAnalyticsClient>();
        service =
            ProductAnalyticsFactory::make(client, AppConfigFactory::make(deployment, "x", {}));
    }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void startSetsTheClientUpWithoutAutomaticCapture() {
        // start is what hands the configuration to the client; the checks read it back.
        service->start();
        const auto configuration = client->configuration();
        QVERIFY(configuration);
        QCOMPARE(configuration->projectKey, QString("phc_test"));
        QCOMPARE(configuration->host, QString("http://127.0.0.1:1"));
        QCOMPARE(configuration->captureScreenViews, false);
        QCOMPARE(configuration->captureApplicationLifecycleEvents, false);
    }

    void identityCalls() {
        service->identify("DEVICE");
        service->identifyAccount("42");
        service->reset();
        // Both identify calls reach the client as ids, in call order.
        QCOMPARE(client->identifiedIds(), (QStringList{"DEVICE", "42"}));
        QCOMPARE(client->resetCount(), 1);
    }

    void everyEventCarriesTheSuperProperties() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setApplicationVersion("1.2.3");
        service->capture("Text Translated", {{"Language Pair", "en-de"}, {"Platform", "Mine"}});
        service->capture("Opened");
        const auto captures = client->captures();
        QCOMPARE(captures.size(), 2);
        const QVariantMap first = captures[0].properties;
        QCOMPARE(first.value("Source").toString(), QString("MacOS Translator Site"));
        QCOMPARE(first.value("Product").toString(), QString("Desktop Translator"));
        QCOMPARE(first.value("Platform").toString(), QString("Mine")); // the event's own wins
        QCOMPARE(first.value("App Version").toString(), QString("1.2.3"));
        QCOMPARE(first.value("App Locale Code").toString(), QString("en"));
        QCOMPARE(first.value("App Locale Name").toString(), QString("English"));
        QCOMPARE(first.value("Language Pair").toString(), QString("en-de"));
        QCOMPARE(captures[1].properties.value("Platform").toString(), QString("MacOS"));
        // Six super properties and nothing else, since "Opened" has no properties of its own.
        QCOMPARE(captures[1].properties.size(), 6);
    }

    void localeProperties_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "de"
                                << "Deutsch";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::Canada) << "fr"
                                << "français";
        // The C locale reports as English.
        QTest::newRow("C") << QLocale::c() << "en"
                           << "English";
    }
    void localeProperties() {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        // Read directly, with no event captured.
        const QVariantMap properties = analyticsSuperProperties();
        QTEST(properties.value("App Locale Code").toString(), "code");
        QTEST(properties.value("App Locale Name").toString(), "name");
    }
};

QUORINDEL_TEST(AnalyticsServiceTest)
#include "tst_AnalyticsService.moc"
