/*
 * Drives the analytics client against a local fake server to pin down its wire format and queue
 * rules. Each test builds a fresh fake backend and client. setUp points the client at the fake and
 * stretches the flush timer so that only an explicit flush or the twenty-event threshold sends. It
 * also makes the fake answer batch posts with success. The tests check the exact JSON of a batch,
 * how the batch path follows the host, that an unusable key or host disables the client, how
 * identify and reset change the id on later events, that failed, refused or redirected posts keep
 * events for the next flush, and that the waiting queue is capped by dropping the oldest.
 */
#include "platform/HttpAnalyticsClient.h"
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using platform::HttpAnalyticsClient;
using testsupport::FakeBackend;

namespace {

// Any non-empty key serves; tests only compare it back from the posted body.
const QString kKey = QStringLiteral("phc_test_key");

// Accepts only a UUID in 8-4-4-4-12 hex groups with uppercase letters; lowercase hex, braces or
// surrounding text fail the match.
bool isUpperUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// A client pointed at the fake backend, flushing only when told to.
void setUp(HttpAnalyticsClient& client, FakeBackend& backend, const QString& host = {}) {
    // 600000 ms is ten minutes, far beyond any test here, so the timer never fires on its own
    // unless a test shortens it.
    client.setFlushInterval(600'000);
    // An empty host argument selects the fake's own origin; tests pass a host to check path
    // joining.
    client.setup({kKey, host.isEmpty() ? backend.origin().toString() : host, true, true});
    backend.setReply("POST", "/batch/", {.body = R"({"status":1})"});
}

QJsonArray batchOf(const FakeBackend::RecordedRequest& request) {
    // Pulls the events array out of a recorded post's JSON body.
    return request.json()["batch"].toArray();
}

QStringList eventNames(const QJsonArray& batch) {
    QStringList names;
    for (const QJsonValue& event : batch)
        names.append(event["event"].toString());
    return names;
}

} // namespace

class HttpAnalyticsClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postsBatchInItsExactShape() {
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend);
        QVERIFY(client.isEnabled());

        // One second of slack on each side lets the timestamp check pass despite clock granularity
        // and millisecond rounding.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        client.capture("App Opened", {{"count", 3}, {"name", "first"}, {"flag", true}});
        client.capture("Second", {});
        // Both events stay queued: with the long timer and fewer than twenty waiting, capture
        // alone sends nothing.
        QCOMPARE(client.waitingEventCount(), 2);
        QVERIFY(backend.requests().isEmpty());
        client.flush();
        QVERIFY(backend.waitForRequests(1));

        const auto request = backend.requests().first();
        QCOMPARE(request.method, QString("POST"));
        QCOMPARE(request.path, QString("/batch/"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = request.json().object();
        // keys() comes back in sorted order and the expected list is alphabetical, so this
        // requires exactly these two keys and no others, as the next key check does for each
        // event.
        QCOMPARE(body.keys(), QStringList({"api_key", "batch"}));
        QCOMPARE(body["api_key"].toString(), kKey);

        const QJsonArray batch = body["batch"].toArray();
        QCOMPARE(batch.size(), 2);
        const QJsonObject first = batch[0].toObject();
        QCOMPARE(first.keys(), QStringList({"distinct_id", "event", "properties", "timestamp"}));
        QCOMPARE(first["event"].toString(), QString("App Opened"));
        QCOMPARE(first["distinct_id"].toString(), client.distinctId());
        QCOMPARE(first["properties"].toObject(),
                 QJsonObject({{"count", 3}, {"name", "first"}, {"flag", true}}));
        const QString timestamp = first["timestamp"].toString();
        // The timestamp must be UTC with a Z suffix and must parse with milliseconds.
        QVERIFY2(timestamp.endsWith('Z'), qPrintable(timestamp));
        const QDateTime when = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
        QVERIFY(when.isValid());
        QVERIFY(when >= before && when <= QDateTime::currentDateTimeUtc().addSecs(1));
        QCOMPARE(batch[1]["event"].toString(), QString("Second"));
        QCOMPARE(batch[1]["properties"].toObject(), QJsonObject());

        // Delivered events are not sent again.
        QTRY_VERIFY(!client.isPosting());
        // Once the post succeeded the queue is empty; a second flush with nothing waiting must
        // send no request, which is checked after a 100 ms wait.
        QCOMPARE(client.waitingEventCount(), 0);
        client.flush();
        QTest::qWait(100);
        QCOMPARE(backend.requests().size(), 1);
    }

    void batchAddressFollowsTheHost_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("path");
        // Host suffix and the expected batch path. '', '/' and '/ingest/' must give /batch/,
        // /batch/ and /ingest/batch/, so no doubled slash appears and a path prefix is kept.
        QTest::newRow("bare origin") << ""
                                     << "/batch/";
        QTest::newRow("trailing slash") << "/"
                                        << "/batch/";
        QTest::newRow("path prefix") << "/ingest/"
                                     << "/ingest/batch/";
    }

