/*
 * Checks the fake HTTP and WebSocket backend from the client side, using a real
 * QNetworkAccessManager or QWebSocket on loopback. Each test starts its own backend and scripts
 * replies by method and path. It sends requests through the small helpers below, then compares
 * what the client received with what the backend recorded. Waiting is done with signal spies, so
 * the event loop runs while a test waits. The backend keeps recorded requests in order of arrival;
 * they can be filtered by path or cleared.
 */
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <memory>

using testsupport::FakeBackend;

namespace {

using ReplyPtr = std::unique_ptr<QNetworkReply>;

// Sends any method, custom verbs included, with the given body and raw headers. The caller owns
// the reply through the unique_ptr, so it is deleted when the test step ends.
ReplyPtr send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
              const QByteArray& body = {}, const testsupport::HeaderList& headers = {}) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return ReplyPtr(network.sendCustomRequest(request, method, body));
}

// Returns at once if the reply has already finished, because the spy would never see a signal that
// was already emitted. Otherwise it runs the event loop until the reply finishes or the timeout (5
// s by default) passes, and returns false on timeout.
bool finish(const ReplyPtr& reply, int timeoutMs = 5000) {
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    return finished.wait(timeoutMs);
}

// A reply with no HTTP status, such as one that failed at the transport level, gives 0 here.
int statusOf(const ReplyPtr& reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

class FakeBackendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per method. The bodies of POST, PUT and PATCH are JSON so that request.json() can be
    // checked, while GET and DELETE send no body.
    void recordsEveryRequest_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << QByteArray(R"({"a":1,"b":"two"})");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray(R"({"a":2})");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray(R"({"a":3})");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }

    void recordsEveryRequest() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        FakeBackend backend;
        QVERIFY(backend.isListening());
        QCOMPARE(backend.origin(), QUrl("http://127.0.0.1:" + QString::number(backend.port())));
        QSignalSpy received(&backend, &FakeBackend::requestReceived);
        QNetworkAccessManager network;

        QUrl url = backend.origin();
        url.setPath("/api/items/7");
        // The encoded space in q lets the test check that the recorded query can be decoded back
        // to "a b".
        url.setQuery("lang=de&q=a%20b");
        const ReplyPtr reply = send(network, method, url, body,
                                    {{"X-Custom", "abc"}, {"Content-Type", "application/json"}});
        QVERIFY(finish(reply));

        // Unscripted routes answer 404 with a JSON body.
        QCOMPARE(statusOf(reply), 404);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll())["path"].toString(),
                 QString("/api/items/7"));

        QCOMPARE(backend.requests().size(), 1);
        QCOMPARE(received.size(), 1);
        const FakeBackend::RecordedRequest request = backend.requests().first();
        QCOMPARE(request.method, QString::fromLatin1(method));
        QCOMPARE(request.path, QString("/api/items/7"));
        QCOMPARE(request.query.queryItemValue("lang"), QString("de"));
        QCOMPARE(request.query.queryItemValue("q", QUrl::FullyDecoded), QString("a b"));
        // Header lookup ignores case: "x-CUSTOM" finds the "X-Custom" that was sent. An absent
        // header gives an empty array.
        QCOMPARE(request.header("x-CUSTOM"), QByteArray("abc"));
        QCOMPARE(request.header("Missing"), QByteArray());
        QCOMPARE(request.body, body);
        if (!body.isEmpty())
            QCOMPARE(request.json()["a"].toInt(), QJsonDocument::fromJson(body)["a"].toInt());

        // requests(path) returns only the requests recorded for that path.
        QCOMPARE(backend.requests("/api/items/7").size(), 1);
        QCOMPARE(backend.requests("/other").size(), 0);
        backend.clearRequests();
        QVERIFY(backend.requests().isEmpty());
    }

    void scriptedReplies() {
        FakeBackend backend;
        QNetworkAccessManager network;
        const QUrl url = backend.origin().resolved(QUrl("/api/thing"));

        FakeBackend::Reply fixed{.status = 201, .body = "fixed", .contentType = "text/plain"};
        fixed.headers = {{"X-Answer", "42"}};
        // The lowercase "get" still serves the GET requests below, so the backend matches method
        // names regardless of case.
        backend.setReply("get", "/api/thing", fixed);
        // Queued replies are served first, one per request and in order; after that the fixed
        // reply answers every request. The table below traces this as 500, 200, then 201 twice.
        // The first queued reply names no content type but still arrives as application/json.
        backend.queueReplies("GET", "/api/thing",
                             {{.status = 500, .body = R"({"error":"first"})"},
                              FakeBackend::Reply::json(QJsonDocument(QJsonObject{{"n", 2}}))});

        const struct {
            int status;
            QByteArray body;
            QByteArray contentType;
        } expected[] = {{500, R"({"error":"first"})", "application/json"},
                        {200, R"({"n":2})", "application/json"},
                        {201, "fixed", "text/plain"},
                        {201, "fixed", "text/plain"}};
        for (const auto& step : expected) {
            const ReplyPtr reply = send(network, "GET", url);
            QVERIFY(finish(reply));
            QCOMPARE(statusOf(reply), step.status);
            QCOMPARE(reply->readAll(), step.body);
            QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                     step.contentType);
        }

        // Other methods on the same path are separate routes.
        const ReplyPtr post = send(network, "POST", url, "{}");
        QVERIFY(finish(post));
        QCOMPARE(statusOf(post), 404);

        // A computed reply sees the request.
        backend.setHandler("POST", "/api/echo", [](const FakeBackend::RecordedRequest& request) {
            return FakeBackend::Reply{.status = 202,
                                      .body = request.query.queryItemValue("v").toUtf8() + ":" +
                                              request.body,
                                      .headers = {{"X-Method", request.method.toUtf8()}}};
        });
        const ReplyPtr echo =
            send(network, "POST", backend.origin().resolved(QUrl("/api/echo?v=hello")), "body");
        QVERIFY(finish(echo));
        QCOMPARE(statusOf(echo), 202);
        QCOMPARE(echo->readAll(), QByteArray("hello:body"));
        QCOMPARE(echo->rawHeader("x-method"), QByteArray("POST"));
        // Six requests were recorded: four GETs, the unscripted POST and the echo.
        QCOMPARE(backend.requests().size(), 6);
    }

    void delayedReplyDoesNotBlockOthers() {
        FakeBackend backend;
        QNetworkAccessManager network;
        // The delay holds back only this route. waitForRequests(1) makes sure the slow request has
        // reached the backend before the fast one is sent. The fast reply must then arrive within
        // 1 s while the slow one is still waiting out its 1.5 s.
        backend.setReply("GET", "/slow", {.body = "slow", .delayMs = 1500});
        backend.setReply("GET", "/fast", {.body = "fast"});

        const ReplyPtr slow = send(network, "GET", backend.origin().resolved(QUrl("/slow")));
        QVERIFY(backend.waitForRequests(1));
        const ReplyPtr fast = send(network, "GET", backend.origin().resolved(QUrl("/fast")));
        QVERIFY(finish(fast, 1000));
        QCOMPARE(fast->readAll(), QByteArray("fast"));
        QVERIFY(!slow->isFinished());

        QVERIFY(finish(slow));
        QCOMPARE(slow->error(), QNetworkReply::NoError);
        QCOMPARE(slow->readAll(), QByteArray("slow"));
    }

    void refusesThenAcceptsOnTheSamePort() {
        FakeBackend backend;
        QNetworkAccessManager network;
        backend.setReply("GET", "/ping", {.body = "pong"});
        const QUrl url = backend.origin().resolved(QUrl("/ping"));
        const quint16 port = backend.port();

        const ReplyPtr before = send(network, "GET", url);
        QVERIFY(finish(before));
        QCOMPARE(before->readAll(), QByteArray("pong"));

        // The kept-alive connection from the first request must not get through either.
        backend.refuseConnections();
        const ReplyPtr refused = send(network, "GET", url);
        QVERIFY(finish(refused));
        QCOMPARE(refused->error(), QNetworkReply::ConnectionRefusedError);
        // The refused request never reaches the backend, so only the first request is on record.
        QCOMPARE(backend.requests().size(), 1);

        // acceptConnections reports whether listening started again, and it must reuse the old
        // port so the client's URL stays valid.
        QVERIFY(backend.acceptConnections());
        QCOMPARE(backend.port(), port);
        const ReplyPtr after = send(network, "GET", url);
        QVERIFY(finish(after));
        QCOMPARE(after->error(), QNetworkReply::NoError);
        QCOMPARE(after->readAll(), QByteArray("pong"));
    }

    void droppedConnectionIsATransportError() {
        FakeBackend backend;
        QNetworkAccessManager network;
        // dropConnection closes the connection without any answer. The client therefore sees
        // RemoteHostClosedError with no status, yet the request is still recorded.
        backend.setReply("POST", "/drop", {.dropConnection = true});

        const ReplyPtr reply =
            send(network, "POST", backend.origin().resolved(QUrl("/drop")), "{}");
        QVERIFY(finish(reply));
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        QVERIFY(!backend.requests("/drop").isEmpty());
    }

    void webSocketRecordsAndSends() {
        FakeBackend backend;
        // The socket follows the HTTP origin, as the application derives it.
        QCOMPARE(backend.socketOrigin().scheme(), QString("ws"));
        QCOMPARE(backend.socketOrigin().port(), backend.origin().port());
        QUrl url = backend.socketOrigin();
        url.setPath("/document");
        url.setQuery("id=7");
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer token");

        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        QSignalSpy received(&client, &QWebSocket::textMessageReceived);
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.open(request);
        QVERIFY(connected.wait());
        QVERIFY(backend.waitForSocketConnections(1));
        // The recorded URL of a socket connection holds only the path and query, not the scheme or
        // host.
        QCOMPARE(backend.socketConnections().first().url.toString(), QString("/document?id=7"));
        QCOMPARE(backend.socketConnections().first().header("authorization"),
                 QByteArray("Bearer token"));
        QCOMPARE(backend.openSocketCount(), 1);

        client.sendTextMessage(R"({"type":"hello"})");
        client.sendBinaryMessage("\x01\x02");
        // Waits for both frames. Text and binary frames are recorded separately, each with its
        // binary flag.
        QVERIFY(backend.waitForSocketMessages(2));
        const auto messages = backend.socketMessages();
        QCOMPARE(messages[0].text, QString(R"({"type":"hello"})"));
        QVERIFY(!messages[0].binary);
        QVERIFY(messages[1].binary);
        QCOMPARE(messages[1].data, QByteArray("\x01\x02"));

        backend.sendToAllSockets("from server");
        QVERIFY(received.wait());
        QCOMPARE(received.first().first().toString(), QString("from server"));

        // Closing from the server side must reach the client as a disconnect.
        backend.closeAllSockets();
        QVERIFY(disconnected.wait());
    }
};

QUORINDEL_TEST(FakeBackendTest)
#include "tst_FakeBackend.moc"
