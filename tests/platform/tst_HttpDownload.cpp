/*
 * Drives HttpDownloadTask against a fake backend and a streaming server, and checks what lands on
 * disk and what the two callbacks report. Each test builds a request with requestTo and passes it,
 * with a file path and a shared DownloadOutcome, to makeTask. It then calls resume() and waits
 * until the completion callback has run. The outcome records every progress pair and the last
 * completion, and its call count lets a test assert that completion fired exactly once. init and
 * cleanup give every test function and data row a fresh backend and temporary folder.
 */
#include "platform/HttpDownload.h"
#include "support/FakeBackend.h"
#include "support/FileMode.h"
#include "support/StreamingServer.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace DownloadErrorCode = platform::DownloadErrorCode;
using platform::DownloadLimits;
using platform::HttpDownloadTask;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using testsupport::FakeBackend;
using testsupport::StreamingServer;

namespace {

// Filled in by the callbacks from makeTask; calls counts completions, and written stays -1 until
// the first one arrives.
struct DownloadOutcome {
    int calls = 0;
    std::optional<HttpResponse> response;
    qint64 written = -1;
    std::optional<HttpError> error;
    // Each (received, total) pair, in the order the progress callback reported it.
    QList<QPair<qint64, qint64>> progress;
};

// Both callbacks capture the shared outcome by value, so it stays valid for as long as the task
// may call them, even after the test drops its own handle. The completion callback overwrites the
// earlier fields, so only the last completion is kept, while calls shows how many there were.
std::shared_ptr<HttpDownloadTask> makeTask(const HttpRequest& request, const QString& path,
                                           const std::shared_ptr<DownloadOutcome>& outcome,
                                           const DownloadLimits& limits = {}) {
    return HttpDownloadTask::create(
        request, path,
        [outcome](qint64 received, qint64 total) {
            outcome->progress.append({received, total});
        },
        [outcome](std::optional<HttpResponse> response, qint64 written,
                  std::optional<HttpError> error) {
            ++outcome->calls;
            outcome->response = std::move(response);
            outcome->written = written;
            outcome->error = std::move(error);
        },
        limits);
}

// A pattern that does not repeat every 256 bytes, so a shifted or duplicated chunk changes the
// file: byte 300 is (2100 + 1) & 0xff = 53, while byte 44 is 308 & 0xff = 52.
QByteArray patternBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A missing or unreadable file yields an empty array, so these checks cannot tell a missing file
// from an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class HttpDownloadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QTemporaryDir> dir;

    // Resolves a path against the fake backend's origin, so the request reaches the server created
    // in init().
    HttpRequest requestTo(const QString& path, int timeoutMs = 10000) const {
        HttpRequest request;
        request.url = backend->origin().resolved(QUrl(path));
        request.timeoutMs = timeoutMs;
        return request;
    }

private Q_SLOTS:
    // Qt calls this before every test function and every data row, so each case gets its own
    // backend and folder.
    void init() {
        backend = std::make_unique<FakeBackend>();
        dir = std::make_unique<QTemporaryDir>();
    }
    // Drops the backend first, then the temporary folder, which QTemporaryDir deletes together
    // with its contents.
    void cleanup() {
        backend.reset();
        dir.reset();
    }