    void batchAddressFollowsTheHost() {
        QFETCH(QString, suffix);
        QFETCH(QString, path);
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend, backend.origin().toString() + suffix);
        client.capture("Event", {});
        client.flush();
        QVERIFY(backend.waitForRequests(1));
        QCOMPARE(backend.requests().first().path, path);
    }

    void sendsNothingWithoutKeyOrHost_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("host"); // "ORIGIN" stands for the fake's origin
        // Rows cover empty and whitespace-only keys, and hosts that are empty, not an address,
        // lack a scheme, or use a scheme other than http.
        QTest::newRow("no key") << ""
                                << "ORIGIN";
        QTest::newRow("blank key") << "  "
                                   << "ORIGIN";
        QTest::newRow("no host") << kKey << "";
        QTest::newRow("not an address") << kKey << "not a host";
        QTest::newRow("no scheme") << kKey << "127.0.0.1";
        QTest::newRow("other scheme") << kKey << "ftp://127.0.0.1/";
    }

    void sendsNothingWithoutKeyOrHost() {
        QFETCH(QString, key);
        QFETCH(QString, host);
        FakeBackend backend;
        HttpAnalyticsClient client;
        // A 50 ms timer would send within the 200 ms wait below if the client had queued anything,
        // so the timer path is covered as well.
        client.setFlushInterval(50);
        client.setup({key, host == "ORIGIN" ? backend.origin().toString() : host, true, true});
        QVERIFY(!client.isEnabled());

        // 25 events pass the twenty-event threshold, so the size trigger is exercised too.
        for (int i = 0; i < 25; ++i)
            client.capture(QStringLiteral("Event %1").arg(i), {{"i", i}});
        client.flush();
        // A disabled client keeps no events at all, rather than only holding them back.
        QCOMPARE(client.waitingEventCount(), 0);
        QTest::qWait(200);
        QVERIFY(backend.requests().isEmpty());
    }

    void identifyAndResetChangeTheDistinctId() {
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend);

        const QString anonymous = client.distinctId();
        QVERIFY2(isUpperUuid(anonymous), qPrintable(anonymous));
        client.capture("Before", {});
        // Each event keeps the id current when it was captured. Before gets the anonymous UUID,
        // Identified gets user-42, and After reset gets a new UUID that differs from the first.
        client.identify("user-42");
        client.capture("Identified", {});
        client.reset();
        client.capture("After reset", {});
        const QString fresh = client.distinctId();
        QVERIFY2(isUpperUuid(fresh), qPrintable(fresh));
        QVERIFY(fresh != anonymous);

        client.flush();
        QVERIFY(backend.waitForRequests(1));
        const QJsonArray batch = batchOf(backend.requests().first());
        QCOMPARE(batch.size(), 3);
        QCOMPARE(batch[0]["distinct_id"].toString(), anonymous);
        QCOMPARE(batch[1]["distinct_id"].toString(), QString("user-42"));
        QCOMPARE(batch[2]["distinct_id"].toString(), fresh);
    }

    void failedPostIsRetriedAtNextFlush_data() {
        QTest::addColumn<bool>("serverDown");
        // false answers the first post with a queued 500; true refuses connections. Both must
        // count as a failed delivery.
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("connection refused") << true;
    }

    void failedPostIsRetriedAtNextFlush() {
        QFETCH(bool, serverDown);
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend);
        if (serverDown)
            backend.refuseConnections();
        else
            backend.queueReplies("POST", "/batch/", {{.status = 500, .body = "{}"}});

        client.capture("One", {});
        client.capture("Two", {});
        client.flush();
        QTRY_VERIFY(!client.isPosting());
        // Both events are still waiting after the failed post.
        QCOMPARE(client.waitingEventCount(), 2);

        if (serverDown)
            QVERIFY(backend.acceptConnections());
        client.capture("Three", {});
        client.flush();
        QTRY_VERIFY(!client.isPosting());
        QCOMPARE(client.waitingEventCount(), 0);

        const auto posts = backend.requests("/batch/");
        // A refused connection leaves no recorded request, so only the retry shows; with the 500
        // both posts do. Either way the last post carries the older events first, then Three.
        QCOMPARE(posts.size(), serverDown ? 1 : 2);
        QCOMPARE(eventNames(batchOf(posts.last())), QStringList({"One", "Two", "Three"}));
    }

    // The batch carries the project key: a redirect to another origin is not
    // followed, and the events wait for the next flush.
    void aRedirectElsewhereKeepsTheBatch() {
        FakeBackend backend;
        FakeBackend other;
        HttpAnalyticsClient client;
        setUp(client, backend);
        other.setReply("POST", "/batch/", {.body = R"({"status":1})"});
        // Absolute address of the second fake's batch path, used as the Location of a 307.
        const QByteArray elsewhere = other.origin().toString().toUtf8() + "/batch/";
        backend.queueReplies("POST", "/batch/",
                             {{.status = 307, .headers = {{"Location", elsewhere}}}});
        client.capture("One", {});
        client.flush();
        QTRY_VERIFY(!client.isPosting());
        // The single event is still waiting, the first fake saw one post, and the second fake saw
        // nothing.
        QCOMPARE(client.waitingEventCount(), 1);
        QCOMPARE(backend.requests("/batch/").size(), 1);
        QVERIFY(other.requests().isEmpty());
    }

    void flushesWhenTwentyWaitAndOnTheTimer() {
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend);

        // Nineteen events stay below the threshold, and nothing is sent within 100 ms. The
        // twentieth sends at once without a flush, as a batch of exactly 20.
        for (int i = 0; i < 19; ++i)
            client.capture("Event", {});
        QTest::qWait(100);
        QVERIFY(backend.requests().isEmpty());
        client.capture("Event", {});
        QVERIFY(backend.waitForRequests(1));
        QCOMPARE(batchOf(backend.requests().first()).size(), 20);

        QTRY_VERIFY(!client.isPosting());
        // A 100 ms interval lets the timer alone send the single event within the 2000 ms wait.
        client.setFlushInterval(100);
        client.capture("Timed", {});
        QVERIFY(backend.waitForRequests(2, 2000));
        QCOMPARE(eventNames(batchOf(backend.requests().last())), QStringList({"Timed"}));
    }

    void waitingEventsAreCappedDroppingTheOldest() {
        FakeBackend backend;
        HttpAnalyticsClient client;
        setUp(client, backend);
        // Only the first post gets the 503.
        backend.queueReplies("POST", "/batch/", {{.status = 503, .body = "{}"}});

        // The first 20 go out at once and fail; the rest pile up meanwhile.
        for (int i = 0; i < 520; ++i)
            client.capture(QStringLiteral("e%1").arg(i), {});
        QTRY_VERIFY(!client.isPosting());
        // Worked numbers: 520 are captured. e0 to e19 go out at once and fail, and e20 to e519
        // pile up meanwhile. With all 520 waiting, the cap keeps the newest, so e0 to e19 are the
        // ones dropped.
        QCOMPARE(client.waitingEventCount(), HttpAnalyticsClient::kMaxWaitingEvents);

        client.flush();
        // The second recorded request is the retry, answered by the success reply from setUp, and
        // it carries all 500 kept events in order.
        QVERIFY(backend.waitForRequests(2));
        const QStringList names = eventNames(batchOf(backend.requests().last()));
        QCOMPARE(names.size(), 500);
        QCOMPARE(names.first(), QString("e20"));
        QCOMPARE(names.last(), QString("e519"));
    }
};

QUORINDEL_TEST(HttpAnalyticsClientTest)
#include "tst_HttpAnalyticsClient.moc"
