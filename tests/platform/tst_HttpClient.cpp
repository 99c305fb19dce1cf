/*
 * Exercises the HTTP client end to end against a local fake server. Each test builds a request
 * with the shared helpers, starts a data task and inspects the completion recorded into an outcome
 * object. The helper run resumes a task and spins the event loop for up to 15 seconds until the
 * completion has run, so tests read the outcome as if the call were synchronous. The tests cover
 * what goes on the wire, what comes back, failures and logging. Throughout they require exactly
 * one completion per task, even after a cancel, a timeout, a late reply, or the caller dropping
 * its task pointer.
 */
#include "platform/HttpClient.h"
#include "support/FakeBackend.h"
#include "support/HttpRecording.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using testsupport::FakeBackend;

namespace {

// What the completion of one task saw, and how often it ran.
using Outcome = testsupport::HttpOutcome;
using testsupport::recordInto;
using testsupport::requestTo;

// Starts the request and waits for its completion.
std::shared_ptr<Outcome> run(HttpClient& client, const HttpRequest& request) {
    // Held by shared pointer so the completion callback and the test both keep the outcome alive,
    // whenever the callback runs.
    auto outcome = std::make_shared<Outcome>();
    auto task = client.dataTask(request, recordInto(outcome));
    task->resume();
    // On timeout only a warning is logged and the outcome comes back with calls still 0, so the
    // caller's own check of calls reports the failure.
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 15000))
        qWarning("the request to %s did not complete", qPrintable(request.url.toString()));
    return outcome;
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsMethodHeadersAndBodyAsGiven_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType"); // empty: none given
        QTest::addColumn<QByteArray>("expectedBody");
        // Each row gives the method, the body to send, a Content-Type to add, and the body the
        // server must receive. Only GET ends with an empty body whatever was given; DELETE keeps
        // its body.
        QTest::newRow("GET") << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("POST json")
            << QByteArray("POST") << QByteArray(R"({"a":1})")
            << QByteArray("application/json; charset=utf-8") << QByteArray(R"({"a":1})");
        QTest::newRow("POST without type") << QByteArray("POST") << QByteArray("raw bytes")
                                           << QByteArray() << QByteArray("raw bytes");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("put body")
                             << QByteArray("text/plain") << QByteArray("put body");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("patch body") << QByteArray()
                               << QByteArray("patch body");
        QTest::newRow("DELETE with body")
            << QByteArray("DELETE") << QByteArray("gone") << QByteArray() << QByteArray("gone");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray() << QByteArray()
                                << QByteArray();
        QTest::newRow("GET ignores a body")
            << QByteArray("GET") << QByteArray("ignored") << QByteArray() << QByteArray();
    }

    void sendsMethodHeadersAndBodyAsGiven() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, expectedBody);
        FakeBackend backend;
        backend.setReply(
            QString::fromLatin1(method), "/api/item",
            {.body = "answer", .contentType = "text/plain", .headers = {{"X-Reply", "yes"}}});
        HttpClient client;

        // The query keeps its percent-encoding on the wire; q reads as 'a b' at the server only
        // when fully decoded.
        HttpRequest request = requestTo(backend, "/api/item?id=7&q=a%20b");
        request.method = method;
        request.body = body;
        // Header names and values go out byte for byte, including the double space, and the server
        // compares them exactly.
        request.headers = {{"Authorization", "Basic abc=="},
                           {"X-Mixed-Case", "Value  With Spaces"}};
        if (!contentType.isEmpty())
            request.headers.append({"Content-Type", contentType});
        const auto outcome = run(client, request);

        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->data, QByteArray("answer"));
        QCOMPARE(outcome->response->statusCode, 200);
        // Response header lookup ignores case: the fake sent X-Reply, and this reads x-reply.
        QCOMPARE(outcome->response->header("x-reply"), QByteArray("yes"));
        // Without a redirect, the response's URL equals the requested one.
        QCOMPARE(outcome->response->url, request.url);

        QCOMPARE(backend.requests().size(), 1);
        const auto recorded = backend.requests().first();
        QCOMPARE(recorded.method, QString::fromLatin1(method));
        QCOMPARE(recorded.path, QString("/api/item"));
        QCOMPARE(recorded.query.queryItemValue("id"), QString("7"));
        QCOMPARE(recorded.query.queryItemValue("q", QUrl::FullyDecoded), QString("a b"));
        QCOMPARE(recorded.header("Authorization"), QByteArray("Basic abc=="));
        QCOMPARE(recorded.header("X-Mixed-Case"), QByteArray("Value  With Spaces"));
        // With no Content-Type given, the server must see none rather than a default value.
        QCOMPARE(recorded.header("Content-Type"), contentType);
        QCOMPARE(recorded.body, expectedBody);
    }

    // A body streamed from a file arrives whole; a file that cannot be read
    // ends the exchange before anything is sent.
    void bodyIsStreamedFromAFile() {
        FakeBackend backend;
        backend.setReply("POST", "/upload", {.body = "ok", .contentType = "text/plain"});
        HttpClient client;
        QTemporaryDir dir;
        const QString path = dir.filePath("body.bin");
        // 3 MiB plus 5 bytes in a repeating byte pattern, so truncation, reordering or a lost tail
        // fails the comparison below.
        QByteArray body(3 * 1024 * 1024 + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        HttpRequest request = requestTo(backend, "/upload");
        request.method = "POST";
        request.bodyFile = path;
        const auto outcome = run(client, request);
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->data, QByteArray("ok"));
        QVERIFY(backend.requests().first().body == body);

        // The same request with a missing file must fail, and the server count stays at one, so
        // nothing was sent for it.
        request.bodyFile = dir.filePath("missing.bin");
        const auto missing = run(client, request);
        QVERIFY(missing->error);
        QCOMPARE(backend.requests().size(), 1);
    }

    // The inactivity limit ends an exchange in which nothing moves, however
    // long the whole one may take.
    void inactivityEndsAQuietExchange() {
        FakeBackend backend;
        backend.setReply("GET", "/slow", {.body = "late", .delayMs = 3000});
        HttpClient client;
        HttpRequest request = requestTo(backend, "/slow");
        // With timeoutMs at 0, only the 300 ms inactivity limit ends this exchange. The fake waits
        // 3000 ms, so the timedOut error must come well under 2500 ms.
        request.timeoutMs = 0;
        request.inactivityTimeoutMs = 300;
        QElapsedTimer timer;
        timer.start();
        const auto outcome = run(client, request);
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->code, int(HttpError::timedOut));
        QVERIFY(timer.elapsed() < 2500);
    }

    void errorStatusesAreResponses_data() {
        QTest::addColumn<int>("status");
        // Client and server error statuses alike must arrive as a response carrying status, body
        // and headers, never as an error.
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("409") << 409;
        QTest::newRow("429") << 429;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }

    void errorStatusesAreResponses() {
        QFETCH(int, status);
        FakeBackend backend;
        backend.setReply(
            "POST", "/fail",
            {.status = status, .body = R"({"error":"nope"})", .headers = {{"Retry-After", "3"}}});
        HttpClient client;
        HttpRequest request = requestTo(backend, "/fail");
        request.method = "POST";
        request.body = "{}";
        const auto outcome = run(client, request);

        QCOMPARE(outcome->calls, 1);
        QVERIFY2(!outcome->error, qPrintable(outcome->error ? outcome->error->description : ""));
        QCOMPARE(outcome->response->statusCode, status);
        QCOMPARE(outcome->data, QByteArray(R"({"error":"nope"})"));
        QCOMPARE(outcome->response->header("Retry-After"), QByteArray("3"));
        QCOMPARE(outcome->response->header("content-type"), QByteArray("application/json"));
    }

    void followsRedirectsToTheFinalAddress() {
        FakeBackend backend;
        // A relative Location with a query; the final response must report it resolved against the
        // origin, query included.
        backend.setReply("GET", "/old", {.status = 302, .headers = {{"Location", "/new?x=1"}}});
        backend.setReply("GET", "/new", {.body = "moved here"});
        HttpClient client;
        const auto outcome = run(client, requestTo(backend, "/old"));

        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->response->statusCode, 200);
        QCOMPARE(outcome->data, QByteArray("moved here"));
        QCOMPARE(outcome->response->url, backend.origin().resolved(QUrl("/new?x=1")));
    }

    // A request's token and text stay with its origin: a redirect to another
    // port, host or scheme ends it with an error and the other server sees
    // nothing; within the origin the request goes on, headers and body alike.
    void redirectsStayWithinTheOrigin_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location"); // ORIGIN: the other server, PORT: this one's
        QTest::addColumn<bool>("followed");
        // Rows: a path-only Location stays in the origin. The other fake's address differs only in
        // port. The same port under the name localhost counts as another host.
        QTest::newRow("307 within the origin") << QByteArray("POST") << 307 << "/moved" << true;
        QTest::newRow("307 to another port")
            << QByteArray("POST") << 307 << "ORIGIN/moved" << false;
        QTest::newRow("302 to another port")
            << QByteArray("GET") << 302 << "ORIGIN/moved" << false;
        QTest::newRow("307 to another host name")
            << QByteArray("POST") << 307 << "http://localhost:PORT/moved" << false;
    }
    void redirectsStayWithinTheOrigin() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(bool, followed);
        FakeBackend backend;
        FakeBackend other;
        // The placeholders are filled only after both fakes exist, since their ports are known
        // only then.
        location.replace("ORIGIN", other.origin().toString())
            .replace("PORT", QString::number(backend.port()));
        const QString method16 = QString::fromLatin1(method);
        backend.setReply(method16, "/translate",
                         {.status = status, .headers = {{"Location", location.toUtf8()}}});
        backend.setReply(method16, "/moved", {.body = "moved here"});
        other.setReply(method16, "/moved", {.body = "moved here"});
        HttpClient client;
        HttpRequest request = requestTo(backend, "/translate");
        request.method = method;
        request.headers = {{"Authorization", "Bearer secret-token"}};
        if (method == "POST")
            request.body = R"({"data":["the text of the user"]})";
        const auto outcome = run(client, request);

        QCOMPARE(outcome->calls, 1);
        // In every row, the other server must receive nothing.
        QVERIFY(other.requests().isEmpty());
        if (followed) {
            QVERIFY(!outcome->error);
            QCOMPARE(outcome->data, QByteArray("moved here"));
            const auto moved = backend.requests("/moved");
            QCOMPARE(moved.size(), 1);
            // Within the origin, the Authorization header and the POST body both survive the 307.
            QCOMPARE(moved[0].header("Authorization"), QByteArray("Bearer secret-token"));
            QCOMPARE(moved[0].body, request.body);
        } else {
            QVERIFY(outcome->error);
            QCOMPARE(outcome->error->code, int(HttpError::badServerResponse));
            // A refused redirect ends with the client's fixed refusal error, the same code and
            // text for a port, host or method change.
            QCOMPARE(outcome->error->description, platform::refusedRedirectError().description);
            QVERIFY(backend.requests("/moved").isEmpty());
        }
    }

    // A redirect that cannot be followed is a response with its status,
    // never a transport failure.
    void unfollowedRedirectsAreResponses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // empty: none
        // Rows: a redirect status without Location, a scheme the client cannot fetch, a local
        // file, and /loop pointing at itself, which can never settle. Each must come back as the
        // redirect response itself.
        QTest::newRow("302 without Location") << 302 << QByteArray();
        QTest::newRow("301 without Location") << 301 << QByteArray();
        QTest::newRow("307 without Location") << 307 << QByteArray();
        QTest::newRow("302 to an unknown scheme") << 302 << QByteArray("nope://elsewhere/x");
        QTest::newRow("307 to a local file") << 307 << QByteArray("file://LOCAL");
        QTest::newRow("302 to itself for ever") << 302 << QByteArray("/loop");
    }
    void unfollowedRedirectsAreResponses() {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        FakeBackend backend;
        QTemporaryDir dir;
        QFile local(dir.filePath("local.txt"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("local secret");
        local.close();
        location.replace("LOCAL", local.fileName().toUtf8());
        FakeBackend::Reply reply{.status = status, .body = R"({"moved":true})"};
        if (!location.isEmpty())
            reply.headers = {{"Location", location}};
        backend.setReply("GET", "/loop", reply);
        HttpClient client;
        const auto outcome = run(client, requestTo(backend, "/loop"));

        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->error);
        QVERIFY(outcome->response);
        QCOMPARE(outcome->response->statusCode, status);
        QVERIFY(outcome->data);
        // The redirect's own body must be there, and never the local file's text.
        QVERIFY(!outcome->data->contains("local secret"));
    }

    // A reply body past the request's bound is not read on: the reply comes
    // with its status and an empty body, which no reader accepts.
    void oversizedBodiesArriveEmpty_data() {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("kept");
        // Worked rows: a bound equal to the size keeps all 4096 bytes, while one byte over empties
        // the body. A bound of 0 means no limit, so 3,000,000 bytes arrive. The default bound plus
        // one byte is cut as well.
        QTest::newRow("at the bound") << qint64(4096) << 4096 << true;
        QTest::newRow("one byte over") << qint64(4096) << 4097 << false;
        QTest::newRow("far over") << qint64(4096) << 3'000'000 << false;
        QTest::newRow("no bound") << qint64(0) << 3'000'000 << true;
        QTest::newRow("over the default") << HttpRequest::kDefaultMaxBodyBytes
                                          << int(HttpRequest::kDefaultMaxBodyBytes) + 1 << false;
    }
    void oversizedBodiesArriveEmpty() {
        QFETCH(qint64, bound);
        QFETCH(int, size);
        QFETCH(bool, kept);
        FakeBackend backend;
        const QByteArray body(size, 'x');
        backend.setReply("GET", "/big", {.body = body, .contentType = "text/plain"});
        HttpClient client;
        HttpRequest request = requestTo(backend, "/big");
        request.maxBodyBytes = bound;
        const auto outcome = run(client, request);

        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->error);
        QVERIFY(outcome->response);
        QCOMPARE(outcome->response->statusCode, 200);
        QVERIFY(outcome->data);
        // With or without cutting, the reply keeps status 200 and no error; only the body size
        // tells them apart.
        QCOMPARE(outcome->data->size(), kept ? size : 0);
    }

    // Every request's outcome goes to "quorindel.network": a failure as a
    // warning, shown by default, a success as a debug line, shown once a rule
    // turns it on. A line names the address without its query, never a
    // header or a body.
    void outcomesAreLoggedWithoutSecrets() {
        // Static so the capture-less lambda installed as message handler, which must convert to a
        // function pointer, can reach it.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // Only messages from categories that start with quorindel. are kept.
                if (QByteArray(context.category).startsWith("quorindel."))
                    lines << QString::fromLatin1(context.category) + ": " + message;
            });
        // Puts back the previous handler and clears the filter rules on every exit, failed checks
        // included, so later tests log normally.
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        FakeBackend backend;
        backend.setReply("GET", "/fail", {.status = 503, .body = "secret body"});
        backend.setReply("GET", "/ok", {.status = 200, .body = "secret body"});
        HttpClient client;
        HttpRequest failing = requestTo(backend, "/fail?text=secret%20words");
        failing.headers = {{"Authorization", "Bearer secret-token"}};
        HttpRequest succeeding = requestTo(backend, "/ok?text=secret%20words");
        succeeding.headers = failing.headers;

        // Under the default rules the successful request's debug line is hidden, so nothing is
        // recorded.
        run(client, succeeding);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        run(client, failing);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("quorindel.network: GET "));
        // A failure line names the category, the method, the path without its query, and the HTTP
        // status.
        QVERIFY(lines[0].contains("/fail: HTTP 503"));

        // Turns on every level of all quorindel categories, so the success's debug line now
        // appears.
        QLoggingCategory::setFilterRules(QStringLiteral("quorindel.*=true"));
        run(client, succeeding);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains("/ok: HTTP 200"));
        // The query, the token and the body all contain the word secret, and none may reach a
        // logged line.
        for (const QString& line : std::as_const(lines))
            QVERIFY2(!line.contains("secret"), qPrintable(line));
    }

    void transportFailuresBecomeErrors() {
        FakeBackend backend;
        HttpClient client;

        // The server closes the connection without answering. The network
        // stack may try once more before it gives up.
        backend.setReply("GET", "/drop", {.dropConnection = true});
        auto outcome = run(client, requestTo(backend, "/drop"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->response && !outcome->data);
        // A transport failure gives neither response nor data, only an error with its code and
        // fixed text.
        QCOMPARE(outcome->errorCode(), int(HttpError::networkConnectionLost));
        QCOMPARE(outcome->error->description, QString("The network connection was lost."));

        // Once the fake refuses connections, any path fails with cannotConnectToHost.
        backend.refuseConnections();
        outcome = run(client, requestTo(backend, "/any"));
        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->response && !outcome->data);
        QCOMPARE(outcome->errorCode(), int(HttpError::cannotConnectToHost));
        QCOMPARE(outcome->error->description, QString("Could not connect to the server."));
    }

    void badAddressesFailWithoutSending_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << QUrl();
        // Strict parsing rejects the space in the host and the out-of-range port, giving an
        // invalid URL.
        QTest::newRow("invalid") << QUrl("http://exa mple.com:99999/", QUrl::StrictMode);
    }

    void badAddressesFailWithoutSending() {
        QFETCH(QUrl, url);
        HttpClient client;
        HttpRequest request;
        request.url = url;
        const auto outcome = run(client, request);
        QCOMPARE(outcome->calls, 1);
        // An empty or invalid URL still completes exactly once, with badURL and no server
        // involved.
        QCOMPARE(outcome->errorCode(), int(HttpError::badURL));
    }

    void timeOutAbortsTheExchange() {
        FakeBackend backend;
        const int replyDelayMs = 2000;
        backend.setReply("GET", "/slow", {.body = "late", .delayMs = replyDelayMs});
        HttpClient client;
        QElapsedTimer elapsed;
        elapsed.start();
        // The 300 ms given to requestTo must end the exchange long before the 2000 ms reply is
        // due.
        const auto outcome = run(client, requestTo(backend, "/slow", 300));

        QCOMPARE(outcome->calls, 1);
        QCOMPARE(outcome->errorCode(), int(HttpError::timedOut));
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->description, QString("The request timed out."));
        QVERIFY(!outcome->data && !outcome->response);
        // The late reply, once its time has come, changes nothing.
        QTest::qWait(std::max<int>(0, replyDelayMs + 200 - int(elapsed.elapsed())));
        QCOMPARE(outcome->calls, 1);
    }

    void cancelCompletesOnceAndLater() {
        FakeBackend backend;
        const int replyDelayMs = 800;
        backend.setReply("GET", "/slow", {.body = "late", .delayMs = replyDelayMs});
        HttpClient client;
        auto outcome = std::make_shared<Outcome>();
        auto task = client.dataTask(requestTo(backend, "/slow"), recordInto(outcome));
        QElapsedTimer elapsed;
        elapsed.start();
        task->resume();
        // Cancels only once the server has the request, so a live exchange is the one cancelled.
        QVERIFY(backend.waitForRequests(1));

        task->cancel();
        // The task counts as finished right after cancel, yet the completion arrives later from
        // the event loop; the second cancel adds no call.
        QVERIFY(task->isFinished());
        QCOMPARE(outcome->calls, 0); // never from inside cancel()
        task->cancel();
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->errorCode(), int(HttpError::cancelled));
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->description, QString("cancelled"));
        // The late reply, once its time has come, changes nothing.
        QTest::qWait(std::max<int>(0, replyDelayMs + 200 - int(elapsed.elapsed())));
        QCOMPARE(outcome->calls, 1);
    }

    // A cancel before resume: resume then delivers the cancelled completion once, and no request
    // reaches the server.
    void cancelBeforeResumeSendsNothing() {
        FakeBackend backend;
        HttpClient client;
        auto outcome = std::make_shared<Outcome>();
        auto task = client.dataTask(requestTo(backend, "/never"), recordInto(outcome));
        task->cancel();
        QCOMPARE(outcome->calls, 0);
        task->resume();
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->errorCode(), int(HttpError::cancelled));
        QTest::qWait(200);
        QCOMPARE(outcome->calls, 1);
        QVERIFY(backend.requests().isEmpty());
    }

    void cancelAfterTheReplyChangesNothing() {
        FakeBackend backend;
        backend.setReply("GET", "/fast", {.body = "done"});
        HttpClient client;
        auto outcome = std::make_shared<Outcome>();
        auto task = client.dataTask(requestTo(backend, "/fast"), recordInto(outcome));
        task->resume();
        QTRY_VERIFY(task->isFinished());
        // A cancel after the task has finished keeps the successful outcome and adds no call.
        task->cancel();
        QTRY_COMPARE(outcome->calls, 1);
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->data, QByteArray("done"));
    }

    void droppedTaskStillCompletesOnce() {
        FakeBackend backend;
        backend.setReply("GET", "/slow", {.body = "kept", .delayMs = 200});
        HttpClient client;
        auto outcome = std::make_shared<Outcome>();
        std::weak_ptr<platform::HttpTask> weak;
        {
            // The only strong pointer the test holds goes out of scope here; the running task must
            // stay alive regardless.
            auto task = client.dataTask(requestTo(backend, "/slow"), recordInto(outcome));
            task->resume();
            weak = task;
        }
        // Still alive after the scope, so the client holds it until the completion, and lets it go
        // afterwards.
        QVERIFY(!weak.expired());
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->data, QByteArray("kept"));
        // Once the completion has run, nothing keeps the task any more.
        QTRY_VERIFY(weak.expired());
        QTest::qWait(100);
        QCOMPARE(outcome->calls, 1);
    }

    void reportsProgressBothWays() {
        FakeBackend backend;
        // 200 KiB comes down and 150 KiB goes up; each direction's last progress pair is checked
        // against these sizes.
        const QByteArray big(200 * 1024, 'x');
        backend.setReply("POST", "/upload", {.body = big, .contentType = "text/plain"});
        HttpClient client;
        HttpRequest request = requestTo(backend, "/upload");
        request.method = "POST";
        request.body = QByteArray(150 * 1024, 'y');
        auto outcome = std::make_shared<Outcome>();
        auto task = client.dataTask(request, recordInto(outcome));
        QList<QPair<qint64, qint64>> uploads;
        QList<QPair<qint64, qint64>> downloads;
        connect(task.get(), &platform::HttpTask::uploadProgress, this,
                [&](qint64 sent, qint64 total) {
                    uploads.append({sent, total});
                });
        connect(task.get(), &platform::HttpTask::downloadProgress, this,
                [&](qint64 received, qint64 total) {
                    downloads.append({received, total});
                });
        task->resume();
        QTRY_COMPARE(outcome->calls, 1);

        QCOMPARE(outcome->data->size(), big.size());
        QVERIFY(!uploads.isEmpty());
        // The last upload pair must be (153600, 153600) and the last download (204800, 204800): at
        // the end, the amount moved equals the total.
        QCOMPARE(uploads.last(),
                 qMakePair(qint64(request.body.size()), qint64(request.body.size())));
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(downloads.last(), qMakePair(qint64(big.size()), qint64(big.size())));
    }

    void mapsQtErrorsToPlatformCodes_data() {
        QTest::addColumn<int>("qtError");
        QTest::addColumn<int>("code");
        // Each row gives a Qt network error and the platform code it must map to. The session,
        // temporary and background failures all give notConnectedToInternet; too many redirects, a
        // refused proxy and an unknown network error give unknown.
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError)
                                 << int(HttpError::cannotConnectToHost);
        QTest::newRow("host not found")
            << int(QNetworkReply::HostNotFoundError) << int(HttpError::cannotFindHost);
        QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError)
                                << int(HttpError::networkConnectionLost);
        QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << int(HttpError::timedOut);
        QTest::newRow("cancelled")
            << int(QNetworkReply::OperationCanceledError) << int(HttpError::cancelled);
        QTest::newRow("session") << int(QNetworkReply::NetworkSessionFailedError)
                                 << int(HttpError::notConnectedToInternet);
        QTest::newRow("temporary") << int(QNetworkReply::TemporaryNetworkFailureError)
                                   << int(HttpError::notConnectedToInternet);
        QTest::newRow("background") << int(QNetworkReply::BackgroundRequestNotAllowedError)
                                    << int(HttpError::notConnectedToInternet);
        QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError)
                             << int(HttpError::secureConnectionFailed);
        QTest::newRow("scheme") << int(QNetworkReply::ProtocolUnknownError)
                                << int(HttpError::unsupportedURL);
        QTest::newRow("redirects")
            << int(QNetworkReply::TooManyRedirectsError) << int(HttpError::unknown);
        QTest::newRow("proxy") << int(QNetworkReply::ProxyConnectionRefusedError)
                               << int(HttpError::unknown);
        QTest::newRow("unknown network")
            << int(QNetworkReply::UnknownNetworkError) << int(HttpError::unknown);
    }

    void mapsQtErrorsToPlatformCodes() {
        QFETCH(int, qtError);
        QFETCH(int, code);
        // Checks the mapping function alone, with the Qt error passed as a plain int and no
        // request made.
        QCOMPARE(platform::httpErrorCode(qtError), code);
    }
};

QUORINDEL_TEST(HttpClientTest)
#include "tst_HttpClient.moc"
