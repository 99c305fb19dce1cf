/*
 * Tests the site translator service from SiteTranslatorFactory against a local FakeBackend. It
 * covers the request posted for a page address and language pair, and how the JSON reply becomes a
 * translated URL or an error. It also covers how a newer request or a cancel silences an older
 * callback, and when the language pair is written to user defaults. init gives each test a fresh
 * temporary home and backend, and cleanup clears the request-wrapper monitor and then tears both
 * down.
 */
#include "platform/UserDefaults.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/site/SiteTranslatorService.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QTest>

using testsupport::FakeBackend;

namespace {

// Code, name and full code; the request sends the full code when a language has one.
LanguageItem english() {
    return LanguageItem("en", "English", "en_US");
}
LanguageItem chinese() {
    return LanguageItem("zh-Hans", "Chinese (Simplified)", "zh-Hans_CN");
}

// Flattens a result into one string that can be compared: the URL text, or the error's
// description.
QString describe(const SiteTranslateResult& result) {
    if (const auto* url = std::get_if<QUrl>(&result))
        return QStringLiteral("url: ") + url->toString();
    return QStringLiteral("error: ") + std::get<SiteTranslateError>(result).description();
}

} // namespace

class SiteTranslatorServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;

    // A null endpoint means the fake backend's page-translate path. The endpoint callback returns
    // the same address and bearer token on every call, with English as source and Chinese as
    // target.
    std::shared_ptr<SiteTranslatorService> make(QString endpoint = {}) {
        if (endpoint.isNull())
            endpoint = backend->origin().toString() + FakeBackend::webPageTranslatePath;
        SiteTranslatorFactory::Dependencies deps;
        deps.endpoint = [endpoint] {
            return SiteTranslatorFactory::Endpoint{endpoint, QStringLiteral("Bearer token-1")};
        };
        return SiteTranslatorFactory::make(english(), chinese(), nullptr, deps);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        // Installs a monitor provider that returns null for every request; cleanup clears it again
        // with an empty function.
        setMonitorForRequestWrappers([] { return nullptr; });
    }
    void cleanup() {
        setMonitorForRequestWrappers({});
        // The backend goes before the temporary home, the reverse of init.
        backend.reset();
        home.reset();
    }

    void sendsTheAddressWithThePair() {
        backend->serveWebPages();
        const auto service = make();
        QStringList outcomes;
        service->translate("https://news.example.org/a?b=1",
                           [&](const SiteTranslateResult& r) { outcomes << describe(r); });
        // The reply arrives asynchronously, so QTRY keeps processing events until the callback has
        // run.
        QTRY_COMPARE(outcomes.size(), 1);
        QVERIFY(outcomes[0].startsWith("url: " + backend->origin().toString() + "/pages/translated"));
        const auto request = backend->requests(FakeBackend::webPageTranslatePath).first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
        QCOMPARE(request.json().object(),
                 (QJsonObject{{"url", "https://news.example.org/a?b=1"},
                              {"from", "en_US"},
                              {"to", "zh-Hans_CN"}}));
        // A language without a full code goes by its code.
        service->selectTarget(LanguageItem("de", "German"));
        service->translate("https://a.org", [&](const SiteTranslateResult& r) { outcomes << describe(r); });
        QTRY_COMPARE(outcomes.size(), 2);
        QCOMPARE(backend->requests(FakeBackend::webPageTranslatePath).last().json()["to"].toString(),
                 QStringLiteral("de"));
    }

    // Rows show the reading order. A text err wins, then a text error even when empty, then a
    // non-empty http or https result. The HTTP status does not matter once the body holds a good
    // result, and anything else gives the invalid-response error.
    void readsTheReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("result") << 200 << QByteArray("{\"result\":\"https://t.example.net/p\"}")
                                << "url: https://t.example.net/p";
        QTest::newRow("error status, good result")
            << 500 << QByteArray("{\"result\":\"http://t.example.net/p\"}")
            << "url: http://t.example.net/p";
        QTest::newRow("err wins over result")
            << 200 << QByteArray("{\"err\":\"Quota\",\"result\":\"https://t.example.net/\"}")
            << "error: Quota";
        QTest::newRow("error when err is no text")
            << 200 << QByteArray("{\"err\":5,\"error\":\"Blocked\"}") << "error: Blocked";
        QTest::newRow("empty error") << 200 << QByteArray("{\"error\":\"\"}") << "error: ";
        QTest::newRow("empty result") << 200 << QByteArray("{\"result\":\"\"}")
                                      << "error: Invalid server response";
        QTest::newRow("number result") << 200 << QByteArray("{\"result\":3}")
                                       << "error: Invalid server response";
        QTest::newRow("array") << 200 << QByteArray("[\"https://t.example.net/\"]")
                               << "error: Invalid server response";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "error: Invalid server response";
        QTest::newRow("empty body") << 200 << QByteArray() << "error: Invalid server response";
        // The address goes into a web view: web pages only.
        QTest::newRow("script address") << 200 << QByteArray("{\"result\":\"javascript:alert(1)\"}")
                                        << "error: Invalid server response";
        QTest::newRow("local file") << 200 << QByteArray("{\"result\":\"file:///etc/passwd\"}")
                                    << "error: Invalid server response";
        QTest::newRow("data address")
            << 200 << QByteArray("{\"result\":\"data:text/html,<b>x</b>\"}")
            << "error: Invalid server response";
    }
    void readsTheReply() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeBackend::Reply reply;
        reply.status = status;
        reply.body = body;
        // Every POST to the page-translate path gets this one reply.
        backend->setReply("POST", FakeBackend::webPageTranslatePath, reply);
        const auto service = make();
        QStringList outcomes;
        service->translate("https://a.org", [&](const SiteTranslateResult& r) { outcomes << describe(r); });
        QTRY_COMPARE(outcomes, QStringList{expected});
    }

    void aNewerRequestSilencesTheOlder() {
        // The first reply is held back 300 ms, so the second request's reply arrives first.
        FakeBackend::Reply slow = FakeBackend::Reply::json(
            QJsonDocument(QJsonObject{{"result", "https://t.example.net/first"}}));
        slow.delayMs = 300;
        backend->queueReplies("POST", FakeBackend::webPageTranslatePath,
                              {slow, FakeBackend::Reply::json(QJsonDocument(QJsonObject{
                                         {"result", "https://t.example.net/second"}}))});
        const auto service = make();
        QStringList outcomes;
        service->translate("https://a.org/1", [&](const SiteTranslateResult& r) { outcomes << "1 " + describe(r); });
        // Waiting until the first request reaches the backend makes the second one replace a
        // request already in flight.
        QVERIFY(backend->waitForRequests(1));
        service->translate("https://a.org/2", [&](const SiteTranslateResult& r) { outcomes << "2 " + describe(r); });
        QTRY_COMPARE(outcomes, QStringList{"2 url: https://t.example.net/second"});
        // A cancel leaves nothing to report either.
        service->translate("https://a.org/3", [&](const SiteTranslateResult& r) { outcomes << "3 " + describe(r); });
        // Request 3 is cancelled before any reply can arrive, so the only new outcome must come
        // from request 4.
        service->cancel();
        service->translate("https://a.org/4", [&](const SiteTranslateResult& r) { outcomes << "4 " + describe(r); });
        QTRY_COMPARE(outcomes.size(), 2);
        QVERIFY(outcomes[1].startsWith("4 "));
    }

    void failsAtOnceWithoutAnEndpoint() {
        // An endpoint that is not a valid address fails synchronously, inside translate, and no
        // request reaches the backend.
        const auto service = make(QStringLiteral("not an address"));
        QStringList outcomes;
        service->translate("https://a.org", [&](const SiteTranslateResult& r) { outcomes << describe(r); });
        QCOMPARE(outcomes, QStringList{"error: Invalid translation endpoint"});
        QVERIFY(backend->requests().isEmpty());
    }

    void aLostConnectionIsReported() {
        // Refused connections make the failure a transport error rather than a reply the service
        // has to read.
        backend->refuseConnections();
        const auto service = make();
        std::optional<SiteTranslateResult> outcome;
        service->translate("https://a.org", [&](const SiteTranslateResult& r) { outcome = r; });
        QTRY_VERIFY(outcome);
        const auto* error = std::get_if<SiteTranslateError>(&*outcome);
        QVERIFY(error);
        QVERIFY(std::holds_alternative<SiteTranslateError::transport>(error->value));
        QVERIFY(!error->description().isEmpty());
    }

    // Creating the service writes nothing; swap stores the pair, and a new service then starts
    // from the swapped source. clearStoredLanguages removes the stored keys but leaves this
    // service's current pair as it is.
    void thePairIsStoredOnChangeOnly() {
        auto& defaults = platform::UserDefaults::standard();
        auto service = make();
        QVERIFY(!defaults.contains("siteTranslator.sourceLanguage"));
        QCOMPARE(service->sourceLanguage().fullCode(), std::optional<QString>("en_US"));
        QVERIFY(!service->supportsAutoDetection());
        service->swap();
        QVERIFY(defaults.contains("siteTranslator.sourceLanguage"));
        QCOMPARE(make()->sourceLanguage().code(), QStringLiteral("zh-Hans"));
        service->clearStoredLanguages();
        QVERIFY(!defaults.contains("siteTranslator.targetLanguage"));
        QCOMPARE(service->sourceLanguage().code(), QStringLiteral("zh-Hans"));
    }
};

QUORINDEL_TEST(SiteTranslatorServiceTest)

#include "tst_SiteTranslatorService.moc"