    // A large body lands in the file whole, with progress up to its size,
    // and the request carries the headers given.
    void streamsTheBodyIntoTheFile() {
        // Three MiB plus 17 bytes, so the size is not a multiple of a power-of-two chunk and the
        // last piece is partial.
        const QByteArray body = patternBytes(3 * 1024 * 1024 + 17);
        FakeBackend::Reply reply;
        reply.body = body;
        reply.contentType = "application/zip";
        backend->setReply("GET", "/files/a.zip", reply);
        HttpRequest request = requestTo("/files/a.zip");
        request.headers = {{"X-Test", "1"}};
        const QString path = dir->filePath("a.zip");
        auto outcome = std::make_shared<DownloadOutcome>();
        auto task = makeTask(request, path, outcome);
        task->resume();
        task.reset(); // a started task keeps itself alive
        // Allows 15 seconds for the large body; the wait ends as soon as the first completion has
        // been recorded.
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 15000));

        QVERIFY(!outcome->error);
        QCOMPARE(outcome->response->statusCode, 200);
        QCOMPARE(outcome->response->header("content-type"), QByteArray("application/zip"));
        QCOMPARE(outcome->written, qint64(body.size()));
        QVERIFY(readFile(path) == body);
        QVERIFY(!outcome->progress.isEmpty());
        // The final report has received equal to total, and both equal the body size.
        QCOMPARE(outcome->progress.last(), (QPair<qint64, qint64>(body.size(), body.size())));
        // Progress never goes backwards.
        for (int i = 1; i < outcome->progress.size(); ++i)
            QVERIFY(outcome->progress[i].first >= outcome->progress[i - 1].first);
        QCOMPARE(backend->requests("/files/a.zip").size(), 1);
        QCOMPARE(backend->requests("/files/a.zip")[0].header("X-Test"), QByteArray("1"));
        // A short wait after completion gives a second completion time to arrive, so calls == 1
        // shows there was only one.
        QTest::qWait(50);
        QCOMPARE(outcome->calls, 1);
    }

    // The file is the user's alone from its creation on, also when a file
    // of a wider mode was there before.
    void theFileIsPrivateWhileItIsWritten() {
        FakeBackend::Reply reply;
        reply.body = "secret";
        // The delay keeps the transfer open, so the mode check right after resume() sees the file
        // before any body bytes arrive.
        reply.delayMs = 300;
        backend->setReply("GET", "/files/p.pdf", reply);
        const QString path = dir->filePath("p.download");
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        // Leaves the earlier file readable by group and others (0644), so the later 0600 check
        // covers a file that already existed, not only a newly created one.
        QVERIFY(earlier.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ReadOther));
        auto outcome = std::make_shared<DownloadOutcome>();
        auto task = makeTask(requestTo("/files/p.pdf"), path, outcome);
        task->resume();
        // Checked as soon as resume() returns: the file must already have owner-only mode before
        // the event loop runs.
        QCOMPARE(testsupport::modeOf(path), 0600);
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 15000));
        QVERIFY(!outcome->error);
        QCOMPARE(testsupport::modeOf(path), 0600);
        QCOMPARE(readFile(path), QByteArray("secret"));
    }

    // An error status is a response: the caller sees the status and decides.
    void anErrorStatusIsAResponse() {
        FakeBackend::Reply reply;
        reply.status = 404;
        reply.body = "missing";
        backend->setReply("GET", "/files/b.zip", reply);
        const QString path = dir->filePath("b.zip");
        auto outcome = std::make_shared<DownloadOutcome>();
        // The temporary task is not kept; as in the first test, a started task stays alive on its
        // own.
        makeTask(requestTo("/files/b.zip"), path, outcome)->resume();
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->response->statusCode, 404);
        // The error body is written to the file like any other body.
        QCOMPARE(readFile(path), QByteArray("missing"));
    }

    // The status comes before the bounds: an error page past the size bound
    // or on a disk without room is the server's answer, not a failure of
    // the download, and only its start is kept.
    void errorPagesAreResponsesWhateverTheirSize_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("scenario");
        QTest::newRow("404 declaring more than the bound") << 404 << "declared";
        QTest::newRow("500 without end") << 500 << "endless";
        QTest::newRow("503 on a disk without room to spare") << 503 << "full";
    }
    void errorPagesAreResponsesWhateverTheirSize() {
        QFETCH(int, status);
        QFETCH(QString, scenario);
        StreamingServer::Script script;
        script.status = status;
        DownloadLimits limits;
        // A 1 MiB bound shared by every row; the endless and declared rows send far more than
        // that.
        limits.maxBytes = 1024 * 1024;
        if (scenario == "declared" || scenario == "endless") {
            script.slice = QByteArray(64 * 1024, 'z');
            script.intervalMs = 0;
            if (scenario == "declared") {
                // Declares 5 MiB, five times the bound, and actually sends that many bytes.
                script.contentLength = 5 * 1024 * 1024;
                script.totalBytes = *script.contentLength;
            }
        } else {
            script.totalBytes = 10;
            script.intervalMs = 10;
            // Requires half the largest qint64 as free space, which no disk has, so every write
            // breaks the rule.
            limits.keepFreeBytes = std::numeric_limits<qint64>::max() / 2;
        }
        StreamingServer stream(script);
        HttpRequest request = requestTo("/");
        request.url = stream.origin().resolved(QUrl("/files/page.zip"));
        const QString path = dir->filePath("page.zip");
        auto outcome = std::make_shared<DownloadOutcome>();
        makeTask(request, path, outcome, limits)->resume();
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));

        QVERIFY2(!outcome->error, qPrintable(outcome->error ? outcome->error->description : ""));
        QVERIFY(outcome->response);
        QCOMPARE(outcome->response->statusCode, status);
        const QByteArray page = readFile(path);
        QCOMPARE(outcome->written, qint64(page.size()));
        if (scenario != "full") {
            // Only the start of the page is kept: at most one 64 KiB slice, all of it 'z'.
            QVERIFY(page.size() > 0 && page.size() <= 64 * 1024);
            QVERIFY(page.count('z') == page.size());
            // The server sent well short of 64 MiB, so the download stopped taking the endless
            // body.
            QVERIFY(stream.bytesSent() < 64 * 1024 * 1024);
        } else {
            // Even with the free-space rule broken, the whole 10-byte page is written.
            QCOMPARE(page, QByteArray(10, 'x'));
        }
    }

    // A download follows a redirect to another origin only when it carries
    // nothing of its own, and never to anything but http(s).
    void redirectsGoOnlyWhereTheyMay_data() {
        QTest::addColumn<QString>("location"); // ORIGIN: the other server, LOCAL: a file here
        QTest::addColumn<bool>("credential");
        QTest::addColumn<QString>("expected"); // followed, refused or unfollowed
        QTest::newRow("to another origin") << "ORIGIN/files/r.zip" << false << "followed";
        QTest::newRow("to another origin with a credential")
            << "ORIGIN/files/r.zip" << true << "refused";
        QTest::newRow("within the origin with a credential")
            << "/files/here.zip" << true << "followed";
        QTest::newRow("to a local file") << "file://LOCAL" << false << "unfollowed";
    }
    void redirectsGoOnlyWhereTheyMay() {
        QFETCH(QString, location);
        QFETCH(bool, credential);
        QFETCH(QString, expected);
        FakeBackend other;
        other.setReply("GET", "/files/r.zip", {.body = "the file"});
        backend->setReply("GET", "/files/here.zip", {.body = "the file"});
        const QString local = dir->filePath("local.txt");
        QFile localFile(local);
        QVERIFY(localFile.open(QIODevice::WriteOnly));
        localFile.write("local secret");
        localFile.close();
        // Decided before the placeholders are replaced, because afterwards the location no longer
        // starts with ORIGIN.
        const bool toOther = location.startsWith("ORIGIN");
        location.replace("ORIGIN", other.origin().toString()).replace("LOCAL", local);
        // The start URL answers 302 with the prepared Location.
        backend->setReply("GET", "/files/start.zip",
                          {.status = 302, .headers = {{"Location", location.toUtf8()}}});
        HttpRequest request = requestTo("/files/start.zip");
        // The Authorization header is what makes the request carry something of its own.
        if (credential)
            request.headers = {{"Authorization", "Bearer secret-token"}};
        const QString path = dir->filePath("r.zip");
        auto outcome = std::make_shared<DownloadOutcome>();
        makeTask(request, path, outcome)->resume();
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));

        if (expected == "refused") {
            QVERIFY(outcome->error);
            QCOMPARE(outcome->error->code, int(HttpError::badServerResponse));
            // The description must match the one refusedRedirectError() gives, not only the code.
            QCOMPARE(outcome->error->description, platform::refusedRedirectError().description);
            // A refused redirect leaves no file behind.
            QVERIFY(!QFileInfo::exists(path));
        } else {
            QVERIFY(!outcome->error);
            QVERIFY(outcome->response);
            // An unfollowed redirect completes with the 302 itself and an empty file.
            QCOMPARE(outcome->response->statusCode, expected == "followed" ? 200 : 302);
            QCOMPARE(readFile(path), expected == "followed" ? QByteArray("the file") : QByteArray());
        }
        // The other backend is asked only when the redirect to it was followed.
        QCOMPARE(other.requests().size(), expected == "followed" && toOther ? 1 : 0);
    }

    // Every failure ends with one completion carrying the error and leaves
    // no file behind.
    void failuresLeaveNoFile_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("code");
        QTest::newRow("cancelled mid-transfer") << "cancel" << int(HttpError::cancelled);
        QTest::newRow("no data within the time allowed") << "idle" << int(HttpError::timedOut);
        QTest::newRow("connection refused") << "refused" << int(HttpError::cannotConnectToHost);
        QTest::newRow("file cannot be created")
            << "uncreatable" << int(DownloadErrorCode::cannotCreateFile);
        QTest::newRow("bad URL") << "badurl" << int(HttpError::badURL);
        QTest::newRow("a trickle below the least rate")
            << "trickle" << int(HttpError::timedOut);
        QTest::newRow("a body without end past the bound")
            << "endless" << int(HttpError::dataLengthExceedsMaximum);
        QTest::newRow("a declared length past the bound")
            << "declared" << int(HttpError::dataLengthExceedsMaximum);
        QTest::newRow("a disk without room to spare")
            << "full" << int(DownloadErrorCode::cannotWriteToFile);
    }
    void failuresLeaveNoFile() {
        QFETCH(QString, scenario);
        QFETCH(int, code);
        FakeBackend::Reply slow;
        slow.body = "late";
        // A three-second delay: longer than the 200 ms idle timeout, and long enough for the
        // cancel row to act while the transfer is open.
        slow.delayMs = 3000;
        backend->setReply("GET", "/files/slow.zip", slow);
        // Only the idle row gets a 200 ms timeout; all the others keep 10 s.
        HttpRequest request = requestTo("/files/slow.zip", scenario == "idle" ? 200 : 10000);
        QString path = dir->filePath("c.zip");
        if (scenario == "refused")
            backend->refuseConnections();
        if (scenario == "uncreatable")
            path = dir->filePath("no/such/folder/c.zip");
        if (scenario == "badurl")
            request.url = QUrl();
        // A second server streams the bodies that the fake backend cannot.
        StreamingServer::Script script;
        DownloadLimits limits;
        if (scenario == "trickle") {
            script.intervalMs = 50; // about 20 bytes a second
            // At 200 bytes a second, a 500 ms window needs about 100 bytes; the trickle brings
            // about 10, so the rate check fails.
            limits.slowWindowMs = 500;
            limits.minBytesPerSecond = 200;
        } else if (scenario == "endless") {
            script.slice = QByteArray(64 * 1024, 'z');
            script.intervalMs = 0;
            // The 2 MiB bound is reached after 32 slices of 64 KiB.
            limits.maxBytes = 2 * 1024 * 1024;
        } else if (scenario == "declared") {
            script.contentLength = 5 * 1024 * 1024;
            // One slice a second keeps the body slow, while the declared 5 MiB alone is past the 1
            // MiB bound.
            script.intervalMs = 1000;
            limits.maxBytes = 1024 * 1024;
        } else if (scenario == "full") {
            limits.keepFreeBytes = std::numeric_limits<qint64>::max() / 2;
        }
        StreamingServer stream(script);
        // Only these three rows go to the streaming server; the others use the fake backend.
        if (scenario == "trickle" || scenario == "endless" || scenario == "declared")
            request.url = stream.origin().resolved(QUrl("/files/stream.zip"));

        auto outcome = std::make_shared<DownloadOutcome>();
        auto task = makeTask(request, path, outcome, limits);
        task->resume();
        if (scenario == "cancel") {
            // Waits until the server sees the request, by which time the file must already exist.
            QVERIFY(backend->waitForRequests(1));
            QVERIFY(QFileInfo::exists(path));
            // Cancels while the server is still holding back its reply, which is delayed by 3 s.
            task->cancel();
            QCOMPARE(outcome->calls, 0); // never inside the call
        }
        QVERIFY(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->code, code);
        QVERIFY(!outcome->error->description.isEmpty());
        // A failure carries no response at all.
        QVERIFY(!outcome->response);
        // Whatever file was created is gone, including the one seen before cancelling.
        QVERIFY(!QFileInfo::exists(path));
        if (scenario == "endless")
            QVERIFY(stream.bytesSent() < 64 * 1024 * 1024);
        task->cancel(); // finished: nothing more
        QTest::qWait(50);
        QCOMPARE(outcome->calls, 1);
    }
};

QUORINDEL_TEST(HttpDownloadTest)
#include "tst_HttpDownload.moc"
