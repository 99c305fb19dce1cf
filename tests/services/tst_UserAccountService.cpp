/*
 * Drives the user account service end to end against a fake HTTP backend on loopback, a fake token
 * storage and a recording analytics client. The tests check the requests sent, the values stored,
 * the events emitted and the analytics captured. Each test gets a fresh temporary home, backend,
 * config, analytics and storage from init. cleanup tears down the registry, the backend and the
 * home, so every test starts without a stored account. Asynchronous completions are awaited
 * through await, which also counts how often a completion ran, and each data-driven test pairs a
 * _data method's rows with a body that QFETCHes them. A few tests call the implementation's static
 * reply handlers and message builder directly, with no network at all.
 */
#include "FakeAccountTokenStorage.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/account/UserAccountServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <algorithm>

using testsupport::FakeBackend;

namespace {

// Address used by every sign-in and registration here; the analytics, deletion and capture checks
// compare against it.
const QString kEmail = QStringLiteral("ann@quorindel.test");
// Key under which the service keeps the encoded account record in the user defaults; tests seed
// it, decode it and check its absence directly.
const QString kInfoKey = QStringLiteral("userAccount.info");

// Flattens an error into "domain/code/message" so that one string comparison checks all three:
// domain UserAccount, code 401 and message "Wrong email or password" become "UserAccount/401/Wrong
// email or password", and no error becomes "success".
QString describe(const std::optional<UserAccountError>& error) {
    if (!error)
        return QStringLiteral("success");
    return QStringLiteral("%1/%2/%3").arg(error->domain).arg(error->code).arg(error->message);
}

// A profile result becomes either the error description above or "record " plus the display name,
// so the sample user reads "record Ann Lee".
QString describe(const UserAccountProfileResult& result) {
    if (const auto* error = std::get_if<UserAccountError>(&result))
        return describe(std::optional<UserAccountError>(*error));
    return QStringLiteral("record ") + std::get<UserAccountInfo>(result).displayName();
}

// An expected description that ends in "/" names only domain and code.
bool matches(const QString& actual, const QString& expected) {
    // With "NSURLErrorDomain/-1004/" only the prefix must match, leaving the platform's message
    // text free; any expected string not ending in "/" must be equal.
    return expected.endsWith(QLatin1Char('/')) ? actual.startsWith(expected) : actual == expected;
}

// What one completion reported, and how often it ran.
struct AccountOutcome {
    // Counting the invocations lets a test tell a missing or repeated callback from a single one.
    int calls = 0;
    std::optional<UserAccountError> error;
    QString text() const {
        // Anything but exactly one call shows "calls: N" instead of the result, so a double or
        // absent completion fails the comparison visibly.
        return calls == 1 ? describe(error) : QStringLiteral("calls: %1").arg(calls);
    }
};

// Starts an operation with a completion that records into a shared outcome, then spins the event
// loop for up to 10 s until it has run. The shared_ptr keeps the outcome alive should the
// completion fire after the wait has returned.
std::shared_ptr<AccountOutcome> await(const std::function<void(UserAccountCompletion)>& start) {
    auto outcome = std::make_shared<AccountOutcome>();
    start([outcome](std::optional<UserAccountError> error) {
        ++outcome->calls;
        outcome->error = std::move(error);
    });
    (void)QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000);
    return outcome;
}

// Every test works on the standard store. The failure tests expect kInfoKey to be absent, so the
// store must start without a record in each test.
platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// Copies the backend's sample user with one member added or replaced, since insert overwrites an
// existing key: "firstName" set to "Eve" gives the display name "Eve Lee".
QJsonObject sampleUserWith(const QString& key, const QJsonValue& value) {
    QJsonObject user = FakeBackend::sampleUser();
    user.insert(key, value);
    return user;
}

} // namespace

// Test fixture whose members are rebuilt in init for every test function and every data row.
class UserAccountServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Loopback HTTP server the deployment points at; it records each request and serves configured
    // or queued replies.
    std::unique_ptr<FakeBackend> backend;
    // Built per test from the loopback deployment; invalidBaseAddressFailsAtOnce replaces it with
    // a broken one before calling make.
    std::shared_ptr<AppConfig> config;
    // Collects analytics captures, identified ids and reset counts for assertions.
    std::shared_ptr<testsupport::RecordingAnalyticsClient> client;
    std::shared_ptr<AnalyticsService> analytics;
    // Fake token storage: tests seed and read token, count writes, and use holdReads with
    // releaseReads to delay token reads.
    std::shared_ptr<testsupport::FakeAccountTokenStorage> storage;

    // Wires the service to this fixture's config, analytics and token storage and to the shared
    // HTTP client. The default interval of 60 s is far longer than any wait here, so polling only
    // shows up when a test passes a short interval.
    UserAccountFactory::Options options(int intervalMs = 60000) const {
        return {.config = config,
                .client = &platform::HttpClient::shared(),
                .analytics = analytics,
                .tokenStorage = storage,
                .profileRefreshIntervalMs = intervalMs};
    }
    // Each call builds a new service over the same defaults and storage, which is how the tests
    // simulate a restart.
    std::shared_ptr<UserAccountService> make(int intervalMs = 60000) const {
        return UserAccountFactory::make(options(intervalMs));
    }

    // Logs in with kEmail and waits; true only if the completion ran exactly once without an
    // error.
    bool signIn(UserAccountService& service) {
        const auto outcome = await([&](auto done) { service.login(kEmail, "secret", done); });
        return outcome->calls == 1 && !outcome->error;
    }

    // Recorded requests for one account endpoint such as "user" or "auth/login", which the backend
    // maps to its full path.
    QList<FakeBackend::RecordedRequest> requests(const QString& endpoint) const {
        return backend->requests(FakeBackend::accountPath(endpoint));
    }

    // Requests the shared client has sent that have not been answered.
    static int requestsInFlight() {
        // Replies are children of the shared network manager, so counting the unfinished ones
        // tells whether any request is still on the wire.
        const auto replies =
            platform::HttpClient::shared().manager()->findChildren<QNetworkReply*>();
        return int(std::count_if(replies.begin(), replies.end(),
                                 [](const QNetworkReply* reply) { return !reply->isFinished(); }));
    }

    // A record and a token as a previous run left them.
    void storeAccount(bool withToken = true) {
        // Both optionals are dereferenced without a check, so the backend's sample user must parse
        // and encode.
        defaults().setData(
            kInfoKey,
            *UserAccountServiceImpl::parseUserInfo(FakeBackend::sampleUser())->encodeJson());
        if (withToken)
            storage->token = FakeBackend::sampleBearerToken;
    }

    // Every account request body carries the device uuid from config, so the expected bodies are
    // built by adding it.
    QJsonObject withDevice(QJsonObject body) const {
        body.insert("uuid", config->deviceUUID());
        return body;
    }

