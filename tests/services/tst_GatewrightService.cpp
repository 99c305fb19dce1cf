/*
 * Checks the remote-config fetcher that GatewrightFactory builds, running it against an in-process
 * FakeBackend. Each slot sets the fake's reply for the remote-config path, builds a service
 * through make(), and drives fetch() or start(). It then checks the recorded requests, the
 * completion flag and the decoded RemoteConfig record. init() gives every slot a fresh temporary
 * home, a fresh backend and an AppConfig that points at that backend. The decoding rules are also
 * exercised directly through RemoteConfig::decode, with no request involved.
 */
#include "core/AppConfig.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/gatewright/GatewrightService.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using testsupport::FakeBackend;

class GatewrightServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<AppConfig> config;

    // Builds over whatever config currently holds, so a slot that rebuilds config must do it
    // before calling make; refreshMs only matters once start() runs.
    std::shared_ptr<GatewrightService> make(int refreshMs = 30000) {
        return GatewrightFactory::make(config, platform::HttpClient::shared(), refreshMs);
    }

    // Runs one fetch and waits for its completion.
    static bool fetchOnce(GatewrightService& service) {
        // Stays empty until the completion runs; qWaitFor spins the event loop so the reply can be
        // delivered, and a 10 s timeout counts as a failed fetch.
        std::optional<bool> stored;
        service.fetch([&](bool ok) { stored = ok; });
        if (!QTest::qWaitFor([&] { return stored.has_value(); }, 10000))
            return false;
        return *stored;
    }

    // Installs a JSON body with the given HTTP status as the standing answer to every POST on the
    // remote-config path.
    void replyWith(const QJsonObject& reply, int httpStatus = 200) {
        backend->setReply("POST", FakeBackend::remoteConfigPath,
                          FakeBackend::Reply::json(QJsonDocument(reply), httpStatus));
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
    }
    void cleanup() {
        backend.reset();
        home.reset();
    }

    void requestCarriesExactlyTheKeyAndDevice() {
        backend->serveRemoteConfig();
        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        deployment.appKey = "app-key-1";
        // Stored before the config and the service exist; the body checked below must carry this
        // exact value as uuid.
        platform::UserDefaults::standard().setString("app.deviceUUID",
                                                     "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
        config = AppConfigFactory::make(deployment, "x", {});
        auto service = make();
        // There is no record until a fetch has succeeded.
        QVERIFY(!service->config());
        QVERIFY(fetchOnce(*service));
        const auto requests = backend->requests(FakeBackend::remoteConfigPath);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QString("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // The request goes out with no Authorization header at all.
        QVERIFY(request.header("Authorization").isEmpty());
        // The body is compact JSON holding exactly appKey and uuid, in that order, with nothing
        // else.
        QCOMPARE(request.body, QByteArray("{\"appKey\":\"app-key-1\","
                                          "\"uuid\":\"3F2504E0-4F89-41D3-9A0C-0305E82C3301\"}"));

        const auto record = service->config();
        QVERIFY(record);
        // These values come from the sample config the fake serves, decoded into typed fields.
        QCOMPARE(record->supportEmail, QString("support@quorindel.test"));
        QCOMPARE(record->ratingTranslationEventCount, qint64(5));
        QCOMPARE(record->enableIntroScreen, true);
        QCOMPARE(record->showNews, false);
    }

    void startFetchesNowAndThenRepeatedly() {
        backend->serveRemoteConfig();
        // A 150 ms refresh means that three requests within 5 s can only happen if start() fetches
        // at once and then again on the timer.
        auto service = make(150);
        service->start();
        QVERIFY(backend->waitForRequests(1, 5000));
        QVERIFY(backend->waitForRequests(3, 5000));
        QVERIFY(service->config());
    }

    // Each row replaces one member of the sample config, or removes it when the value is
    // Undefined. Integer members take booleans as 1 or 0 but reject strings and fractions. String
    // members must be present and be strings, though an empty string is accepted. UpdateFeedURL
    // may be missing or null. Flags take any type, and negative integers pass.
    void decodeRules_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("integer from true")
            << "RatingTranslationEventCount" << QJsonValue(true) << true;
        QTest::newRow("integer from false") << "CrossPromoRepeat" << QJsonValue(false) << true;
        QTest::newRow("integer as string") << "UpdateVersion" << QJsonValue("3") << false;
        QTest::newRow("integer with fraction") << "UpdateVersion" << QJsonValue(2.5) << false;
        QTest::newRow("integer missing")
            << "UpdateVersion" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("string missing")
            << "SupportEmail" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("string null") << "PiwikAnalyticsId" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("string number") << "SiteURL" << QJsonValue(1) << false;
        QTest::newRow("empty string") << "SiteURL" << QJsonValue("") << true;
        QTest::newRow("update feed missing")
            << "UpdateFeedURL" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("update feed null") << "UpdateFeedURL" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("update feed number") << "UpdateFeedURL" << QJsonValue(1) << false;
        QTest::newRow("flag from 2") << "ShowNews" << QJsonValue(2) << true;
        QTest::newRow("flag from string") << "ShowNews" << QJsonValue("yes") << true;
        QTest::newRow("flag missing")
            << "UseRatingMessage" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("negative integer") << "ShowRegisterOfferInterval" << QJsonValue(-4) << true;
    }
    void decodeRules() {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        QJsonObject object = FakeBackend::sampleRemoteConfig();
        // An unknown member holding an array must not make the record fail.
        object.insert("Unrelated", QJsonArray{1, 2});
        if (value.isUndefined())
            object.remove(member);
        else
            object.insert(member, value);
        QString error;
        const auto record = RemoteConfig::decode(object, &error);
        QCOMPARE(record.has_value(), accepted);
        if (!accepted) {
            // On rejection the error text names the member that failed.
            QVERIFY2(error.contains(member), qPrintable(error));
            return;
        }
        if (member == "RatingTranslationEventCount")
            QCOMPARE(record->ratingTranslationEventCount, qint64(1));
        if (member == "CrossPromoRepeat")
            QCOMPARE(record->crossPromoRepeat, qint64(0));
        if (member == "ShowNews")
            QCOMPARE(record->showNews, value.isDouble());
        if (member == "UseRatingMessage")
            QCOMPARE(record->useRatingMessage, false);
        if (member == "UpdateFeedURL")
            QCOMPARE(record->updateFeedURL, QString());
    }

    void flagsDefaultToFalse() {
        QJsonObject object = FakeBackend::sampleRemoteConfig();
        // EnableIntroScreen is true in the sample, so removing it shows that absence maps to false
        // rather than to the sample's value.
        object.remove("EnableIntroScreen");
        object.remove("UseRatingMessage");
        const auto record = RemoteConfig::decode(object);
        QVERIFY(record);
        QVERIFY(!record->enableIntroScreen && !record->enableSuccessNetworkLogs &&
                !record->redirectToWebsiteAtStart && !record->showLocalNotification &&
                !record->showNews && !record->showPushNotification && !record->useCrossPromoPopup &&
                !record->useRatingMessage);
    }

    // The bad bodies cover these cases: a status that is not the number 200, a config that is not
    // an object, a body that is not JSON or is empty, and a config missing required strings.
    void badRepliesKeepThePreviousRecord_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("httpStatus");
        const QByteArray config =
            QJsonDocument(FakeBackend::sampleRemoteConfig()).toJson(QJsonDocument::Compact);
        QTest::newRow("status as text")
            << QByteArray("{\"status\":\"200\",\"config\":" + config + "}") << 200;
        QTest::newRow("no status") << QByteArray("{\"config\":" + config + "}") << 200;
        QTest::newRow("status 500")
            << QByteArray("{\"status\":500,\"config\":" + config + "}") << 200;
        QTest::newRow("config not object") << QByteArray("{\"status\":200,\"config\":[]}") << 200;
        QTest::newRow("not json") << QByteArray("<html>") << 200;
        QTest::newRow("empty") << QByteArray() << 200;
        QTest::newRow("missing string") << QByteArray("{\"status\":200,\"config\":{}}") << 200;
    }
    void badRepliesKeepThePreviousRecord() {
        QFETCH(QByteArray, body);
        QFETCH(int, httpStatus);
        QJsonObject first = FakeBackend::sampleRemoteConfig();
        // A distinct support address lets the final check tell the first record apart from
        // anything a later reply could produce.
        first.insert("SupportEmail", "first@quorindel.test");
        backend->serveRemoteConfig(first);
        auto service = make();
        QVERIFY(fetchOnce(*service));
        backend->setReply("POST", FakeBackend::remoteConfigPath,
                          FakeBackend::Reply{.status = httpStatus, .body = body});
        // The failed fetch reports false and leaves the earlier record in place, not cleared.
        QVERIFY(!fetchOnce(*service));
        QCOMPARE(service->config()->supportEmail, QString("first@quorindel.test"));
    }

    void httpErrorWithGoodBodyIsAccepted() {
        // The HTTP status is 503 but the body's own status is 200, and the fetch still succeeds:
        // acceptance rests on the body, not on the transport status.
        replyWith(QJsonObject{{"status", 200}, {"config", FakeBackend::sampleRemoteConfig()}}, 503);
        auto service = make();
        QVERIFY(fetchOnce(*service));
    }

    void transportFailureReportsFalse() {
        // With connections refused, the completion reports false and no record appears.
        backend->refuseConnections();
        auto service = make();
        QVERIFY(!fetchOnce(*service));
        QVERIFY(!service->config());
    }

    void aNewerFetchCancelsTheOlder() {
        backend->setReply("POST", FakeBackend::remoteConfigPath,
                          FakeBackend::Reply::json(QJsonDocument(QJsonObject{
                              {"status", 200}, {"config", FakeBackend::sampleRemoteConfig()}})));
        // The queued reply, delayed 3 s, answers the first request; the standing reply set above
        // answers the second.
        backend->queueReplies("POST", FakeBackend::remoteConfigPath,
                              {FakeBackend::Reply{.status = 200, .body = "{}", .delayMs = 3000}});
        auto service = make();
        QList<bool> results;
        service->fetch([&](bool ok) { results << ok; });
        QVERIFY(backend->waitForRequests(1));
        // Starting a second fetch while the first is in flight makes the first complete with false
        // before the second succeeds, which gives the order {false, true}.
        service->fetch([&](bool ok) { results << ok; });
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
        QCOMPARE(results, (QList<bool>{false, true}));
    }

    void invalidAddressFailsAtOnce() {
        DeploymentSettings broken = testsupport::loopbackDeployment(*backend);
        // An empty origin leaves no URL to post to.
        broken.backendOrigin = QUrl();
        config = AppConfigFactory::make(broken, "x", {});
        auto service = make();
        std::optional<bool> stored;
        service->fetch([&](bool ok) { stored = ok; });
        // Checked right after fetch() with no waiting, so the failure has to be reported
        // synchronously.
        QCOMPARE(stored, std::optional<bool>(false));
        QTest::qWait(50);
        // The short wait gives a stray request time to arrive; none may.
        QVERIFY(backend->requests().isEmpty());
    }

    void aReleasedServiceIgnoresLateReplies() {
        // The 200 ms delay keeps the reply pending until after the service below has been
        // destroyed.
        backend->setReply("POST", FakeBackend::remoteConfigPath,
                          FakeBackend::Reply{.status = 200, .body = "{}", .delayMs = 200});
        bool called = false;
        {
            auto service = make();
            service->fetch([&](bool) { called = true; });
            QVERIFY(backend->waitForRequests(1));
        }
        // Waits twice the reply delay, and the completion of a destroyed service must never run.
        QTest::qWait(400);
        QVERIFY(!called);
    }
};

QUORINDEL_TEST(GatewrightServiceTest)
#include "tst_GatewrightService.moc"
