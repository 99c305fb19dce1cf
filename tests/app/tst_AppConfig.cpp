/*
 * Checks how deployment settings become the app configuration: URLs derived from the backend and
 * site origins, header forms, the edition picked from the identifier, the stored device UUID and
 * the hardware ID. DeploymentSettings::load layers the environment over an optional JSON file over
 * compiled defaults; a rejected value falls back one layer and is listed in problems without
 * repeating the rejected text. Each test runs in a new temporary home, so stored defaults start
 * empty.
 */
#include "core/AppConfig.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Loopback backend and a test site with a port, plus token, credential and key of the shapes the
// configuration accepts.
DeploymentSettings loopback() {
    DeploymentSettings s = DeploymentSettings::compiledDefaults();
    s.backendOrigin = QUrl("http://127.0.0.1:8080");
    s.siteOrigin = QUrl("https://site.example:8443");
    s.apiToken = "abcDEF123456789";
    s.basicCredential = "QmQttBFNncVwPN27tNSyIe3mAVBdoOLPxia4RHZqDFJ=";
    s.appKey = QString(40, 'a');
    return s;
}
} // namespace

class AppConfigTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { home.reset(); }

    void endpointsFollowTheOrigins() {
        const auto config = AppConfigFactory::make(loopback(), "x", {});
        QCOMPARE(config->apiBaseURL(), QString("http://127.0.0.1:8080/v2/api/v3/"));
        QCOMPARE(config->speechToTextURL(), config->apiBaseURL() + "speechToText");
        QCOMPARE(config->documentSocketURL(), QString("ws://127.0.0.1:8080/translateDocument"));
        QCOMPARE(config->documentStaticURL(),
                 QString("http://127.0.0.1:8080/quorindelParseDocumentStatic/"));
        QCOMPARE(config->staticFilesURL(), QString("http://127.0.0.1:8080/v2/static/"));
        QCOMPARE(config->siteTranslationURL(),
                 QString("http://127.0.0.1:8080/translateWebpageAPI/"));
        QCOMPARE(config->remoteConfigBaseURL(), QString("http://127.0.0.1:8080/api/"));
        QCOMPARE(config->siteURL(), QString("https://site.example:8443"));
        // The account API hangs off the site origin, not the backend.
        QCOMPARE(config->accountAPIBaseURL(), QString("https://site.example:8443/v2/api/"));
        QCOMPARE(config->authorizationHeader(), QString("Bearer abcDEF123456789"));
        QCOMPARE(config->basicAuthorizationHeader(),
                 QString("Basic QmQttBFNncVwPN27tNSyIe3mAVBdoOLPxia4RHZqDFJ="));
        QCOMPARE(config->platformName(), QString("opennmt-desktop"));
        QCOMPARE(config->offlineModelsVersion(), 3);
        QCOMPARE(config->reservedFlag(), false);
    }

    // Compiled defaults must use https and wss; bases end with '/' so paths can be appended, while
    // the socket, speech and site URLs do not.
    void compiledDefaultsHaveTheSecureForms() {
        const auto config = AppConfigFactory::make(DeploymentSettings::compiledDefaults(), "x", {});
        QVERIFY(config->apiBaseURL().startsWith("https://"));
        QVERIFY(config->documentSocketURL().startsWith("wss://"));
        for (const QString& base : {config->apiBaseURL(), config->documentStaticURL(),
                                    config->staticFilesURL(), config->siteTranslationURL(),
                                    config->remoteConfigBaseURL(), config->accountAPIBaseURL()})
            QVERIFY2(base.endsWith('/'), qPrintable(base));
        for (const QString& url :
             {config->documentSocketURL(), config->speechToTextURL(), config->siteURL()})
            QVERIFY2(!url.endsWith('/'), qPrintable(url));
        QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(config->appKey()).hasMatch());
        QVERIFY(QRegularExpression("^Bearer [A-Za-z0-9]{15}$")
                    .match(config->authorizationHeader())
                    .hasMatch());
        QVERIFY(QRegularExpression("^Basic [A-Za-z0-9+/=]{43}$")
                    .match(config->basicAuthorizationHeader())
                    .hasMatch());
    }

    // Only these exact-case identifiers pick free or offline; a different case or an empty
    // identifier gives the app store edition.
    void edition_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("target");
        QTest::newRow("free") << "com.harbevolde.translatormacfree" << int(AppTarget::free);
        QTest::newRow("offline") << "com.harbevolde.translator-offline" << int(AppTarget::offline);
        QTest::newRow("other case")
            << "com.harbevolde.TranslatorMacFree" << int(AppTarget::appStore);
        QTest::newRow("none") << "" << int(AppTarget::appStore);
    }
    void edition() {
        QFETCH(QString, identifier);
        QFETCH(int, target);
        QCOMPARE(int(AppConfigFactory::make(loopback(), identifier, {})->appTarget()), target);
    }

    void deviceUUIDIsMadeOnceAndKept() {
        const auto config = AppConfigFactory::make(loopback(), "x", {});
        const QString first = config->deviceUUID();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first)
                    .hasMatch());
        // The identifier is stored under "app.deviceUUID" in the standard defaults.
        QCOMPARE(platform::UserDefaults::standard().stringValue("app.deviceUUID"),
                 std::optional(first));
        QCOMPARE(config->deviceUUID(), first);
        // A later start (a new configuration over the same file) keeps it.
        platform::UserDefaults::resetStandard();
        QCOMPARE(AppConfigFactory::make(loopback(), "x", {})->deviceUUID(), first);
        // Resetting makes a new identifier.
        config->resetDeviceUUID();
        QVERIFY(config->deviceUUID() != first);
    }

    // A stored value that is not an upper-case UUID is never sent on: a new
    // identifier replaces it.
    void deviceUUIDOfAnotherFormIsReplaced_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << "";
        QTest::newRow("lower case") << "0f8fad5b-d9cb-469f-a165-70867728950e";
        QTest::newRow("braces") << "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
        QTest::newRow("no hyphens") << "0F8FAD5BD9CB469FA16570867728950E";
        QTest::newRow("trailing text") << "0F8FAD5B-D9CB-469F-A165-70867728950E\n";
        // Five million characters check that an oversized stored value is replaced too.
        QTest::newRow("huge") << QString(5'000'000, 'A');
    }
    void deviceUUIDOfAnotherFormIsReplaced() {
        QFETCH(QString, stored);
        // Stored before the configuration is made, so its first read sees this value.
        platform::UserDefaults::standard().setString("app.deviceUUID", stored);
        const auto config = AppConfigFactory::make(loopback(), "x", {});
        const QString made = config->deviceUUID();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(made)
                    .hasMatch());
        QCOMPARE(platform::UserDefaults::standard().stringValue("app.deviceUUID"),
                 std::optional(made));
        QCOMPARE(config->deviceUUID(), made);
        // A good one is kept as it is.
        platform::UserDefaults::standard().setString("app.deviceUUID",
                                                     "0F8FAD5B-D9CB-469F-A165-70867728950E");
        // Read again after the store changed, so the good value is not cached from the first call.
        QCOMPARE(config->deviceUUID(), QString("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    }

    void hardwareIDHashesTheMachineIdentity() {
        QTemporaryDir dir;
        const QString idFile = dir.filePath("machine-id");
        QFile file(idFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789abcdef0123456789abcdef\n");
        file.close();
        // Candidate identity files are tried in order; the first is missing, so the second is
        // read.
        const auto config =
            AppConfigFactory::make(loopback(), "x", {dir.filePath("missing"), idFile});
        // SHA-256 of the identifier without its line end, in lower-case hex.
        QCOMPARE(config->hardwareID(),
                 QString("3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9"));
        // With only a missing file, the ID is 64 zeros.
        const auto none = AppConfigFactory::make(loopback(), "x", {dir.filePath("missing")});
        QCOMPARE(none->hardwareID(), QString(64, '0'));
    }

    void deploymentLayers() {
        QTemporaryDir dir;
        const QString path = dir.filePath("deployment.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file sets five fields; its appKey is not hex and is rejected.
        file.write("{\"backendOrigin\": \"http://127.0.0.1:9000\", "
                   "\"siteOrigin\": \"http://127.0.0.1:9001\", \"apiToken\": \"FILEtoken123456\", "
                   "\"appKey\": \"not hex\", \"analyticsKey\": \"phc_file\"}");
        file.close();

        QProcessEnvironment env;
        env.insert("QUORINDEL_DEPLOYMENT_FILE", path);
        env.insert("QUORINDEL_BACKEND_ORIGIN", "http://127.0.0.1:8080");
        // Not an http origin, so rejected; the site origin falls back to the file's value.
        env.insert("QUORINDEL_SITE_ORIGIN", "ftp://nope");
        const DeploymentSettings s = DeploymentSettings::load(env);
        QCOMPARE(s.backendOrigin, QUrl("http://127.0.0.1:8080")); // environment wins
        QCOMPARE(s.siteOrigin, QUrl("http://127.0.0.1:9001"));    // bad env value: the file's
        QCOMPARE(s.apiToken, QString("FILEtoken123456"));         // file over default
        QCOMPARE(s.appKey, DeploymentSettings::compiledDefaults().appKey); // bad file value
        QCOMPARE(s.analyticsKey, QString("phc_file"));
        // Two problems, one for the site origin and one for the app key, and neither repeats the
        // rejected value.
        QCOMPARE(s.problems.size(), 2);
        for (const QString& problem : s.problems) {
            QVERIFY2(!problem.contains("nope") && !problem.contains("not hex"),
                     qPrintable(problem));
        }
    }

    void theFeedbackMailboxComesOnlyFromTheDeployment() {
        // With no environment, every mail setting is empty: none come from compiled defaults.
        const DeploymentSettings none = DeploymentSettings::load(QProcessEnvironment());
        QVERIFY(none.mailServer.isEmpty());
        QVERIFY(none.mailSender.isEmpty());
        QVERIFY(none.mailPassword.isEmpty());

        QProcessEnvironment env;
        env.insert("QUORINDEL_MAIL_SERVER", "mail.example.com:465");
        env.insert("QUORINDEL_MAIL_SENDER", "feedback@example.com");
        env.insert("QUORINDEL_MAIL_PASSWORD", "Secret16Secret16");
        const DeploymentSettings s = DeploymentSettings::load(env);
        QCOMPARE(s.mailServer, QStringLiteral("mail.example.com:465"));
        // With no recipient set, feedback goes to the sender.
        QCOMPARE(s.feedbackRecipient(), QStringLiteral("feedback@example.com"));
        QVERIFY(s.problems.isEmpty());

        // Second round: a server with a scheme and path, a list of recipients and a two-line
        // password are each rejected, giving three problems, and the recipient falls back to the
        // sender again.
        env.insert("QUORINDEL_MAIL_SERVER", "smtps://host/path");
        env.insert("QUORINDEL_MAIL_RECIPIENT", "a@b.c, d@e.f");
        env.insert("QUORINDEL_MAIL_PASSWORD", "two\nlines");
        const DeploymentSettings bad = DeploymentSettings::load(env);
        QVERIFY(bad.mailServer.isEmpty());
        QCOMPARE(bad.feedbackRecipient(), QStringLiteral("feedback@example.com"));
        QVERIFY(bad.mailPassword.isEmpty());
        QCOMPARE(bad.problems.size(), 3);
        // The password text never appears in a problem.
        for (const QString& problem : bad.problems)
            QVERIFY2(!problem.contains("lines"), qPrintable(problem));
    }

    // Only http or https origins without a path pass; a trailing slash is accepted.
    void originsRejectPathsAndOtherSchemes_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://api.example.com" << true;
        QTest::newRow("port") << "http://127.0.0.1:8080" << true;
        QTest::newRow("trailing slash") << "http://127.0.0.1:8080/" << true;
        QTest::newRow("path") << "https://api.example.com/v2" << false;
        QTest::newRow("scheme") << "file:///etc" << false;
        QTest::newRow("relative") << "api.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void originsRejectPathsAndOtherSchemes() {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        QProcessEnvironment env;
        env.insert("QUORINDEL_BACKEND_ORIGIN", origin);
        const DeploymentSettings s = DeploymentSettings::load(env);
        QCOMPARE(s.problems.isEmpty(), accepted);
        // Strips trailing slashes, as the expected API base has no doubled slash.
        QString base = origin;
        while (base.endsWith('/'))
            base.chop(1);
        if (accepted)
            QCOMPARE(AppConfigFactory::make(s, "x", {})->apiBaseURL(), base + "/v2/api/v3/");
    }
};

QUORINDEL_TEST(AppConfigTest)
#include "tst_AppConfig.moc"