private Q_SLOTS:
    // The temporary home is created first and removed last. The config points at the backend's
    // loopback address, and analytics records into client.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
        client = std::make_shared<testsupport::RecordingAnalyticsClient>();
        analytics = ProductAnalyticsFactory::make(client, config);
        storage = std::make_shared<testsupport::FakeAccountTokenStorage>();
    }
    // Tears down in reverse order of init: the registry first, then the backend, then the
    // temporary home.
    void cleanup() {
        quorl::registry::resetRegistry();
        backend.reset();
        home.reset();
    }

    // Each row names the call, the endpoint it posts to, the exact JSON body expected before the
    // uuid is added, and the analytics event it must capture.
    void signInStoresTheAccountThenPollsTheProfile_data() {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("event");
        QTest::newRow("login") << false << "auth/login"
                               << QJsonObject{{"email", kEmail},
                                              {"password", "pa/ss"},
                                              {"locale", "en_US"},
                                              {"platform", "macOS"}}
                               << "Login";
        QTest::newRow("registration")
            << true << "auth/registration"
            << QJsonObject{{"username", "ann.lee"}, {"password", "pa/ss"}, {"email", kEmail},
                           {"role", "preCustomer"}, {"locale", "en_US"},   {"platform", "macOS"}}
            << "Sign Up";
    }
    // The changed event must already see the signed-in state, the record and the token, and it
    // must arrive before the completion. Exactly one immediate profile fetch follows.
    void signInStoresTheAccountThenPollsTheProfile() {
        QFETCH(bool, registration);
        QFETCH(QString, endpoint);
        QFETCH(QJsonObject, body);
        QFETCH(QString, event);
        backend->serveAccount();
        // A polling interval far beyond the wait below: the profile fetch
        // that comes is the one made at once.
        auto service = make(60000);

        // Changed events, profile updates and the completion append here in arrival order, so one
        // comparison checks their order.
        QStringList sequence;
        std::optional<QString> tokenWhenChanged;
        service->subscribe([&](UserAccountEvent e) {
            if (e == UserAccountEvent::changed) {
                sequence << (service->state() == UserAccountState::loggedIn &&
                                     service->accountInfo()
                                 ? "changed, signed in"
                                 : "changed");
                // Captured at change time, to prove the token is already in memory when
                // subscribers are told.
                tokenWhenChanged = service->bearerToken();
            } else {
                sequence << "profileUpdated";
            }
        });
        int calls = 0;
        auto done = [&](std::optional<UserAccountError> error) {
            ++calls;
            sequence << describe(error);
        };
        if (registration)
            service->registerAccount(kEmail, "ann.lee", "pa/ss", done);
        else
            service->login(kEmail, "pa/ss", done);
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        // The profile update must not come before the completion; it is waited for further down.
        QCOMPARE(sequence, (QStringList{"changed, signed in", "success"}));
        QCOMPARE(tokenWhenChanged, std::optional<QString>(FakeBackend::sampleBearerToken));

        // The request, exactly as the account interface expects it.
        const auto sent = requests(endpoint);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QString("POST"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        // The sign-in POST carries the config's Basic authorization, not a bearer token.
        QCOMPARE(sent[0].header("Authorization"), config->basicAuthorizationHeader().toUtf8());
        QVERIFY(config->basicAuthorizationHeader().startsWith("Basic "));
        // The JSON object comparison ignores member order and requires no extra members beyond the
        // row's body plus uuid.
        QCOMPARE(sent[0].json().object(), withDevice(body));

        // Stored: the record in the user defaults, the token only in its storage.
        QCOMPARE(storage->token, std::optional<QString>(FakeBackend::sampleBearerToken));
        const auto stored = UserAccountInfo::decode(*defaults().dataValue(kInfoKey));
        QVERIFY(stored);
        QCOMPARE(stored->id, qint64(4711));
        QVERIFY(!defaults().contains("userAccount.token"));
        platform::UserDefaults::standard().flush(); // written together, a moment later
        QFile file(platform::UserDefaults::standardFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the flushed file's raw bytes, so the token counts as leaked in whatever form
        // the defaults wrote it.
        QVERIFY(!file.readAll().contains(FakeBackend::sampleBearerToken.toUtf8()));

        // A profile fetch at once (the polling is covered on its own).
        QTRY_VERIFY_WITH_TIMEOUT(sequence.contains("profileUpdated"), 10000);
        // Exactly one fetch, since the 60 s interval cannot have passed during this test.
        QCOMPARE(requests("user").size(), 1);
        const auto profile = requests("user").first();
        QCOMPARE(profile.method, QString("GET"));
        QCOMPARE(profile.query.queryItemValue("platform"), QString("macOS"));
        QCOMPARE(profile.query.queryItemValue("uuid"), config->deviceUUID());
        // Only platform and uuid may appear in the query.
        QCOMPARE(profile.query.queryItems().size(), 2);
        QCOMPARE(profile.header("Authorization"),
                 "Bearer " + FakeBackend::sampleBearerToken.toUtf8());
        QCOMPARE(profile.header("Content-Type"), QByteArray("application/json"));
        // The completion must still have run just once after the profile fetch.
        QCOMPARE(calls, 1);

        // One capture of the row's event carrying the email, no Error capture, and the user
        // identified by id 4711 as text.
        const auto captures = client->captures(event);
        QCOMPARE(captures.size(), 1);
        QCOMPARE(captures[0].properties.value("Email").toString(), kEmail);
        QVERIFY(client->captures("Error").isEmpty());
        QCOMPARE(client->identifiedIds(), QStringList{"4711"});
    }

    // Signed in, the profile is asked for again every interval, counted from
    // the sign-in or the start; a poll never comes sooner.
    void aSignedInServicePollsTheProfile_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("after signing in") << false;
        QTest::newRow("signed in at start") << true;
    }
    // Fetch times are measured from just before the service is made. With a 200 ms interval, poll
    // k must come no sooner than k * 180 ms: poll 2 no sooner than 360 ms.
    void aSignedInServicePollsTheProfile() {
        QFETCH(bool, atStart);
        const int interval = 200;
        backend->serveAccount();
        if (atStart)
            storeAccount();
        QElapsedTimer clock;
        QList<qint64> fetchTimes;
        // Stamps the arrival of every profile request at the backend, whichever path in the
        // service sent it.
        connect(backend.get(), &FakeBackend::requestReceived, this,
                [&](const FakeBackend::RecordedRequest& request) {
                    if (request.path == FakeBackend::accountPath("user"))
                        fetchTimes << clock.elapsed();
                });
        clock.start();
        auto service = make(interval);
        if (!atStart)
            QVERIFY(signIn(*service));
        QTRY_VERIFY_WITH_TIMEOUT(fetchTimes.size() >= 3, 10000);
        // Signing in fetches at once; the polls follow. Timers may fire a
        // little early, hence the margin.
        const int first = atStart ? 1 : 0;
        for (int k = 1; k < 3; ++k)
            QVERIFY2(
                fetchTimes[k - first] >= k * interval * 9 / 10,
                qPrintable(QStringLiteral("poll %1 at %2 ms").arg(k).arg(fetchTimes[k - first])));
    }

    // Rows cover rejection by status, a refused connection, and 200 replies that fail to parse.
    // errorType is the Type the Error capture must carry; an empty one means no Error capture at
    // all.
    void signInFailuresStoreNothing_data() {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("errorType");
        const QJsonObject user = FakeBackend::sampleUser();
        QJsonObject noId = user;
        noId.remove("id");
        // A 401 with err takes err as its message and the status as its code.
        QTest::newRow("login rejected")
            << false << 401 << QJsonValue(QJsonObject{{"err", "Wrong email or password"}}) << false
            << "UserAccount/401/Wrong email or password"
            << "Login";
        // A lone errorCode is turned into a sentence, as messageForErrorCode shows.
        QTest::newRow("signup code")
            << true << 409 << QJsonValue(QJsonObject{{"errorCode", "USER_ALREADY_EXISTS"}}) << false
            << "UserAccount/409/User already exists"
            << "Signup";
        // The status and reply are never used because the connection is refused; only the domain
        // and code are matched.
        QTest::newRow("login refused")
            << false << 0 << QJsonValue() << true << "NSURLErrorDomain/-1004/"
            << "Login";
        // Parse failures give code -6 with a message naming login or signup, and these rows expect
        // no Error capture.
        QTest::newRow("no bearer token")
            << false << 200 << QJsonValue(QJsonObject{{"data", QJsonObject{{"user", user}}}})
            << false << "UserAccount/-6/Failed to parse login response"
            << "";
        QTest::newRow("user without id")
            << false << 200
            << QJsonValue(QJsonObject{{"data", QJsonObject{{"bearerToken", "t"}, {"user", noId}}}})
            << false << "UserAccount/-6/Failed to parse login response"
            << "";
        // An empty bearer token fails like a missing one.
        QTest::newRow("empty bearer token")
            << false << 200
            << QJsonValue(QJsonObject{{"data", QJsonObject{{"bearerToken", ""}, {"user", user}}}})
            << false << "UserAccount/-6/Failed to parse login response"
            << "";
        QTest::newRow("signup token not text")
            << true << 200
            << QJsonValue(QJsonObject{{"data", QJsonObject{{"bearerToken", 5}, {"user", user}}}})
            << false << "UserAccount/-6/Failed to parse signup response"
            << "";
        // A data member that is an array instead of an object also fails to parse.
        QTest::newRow("signup data not object")
            << true << 200 << QJsonValue(QJsonObject{{"data", QJsonArray{}}}) << false
            << "UserAccount/-6/Failed to parse signup response"
            << "";
    }
    // Whatever the failure, the service must stay signed out with nothing stored, no event
    // emitted, no profile fetched and no sign-in captured.
    void signInFailuresStoreNothing() {
        QFETCH(bool, registration);
        QFETCH(int, status);
        QFETCH(QJsonValue, reply);
        QFETCH(bool, refused);
        QFETCH(QString, expected);
        QFETCH(QString, errorType);
        backend->serveAccount();
        const QString endpoint = registration ? "auth/registration" : "auth/login";
        backend->setReply("POST", FakeBackend::accountPath(endpoint),
                          FakeBackend::Reply::json(QJsonDocument(reply.toObject()), status));
        if (refused)
            backend->refuseConnections();
        // A 100 ms interval lets a stray poll show up within the 250 ms wait below.
        auto service = make(100);
        int events = 0;
        service->subscribe([&](UserAccountEvent) { ++events; });

        const auto outcome = await([&](auto done) {
            if (registration)
                service->registerAccount(kEmail, "ann.lee", "pw", done);
            else
                service->login(kEmail, "pw", done);
        });
        QVERIFY2(matches(outcome->text(), expected), qPrintable(outcome->text()));

        // Waits more than two intervals, so a late second completion, a stored record or a poll
        // would be seen.
        QTest::qWait(250);
        QCOMPARE(outcome->calls, 1);
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        QVERIFY(!service->bearerToken());
        QVERIFY(!defaults().contains(kInfoKey));
        // Zero writes means the failed sign-in never wrote a token to storage.
        QCOMPARE(storage->writes, 0);
        QCOMPARE(events, 0);
        QVERIFY(requests("user").isEmpty());
        QVERIFY(client->captures("Login").isEmpty() && client->captures("Sign Up").isEmpty());
        QVERIFY(client->identifiedIds().isEmpty());
        const auto errors = client->captures("Error");
        // Rows with an error type expect one Error capture whose description equals the
        // completion's message.
        QCOMPARE(errors.size(), errorType.isEmpty() ? 0 : 1);
        if (!errorType.isEmpty()) {
            QCOMPARE(errors[0].properties.value("Type").toString(), errorType);
            QCOMPARE(errors[0].properties.value("Error description").toString(),
                     outcome->error->message);
        }
    }

    // The reply check of the GET and POST requests, seen through the
    // password reset (a POST whose success carries nothing).
    void commonReplyCheck_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A 200 carrying a non-empty err string is still a failure, coded with the status.
        QTest::newRow("200 with err") << 200 << QByteArray("{\"err\":\"Too many requests\"}")
                                      << "UserAccount/200/Too many requests";
        // An empty err is ignored, so the object counts as success.
        QTest::newRow("200 with empty err") << 200 << QByteArray("{\"err\":\"\"}") << "success";
        QTest::newRow("err wins over errorCode")
            << 200 << QByteArray("{\"err\":\"First\",\"errorCode\":\"BAD_UUID\"}")
            << "UserAccount/200/First";
        // A non-string err and a null errorCode are both ignored.
        QTest::newRow("err of another type")
            << 200 << QByteArray("{\"err\":5,\"errorCode\":null}") << "success";
        QTest::newRow("BAD_UUID")
            << 401 << QByteArray("{\"errorCode\":\"BAD_UUID\"}")
            << "UserAccount/401/Device registration error. Please restart the app.";
        QTest::newRow("DATABASE__NOT_FOUND")
            << 404 << QByteArray("{\"errorCode\":\"DATABASE__NOT_FOUND\"}")
            << "UserAccount/404/Account not found. Please check your email.";
        QTest::newRow("free-form code")
            << 400 << QByteArray("{\"errorCode\":\"EMAIL_NOT_VERIFIED\"}")
            << "UserAccount/400/Email not verified";
        QTest::newRow("code with 200") << 200 << QByteArray("{\"errorCode\":\"LIMIT_REACHED\"}")
                                       << "UserAccount/200/Limit reached";
        // With neither err nor errorCode, an error status alone yields "Server error (N)".
        QTest::newRow("401 empty object")
            << 401 << QByteArray("{}") << "UserAccount/401/Server error (401)";
        QTest::newRow("500 not json")
            << 500 << QByteArray("<html>oops</html>") << "UserAccount/500/Server error (500)";
        QTest::newRow("503 empty") << 503 << QByteArray() << "UserAccount/503/Server error (503)";
        // A 200 whose body is not a JSON object fails with -4; an error status with a bad body
        // gets "Server error (N)" instead.
        QTest::newRow("200 empty") << 200 << QByteArray() << "UserAccount/-4/Invalid JSON";
        QTest::newRow("200 array") << 200 << QByteArray("[1,2]") << "UserAccount/-4/Invalid JSON";
        QTest::newRow("200 object") << 200 << QByteArray("{\"data\":{}}") << "success";
    }
    void commonReplyCheck() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Only the forgot endpoint gets this reply, and the service stays signed out, so the
        // request must carry Basic authorization.
        backend->setReply("POST", FakeBackend::accountPath("auth/password/forgot"),
                          FakeBackend::Reply{.status = status, .body = body});
        auto service = make();
        const auto outcome =
            await([&](auto done) { service->requestPasswordReset("who@quorindel.test", done); });
        QCOMPARE(outcome->text(), expected);

        const auto sent = requests("auth/password/forgot");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("Authorization"), config->basicAuthorizationHeader().toUtf8());
        QCOMPARE(sent[0].json().object(), withDevice({{"email", "who@quorindel.test"}}));
        // A password reset never changes the sign-in state.
        QCOMPARE(service->state(), UserAccountState::loggedOut);
    }

    // The cases the backend cannot produce: no response at all, or a
    // transport failure, which passes on unchanged.
    void replyChecksWithoutResponse_data() {
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<std::optional<QByteArray>>("data");
        QTest::addColumn<bool>("transportError");
        QTest::addColumn<QString>("expected");
        using Data = std::optional<QByteArray>;
        // No data and no response give -3.
        QTest::newRow("no data") << false << Data() << false << "UserAccount/-3/No data";
        // Without a response the status reads 0, so an err body gives code 0.
        QTest::newRow("err without response")
            << false << Data("{\"err\":\"Down\"}") << false << "UserAccount/0/Down";
        QTest::newRow("object without response") << false << Data("{}") << false << "success";
        // A transport failure is worded from its code (the string table), not
        // by the platform's own sentence ("Timed out" below).
        QTest::newRow("transport")
            << false << Data() << true << "NSURLErrorDomain/-1001/The request timed out.";
        // The deletion handler words a missing response as "HTTP 0".
        QTest::newRow("deletion without response")
            << true << Data() << false << "UserAccount/0/HTTP 0";
        QTest::newRow("deletion transport")
            << true << Data() << true << "NSURLErrorDomain/-1001/The request timed out.";
    }
    // Calls the static handlers directly with no response object, which a request through the
    // backend cannot produce.
    void replyChecksWithoutResponse() {
        QFETCH(bool, deletion);
        QFETCH(std::optional<QByteArray>, data);
        QFETCH(bool, transportError);
        QFETCH(QString, expected);
        // A timeout error whose platform text is "Timed out"; the expected message comes from its
        // code instead.
        std::optional<platform::HttpError> error;
        if (transportError)
            error = platform::HttpError{platform::HttpError::timedOut, "Timed out"};
        // Collecting into a list shows a handler that completes twice or not at all.
        QStringList results;
        if (deletion) {
            UserAccountServiceImpl::handleDeletionResponse(data, std::nullopt, error,
                                                           [&](auto e) { results << describe(e); });
        } else {
            UserAccountServiceImpl::handleAccountResponse(
                data, std::nullopt, error, [&](const UserAccountServiceImpl::RequestResult& r) {
                    const auto* e = std::get_if<UserAccountError>(&r);
                    results << describe(e ? std::optional(*e) : std::nullopt);
                });
        }
        QCOMPARE(results, QStringList{expected});
    }

    // Two known codes map to fixed sentences. The other rows pin how any other code becomes text:
    // trimmed of whitespace and outer underscores, two underscores giving one space, three or four
    // giving two, and the first letter capitalised with the rest lower case.
    void messageForErrorCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("DATABASE__NOT_FOUND") << "DATABASE__NOT_FOUND"
                                             << "Account not found. Please check your email.";
        QTest::newRow("BAD_UUID") << "BAD_UUID"
                                  << "Device registration error. Please restart the app.";
        // Only the exact upper-case code gets the fixed sentence; this lower-case one falls
        // through to the general wording.
        QTest::newRow("lower case is no match") << "database__not_found"
                                                << "Database not found";
        QTest::newRow("three words") << "INVALID_EMAIL_ADDRESS"
                                     << "Invalid email address";
        QTest::newRow("triple underscore") << "USER___BLOCKED"
                                           << "User  blocked";
        QTest::newRow("four underscores") << "A____B"
                                          << "A  b";
        QTest::newRow("leading and trailing") << "__TOKEN_EXPIRED_"
                                              << "Token expired";
        QTest::newRow("tabs trimmed") << "\tWRONG_CODE\t"
                                      << "Wrong code";
        // A code of underscores alone becomes an empty message.
        QTest::newRow("only underscores") << "____"
                                          << "";
        QTest::newRow("one word") << "forbidden"
                                  << "Forbidden";
    }
    void messageForErrorCode() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(UserAccountServiceImpl::messageForErrorCode(code), message);
    }

    // Deletion goes out as DELETE with bearer authorization and a charset content type, unlike the
    // account POSTs. Its body has five members: the given description, a fixed reason, the
    // record's email, the device uuid and the platform.
    void deletionSendsItsFiveMembers() {
        backend->serveAccount();
        auto service = make();
        QVERIFY(signIn(*service));
        const auto outcome =
            await([&](auto done) { service->requestAccountDeletion("Too many mails", done); });
        QCOMPARE(outcome->text(), QString("success"));

        const auto sent = requests("user/delete-request");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QString("DELETE"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(sent[0].header("Authorization"),
                 "Bearer " + FakeBackend::sampleBearerToken.toUtf8());
        QCOMPARE(sent[0].json().object(), (QJsonObject{{"deleteDescription", "Too many mails"},
                                                       {"deleteReason", "User Request"},
                                                       {"email", kEmail},
                                                       {"uuid", config->deviceUUID()},
                                                       {"platform", "macOS"}}));
        // The user stays signed in.
        QCOMPARE(service->state(), UserAccountState::loggedIn);
        // A deletion request leaves the token and the record in place.
        QCOMPARE(storage->token, std::optional<QString>(FakeBackend::sampleBearerToken));
        QVERIFY(defaults().contains(kInfoKey));
    }

    void deletionWithoutRecordOrToken() {
        backend->serveAccount();
        // No token: fails before anything is sent, before the call returns.
        auto service = make();
        std::optional<QString> result;
        service->requestAccountDeletion("x", [&](auto e) { result = describe(e); });
        // Deletion without a token fails with -8, while the profile fetch uses -7 for the same
        // message.
        QCOMPARE(result, std::optional<QString>("UserAccount/-8/Not logged in"));

        // A token without a record sends an empty e-mail address.
        storage->token = "lonely-token";
        // The new service reads the token from storage; without a record it counts as signed out,
        // yet deletion still goes out using that token.
        service = make();
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        const auto outcome = await([&](auto done) { service->requestAccountDeletion("x", done); });
        QCOMPARE(outcome->text(), QString("success"));
        const auto sent = requests("user/delete-request");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json().object().value("email"), QJsonValue(""));
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer lonely-token"));
    }

    void deletionReplyCheck_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // 204 is success whatever the body says.
        QTest::newRow("204 whatever the body")
            << 204 << QByteArray("{\"err\":\"ignored\"}") << "success";
        // With nothing usable in the body, the message is "HTTP N".
        QTest::newRow("404 without body") << 404 << QByteArray() << "UserAccount/404/HTTP 404";
        QTest::newRow("400 DATABASE__NOT_FOUND")
            << 400 << QByteArray("{\"errorCode\":\"DATABASE__NOT_FOUND\"}")
            << "UserAccount/400/Account not found. Please check your email.";
        // As with the other requests, err wins over errorCode.
        QTest::newRow("500 err wins")
            << 500 << QByteArray("{\"err\":\"Down\",\"errorCode\":\"X_Y\"}")
            << "UserAccount/500/Down";
        QTest::newRow("403 free-form code") << 403 << QByteArray("{\"errorCode\":\"NOT_ALLOWED\"}")
                                            << "UserAccount/403/Not allowed";
        QTest::newRow("502 not json") << 502 << QByteArray("<html>") << "UserAccount/502/HTTP 502";
        // An empty err falls back to "HTTP N".
        QTest::newRow("409 empty err")
            << 409 << QByteArray("{\"err\":\"\"}") << "UserAccount/409/HTTP 409";
        // A redirect is not followed here and counts as an error carrying its status.
        QTest::newRow("302 without Location")
            << 302 << QByteArray("{\"err\":\"ignored\"}") << "UserAccount/302/HTTP 302";
    }
    void deletionReplyCheck() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        backend->setReply("DELETE", FakeBackend::accountPath("user/delete-request"),
                          FakeBackend::Reply{.status = status, .body = body});
        // A token alone is enough to send a deletion, and the token must survive every outcome.
        storage->token = "t";
        auto service = make();
        const auto outcome = await([&](auto done) { service->requestAccountDeletion("d", done); });
        QCOMPARE(outcome->text(), expected);
        QCOMPARE(storage->token, std::optional<QString>("t"));
    }

    void logoutClearsBothAndTellsTheBackendOnce() {
        backend->serveAccount();
        auto service = make(150);
        QVERIFY(signIn(*service));
        QVERIFY(backend->waitForRequests(2)); // the sign-in and its profile fetch
        QStringList events;
        service->subscribe([&](UserAccountEvent e) {
            events << (e == UserAccountEvent::changed ? "changed" : "profileUpdated");
        });
        // Clears earlier captures so that only logout's own analytics are checked.
        client->clear();

        // Local state and analytics must be cleared before logout returns; the backend call is
        // only waited for afterwards.
        service->logout();
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        QVERIFY(!service->accountInfo() && !service->bearerToken());
        QVERIFY(!defaults().contains(kInfoKey));
        QVERIFY(!storage->token);
        QCOMPARE(client->capturedEvents(), QStringList{"Logout"});
        QCOMPARE(client->resetCount(), 1);

        QVERIFY(QTest::qWaitFor([&] { return !requests("auth/logout").isEmpty(); }, 5000));
        // Counted once the logout request is seen. With the 150 ms interval, an unchanged count
        // after the wait shows that polling stopped.
        const int profileFetches = int(requests("user").size());
        QTest::qWait(500); // more than three polling intervals
        const auto sent = requests("auth/logout");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("Authorization"),
                 "Bearer " + FakeBackend::sampleBearerToken.toUtf8());
        // The logout body carries only the platform and the uuid.
        QCOMPARE(sent[0].json().object(), withDevice({{"platform", "macOS"}}));
        QCOMPARE(int(requests("user").size()), profileFetches);
        // One changed event and no profile update after the logout.
        QCOMPARE(events, QStringList{"changed"});

        // Signed out already: the same local steps, nothing sent.
        service->logout();
        QTest::qWait(100);
        QCOMPARE(requests("auth/logout").size(), 1);
        // Each logout resets analytics and emits changed again, even when already signed out.
        QCOMPARE(client->resetCount(), 2);
        QCOMPARE(events, (QStringList{"changed", "changed"}));
    }

    // A record without a token counts as signed in. Logout clears it locally and captures Logout,
    // but sends nothing because no token is there to authorize a request.
    void logoutWithRecordButNoTokenSendsNothing() {
        backend->serveAccount();
        storeAccount(/*withToken=*/false);
        auto service = make();
        QCOMPARE(service->state(), UserAccountState::loggedIn);
        int changed = 0;
        service->subscribe([&](UserAccountEvent e) { changed += e == UserAccountEvent::changed; });
        service->logout();
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        QCOMPARE(changed, 1);
        QCOMPARE(client->capturedEvents(), QStringList{"Logout"});
        QCOMPARE(client->resetCount(), 1);
        QTest::qWait(150);
        QVERIFY(backend->requests().isEmpty());
    }

    // What a new service (a restart) finds in storage.
    void creationFromStoredValues_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("signedIn");
        // The sample record without its email no longer decodes, so that row expects signed out
        // even though a token exists.
        QJsonObject noEmail =
            *UserAccountServiceImpl::parseUserInfo(FakeBackend::sampleUser())->encode();
        noEmail.remove("email");
        const QByteArray good =
            *UserAccountServiceImpl::parseUserInfo(FakeBackend::sampleUser())->encodeJson();
        // An empty info and token stand for nothing stored; the body then leaves both unset.
        QTest::newRow("nothing stored") << QByteArray() << "" << false;
        QTest::newRow("record and token") << good << "stored-token" << true;
        QTest::newRow("record only") << good << "" << true;
        QTest::newRow("undecodable record and token")
            << QJsonDocument(noEmail).toJson(QJsonDocument::Compact) << "stored-token" << false;
    }
    void creationFromStoredValues() {
        QFETCH(QByteArray, info);
        QFETCH(QString, token);
        QFETCH(bool, signedIn);
        backend->serveAccount();
        if (!info.isEmpty())
            defaults().setData(kInfoKey, info);
        if (!token.isEmpty())
            storage->token = token;

        QElapsedTimer clock;
        clock.start();
        auto service = make(200);
        QCOMPARE(service->state(),
                 signedIn ? UserAccountState::loggedIn : UserAccountState::loggedOut);
        QCOMPARE(service->accountInfo().has_value(), signedIn);
        if (signedIn && service->accountInfo())
            QCOMPARE(service->accountInfo()->displayName(), QString("Ann Lee"));
        // The token is loaded even when the record does not decode, and with a record but no token
        // the service is signed in with no token.
        QCOMPARE(service->bearerToken(), token.isEmpty() ? std::nullopt : std::optional(token));
        // A value that does not decode stays where it was.
        QCOMPARE(defaults().dataValue(kInfoKey),
                 info.isEmpty() ? std::nullopt : std::optional(info));

        // Creation sends nothing; the polling (armed when signed in) asks
        // one interval later, and only with a token.
        if (signedIn && !token.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!backend->requests().isEmpty(), 10000);
            const auto first = backend->requests().first();
            QCOMPARE(first.path, FakeBackend::accountPath("user"));
            // The first request must be the profile poll, at 180 ms or later, which is 90 % of the
            // 200 ms interval.
            QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
        } else {
            QTest::qWait(450); // two intervals and more
            QVERIFY(backend->requests().isEmpty());
        }
    }

    // The first service is destroyed at the end of its block before the second is built from the
    // same defaults and storage. The second must be signed in with the same id and token and send
    // nothing within 100 ms, its interval being 60 s.
    void restartKeepsTheSignIn() {
        backend->serveAccount();
        {
            auto first = make();
            bool profileHandled = false;
            first->subscribe([&](UserAccountEvent e) {
                profileHandled |= e == UserAccountEvent::profileUpdated;
            });
            QVERIFY(signIn(*first));
            QTRY_VERIFY_WITH_TIMEOUT(profileHandled, 10000); // the fetch made at sign-in
        }
        // Forgets the first service's requests so that the check below sees only the second's.
        backend->clearRequests();
        auto second = make();
        QCOMPARE(second->state(), UserAccountState::loggedIn);
        QVERIFY(second->accountInfo());
        QCOMPARE(second->accountInfo()->id, qint64(4711));
        QCOMPARE(second->bearerToken(), std::optional<QString>(FakeBackend::sampleBearerToken));
        QTest::qWait(100);
        QVERIFY(backend->requests().isEmpty());
    }

    // The registry builds the service and, when signed in, refreshes the
    // profile at once; a token that is still being read is waited for.
    void bootstrapFetchesTheProfile_data() {
        QTest::addColumn<bool>("tokenReadLate");
        QTest::newRow("token at hand") << false;
        QTest::newRow("token read late") << true;
    }
    void bootstrapFetchesTheProfile() {
        QFETCH(bool, tokenReadLate);
        backend->serveAccount();
        backend->serveRemoteConfig();
        storeAccount();
        storage->holdReads = tokenReadLate;
        // Replaces the registry's factories so that bootstrap uses this fixture's config,
        // analytics and service.
        auto factories = quorl::registry::defaultFactories();
        factories.appConfig = [this] { return config; };
        factories.analytics = [this] { return analytics; };
        factories.userAccount = [this] { return make(); };
        quorl::registry::resetRegistry(factories);

        quorl::bootstrapServices();
        auto service = quorl::service::userAccountService();
        // The registry hands out the same instance on each call.
        QCOMPARE(service, quorl::service::userAccountService());
        QCOMPARE(service->state(), UserAccountState::loggedIn);
        // While reads are held, the service is signed in from the record but has no token and
        // sends no fetch; releasing the read lets the waiting fetch go out.
        if (tokenReadLate) {
            QTest::qWait(150);
            QVERIFY(requests("user").isEmpty());
            QVERIFY(!service->bearerToken());
            storage->releaseReads();
        }
        // Exactly one fetch, made with the token that was read.
        QVERIFY(QTest::qWaitFor([&] { return requests("user").size() == 1; }, 2000));
        QCOMPARE(requests("user")[0].header("Authorization"),
                 "Bearer " + FakeBackend::sampleBearerToken.toUtf8());
        QCOMPARE(service->bearerToken(), std::optional<QString>(FakeBackend::sampleBearerToken));
    }

    // Operations started before the token is read wait instead of failing: nothing is sent and no
    // completion runs until releaseReads, then both complete.
    void operationsWaitForTheStoredToken() {
        backend->serveAccount();
        storeAccount();
        storage->holdReads = true;
        auto service = make();
        QStringList results;
        service->fetchProfile([&](const UserAccountProfileResult& r) { results << describe(r); });
        service->requestAccountDeletion("d", [&](auto e) { results << describe(e); });
        QTest::qWait(100);
        QVERIFY(backend->requests().isEmpty());
        QVERIFY(results.isEmpty());

        storage->releaseReads();
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
        QVERIFY(results.contains("record Ann Lee"));
        QVERIFY(results.contains("success"));
    }

    // A logout before the token has been read must still reach the backend with that token once it
    // arrives, yet leave neither memory nor storage holding it.
    void logoutBeforeTheTokenIsReadStillTellsTheBackend() {
        backend->serveAccount();
        storeAccount();
        storage->holdReads = true;
        auto service = make();
        service->logout();
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        storage->releaseReads();
        QVERIFY(QTest::qWaitFor([&] { return !requests("auth/logout").isEmpty(); }, 5000));
        QCOMPARE(requests("auth/logout")[0].header("Authorization"),
                 "Bearer " + FakeBackend::sampleBearerToken.toUtf8());
        // The token read for the sign-out does not come back to memory.
        QVERIFY(!service->bearerToken());
        QVERIFY(!storage->token);
    }

    void profileFetchOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("displayName");
        // A 200 with data updates the record; "Eve" as first name gives "Eve Lee".
        QTest::newRow("updated") << 200 << QJsonObject{{"data", sampleUserWith("firstName", "Eve")}}
                                 << "record Eve Lee"
                                 << "Eve Lee";
        // On failure the old name "Ann Lee" remains.
        QTest::newRow("rejected token")
            << 401 << QJsonObject{} << "UserAccount/401/Server error (401)"
            << "Ann Lee";
        QTest::newRow("no data") << 200 << QJsonObject{{"user", FakeBackend::sampleUser()}}
                                 << "UserAccount/-6/Failed to parse profile"
                                 << "Ann Lee";
        // A null username makes the profile fail to parse.
        QTest::newRow("user without username")
            << 200 << QJsonObject{{"data", sampleUserWith("username", QJsonValue::Null)}}
            << "UserAccount/-6/Failed to parse profile"
            << "Ann Lee";
    }
    void profileFetchOutcomes() {
        QFETCH(int, status);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, expected);
        QFETCH(QString, displayName);
        backend->serveAccount();
        storeAccount();
        auto service = make();
        // Set after make, so only the explicit fetch below gets this reply; the 60 s interval
        // keeps polls out of the way.
        backend->setReply("GET", FakeBackend::accountPath("user"),
                          FakeBackend::Reply::json(QJsonDocument(reply), status));
        QStringList seen;
        service->subscribe([&](UserAccountEvent e) {
            seen << (e == UserAccountEvent::profileUpdated ? "profileUpdated" : "changed");
        });
        std::optional<QString> result;
        service->fetchProfile([&](const UserAccountProfileResult& r) {
            seen << "completion";
            result = describe(r);
        });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QCOMPARE(*result, expected);
        const bool updated = expected.startsWith("record");
        // On success profileUpdated comes before the completion; a failure emits no event.
        QCOMPARE(seen, (updated ? QStringList{"profileUpdated", "completion"}
                                : QStringList{"completion"}));
        QCOMPARE(service->state(), UserAccountState::loggedIn);
        QVERIFY(service->accountInfo());
        QCOMPARE(service->accountInfo()->displayName(), displayName);
        // The stored record matches memory, updated on success and unchanged on failure; even a
        // 401 keeps the sign-in and the token.
        const auto storedData = defaults().dataValue(kInfoKey);
        QVERIFY(storedData);
        const auto stored = UserAccountInfo::decode(*storedData);
        QVERIFY(stored);
        QCOMPARE(stored->displayName(), displayName);
        QCOMPARE(service->bearerToken(), std::optional<QString>(FakeBackend::sampleBearerToken));
    }

    void profileFetchWithoutToken() {
        backend->serveAccount();
        storeAccount(/*withToken=*/false);
        auto service = make();
        service->fetchProfile(); // nothing at all
        std::optional<QString> result;
        service->fetchProfile([&](const UserAccountProfileResult& r) { result = describe(r); });
        // Without a token the completion runs before the call returns, with -7.
        QCOMPARE(result, std::optional<QString>("UserAccount/-7/Not logged in"));
        QTest::qWait(100);
        QVERIFY(backend->requests().isEmpty());
    }

    // A profile reply for a sign-in that is gone changes nothing.
    void lateProfileReplyIsIgnored_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("logout") << "logout";
        QTest::newRow("clearStoredAccount") << "clear";
        QTest::newRow("signed in anew") << "login";
    }
    void lateProfileReplyIsIgnored() {
        QFETCH(QString, then);
        backend->serveAccount();
        storeAccount();
        auto service = make();
        // The first profile reply is slow and names someone else.
        backend->queueReplies(
            "GET", FakeBackend::accountPath("user"),
            {FakeBackend::Reply{
                .status = 200,
                .body = QJsonDocument(QJsonObject{{"data", sampleUserWith("firstName", "Late")}})
                            .toJson(QJsonDocument::Compact),
                .delayMs = 400}});
        std::optional<QString> result;
        service->fetchProfile([&](const UserAccountProfileResult& r) { result = describe(r); });
        // Waits until the slow request has reached the backend, so the change below happens while
        // its 400 ms reply is pending.
        QVERIFY(backend->waitForRequests(1));
        // The first name each profile update leaves.
        QStringList updatedNames;
        service->subscribe([&](UserAccountEvent e) {
            if (e == UserAccountEvent::profileUpdated)
                updatedNames << (service->accountInfo()
                                     ? service->accountInfo()->firstName.value_or("-")
                                     : QStringLiteral("no record"));
        });

        if (then == "logout") {
            service->logout();
        } else if (then == "clear") {
            service->clearStoredAccount();
        } else {
            // Serves the account with a different token, so the new sign-in can be told apart from
            // the old one.
            backend->serveAccount(FakeBackend::sampleUser(), "bearer-token-2");
            QVERIFY(signIn(*service));
        }
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // In all three cases the stale reply completes with -7.
        QCOMPARE(*result, QString("UserAccount/-7/Not logged in"));

        // Only the new sign-in's own profile fetch may update.
        const bool signedIn = then == "login";
        if (signedIn)
            QTRY_VERIFY_WITH_TIMEOUT(!updatedNames.isEmpty(), 10000);
        // Only "Ann" from the new sign-in's own fetch may appear; "Late" never may.
        QCOMPARE(updatedNames, signedIn ? QStringList{"Ann"} : QStringList());
        QCOMPARE(service->state(),
                 signedIn ? UserAccountState::loggedIn : UserAccountState::loggedOut);
        QCOMPARE(defaults().contains(kInfoKey), signedIn);
        if (signedIn) {
            QVERIFY(service->accountInfo());
            QCOMPARE(service->accountInfo()->firstName, std::optional<QString>("Ann"));
            QCOMPARE(service->bearerToken(), std::optional<QString>("bearer-token-2"));
        }
    }

    void clearStoredAccountSignsOutEverywhere() {
        backend->serveAccount();
        auto service = make(150);
        QVERIFY(signIn(*service));
        QVERIFY(backend->waitForRequests(2)); // the sign-in and its profile fetch
        int changed = 0;
        service->subscribe([&](UserAccountEvent e) { changed += e == UserAccountEvent::changed; });
        client->clear();
        // Unlike logout, clearing the stored account is expected to send nothing and capture
        // nothing.
        service->clearStoredAccount();

        QCOMPARE(changed, 1);
        QCOMPARE(service->state(), UserAccountState::loggedOut);
        QVERIFY(!service->accountInfo() && !service->bearerToken());
        QVERIFY(!defaults().contains(kInfoKey));
        QVERIFY(!storage->token);
        // A poll sent just before the clear may reach the backend later
        // still: count once every request sent so far has been answered.
        QTRY_VERIFY_WITH_TIMEOUT(requestsInFlight() == 0, 10000);
        const int profileFetches = int(requests("user").size());
        QTest::qWait(500);
        QCOMPARE(int(requests("user").size()), profileFetches);
        QVERIFY(requests("auth/logout").isEmpty());
        QVERIFY(client->captures().isEmpty());

        // A new service built afterwards must find nothing stored.
        auto restarted = make();
        QCOMPARE(restarted->state(), UserAccountState::loggedOut);
        QVERIFY(!restarted->bearerToken());
    }

    // An empty site origin leaves every request without a valid URL. Each of the four calls must
    // fail with -1 before returning, nothing may reach the backend, and one Error capture is
    // expected across all four.
    void invalidBaseAddressFailsAtOnce() {
        DeploymentSettings broken = testsupport::loopbackDeployment(*backend);
        broken.siteOrigin = QUrl();
        config = AppConfigFactory::make(broken, "x", {});
        // A token is stored so that the fetch and the deletion get past their not-logged-in checks
        // and reach the URL check.
        storage->token = "t";
        auto service = make();
        QStringList results;
        service->login(kEmail, "pw", [&](auto e) { results << describe(e); });
        service->requestPasswordReset(kEmail, [&](auto e) { results << describe(e); });
        service->fetchProfile([&](const UserAccountProfileResult& r) { results << describe(r); });
        service->requestAccountDeletion("d", [&](auto e) { results << describe(e); });
        QCOMPARE(results, QStringList(4, QStringLiteral("UserAccount/-1/Invalid URL")));
        QTest::qWait(100);
        QVERIFY(backend->requests().isEmpty());
        QCOMPARE(client->captures("Error").size(), 1);
    }
};

QUORINDEL_TEST(UserAccountServiceTest)
#include "tst_UserAccountService.moc"
