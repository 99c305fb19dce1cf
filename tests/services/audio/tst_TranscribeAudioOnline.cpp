/*
 * Runs the online path of the audio transcription service against a loopback FakeBackend and
 * checks what reaches the server: the exact multipart body and headers, the progress phases, the
 * answer cache, three running jobs with a queue behind them, cancellation, how replies map to
 * errors, and the clean-up of files and handles. Each test gets a fresh temporary home, backend,
 * audio folder, cache store and config from init, and cleanup drops them again. Jobs are started
 * through start, which records phases and the result into a Job that the tests poll with QTRY
 * macros, because completions arrive asynchronously. A DiscardingServer stands in for the backend
 * where a 400 MiB upload must be counted without being kept.
 */
#include "AudioTestDoubles.h"
#include "core/AppConfig.h"
#include "services/apicache/APICacheStore.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/CountingCache.h"
#include "support/FakeBackend.h"
#include "support/OpenFiles.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::FakeBackend;
using testsupport::openHandlesTo;

namespace {

// Sent as the bearer token; onlineJobSendsTheExactBody checks the Authorization header against it
// byte for byte.
const QString kToken = QStringLiteral("test-token-0001");

// What one job reported.
struct Job {
    // Filled by start from the return value of transcribe; the tests pass it to cancel.
    QUuid id;
    QList<AudioTranscribePhaseValue> phases;
    std::optional<TranscribeAudioService::Result> result;
    // Counts completion calls, so a test can tell a job that ended once from one that ended twice
    // or not at all.
    int completions = 0;

    // The handler captures this Job's address, so the Job must stay where it is and outlive every
    // call the service can still make to it; the tests keep it on the stack for the whole test.
    TranscribeAudioService::ProgressHandler progress() {
        return [this](const AudioTranscribePhaseValue& phase) { phases << phase; };
    }
    TranscribeAudioService::CompletionHandler completion() {
        return [this](const TranscribeAudioService::Result& r) {
            result = r;
            ++completions;
        };
    }
    // Both helpers hand the last stored result to the audiotest helpers.
    QString transcript() const { return audiotest::transcriptOf(result); }
    std::optional<AudioTranscribeError> error() const { return audiotest::errorOf(result); }
};

// Turns a phase into short text for comparisons and failure messages; an uploading phase with
// progress 0 gives "uploading 0", and any alternative not tested here falls through to
// "transcribing".
QString phaseText(const AudioTranscribePhaseValue& phase) {
    if (const auto* up = std::get_if<AudioTranscribePhase::uploading>(&phase))
        return QStringLiteral("uploading %1").arg(up->progress);
    if (std::holds_alternative<AudioTranscribePhase::queued>(phase))
        return QStringLiteral("queued");
    if (std::holds_alternative<AudioTranscribePhase::transcribingIndeterminate>(phase))
        return QStringLiteral("indeterminate");
    return QStringLiteral("transcribing");
}

// Every file under `folder`, relative to it, sorted.
QStringList filesUnder(const QString& folder) {
    QStringList found;
    // Hidden and system entries are included and subdirectories are walked, so a staged file in a
    // nested folder still shows up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    // Sorted so that list equality doesn't depend on iteration order.
    found.sort();
    return found;
}

// The disk blocks taken by the files under `folder`, in bytes.
qint64 diskUsedUnder(const QString& folder) {
    qint64 used = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // lstat reports a symlink itself rather than its target, and st_blocks counts allocated
        // 512-byte units, so a sparse file counts only the blocks it really holds; a file whose
        // lstat fails adds nothing.
        struct stat info {};
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) == 0)
            used += qint64(info.st_blocks) * 512;
    }
    return used;
}


// A loopback server that takes an upload of any size, counts it without
// keeping it (all but the head of the body) and answers with a transcript.
class DiscardingServer : public QObject {
public:
    QByteArray head; // the body's first part headers
    qint64 bodyBytes = 0;

    DiscardingServer() {
        // Listens on a free port of the loopback address; origin reads that port back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection per signal, since several can be waiting before the
            // slot runs.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    void serve(QTcpSocket* socket) {
        // Per-connection state lives in shared pointers captured by the readyRead lambda, so each
        // socket keeps its own request headers, announced length and first body bytes.
        auto headers = std::make_shared<QByteArray>();
        // -1 means the request headers have not yet been seen in full; after that it holds the
        // Content-Length.
        auto expected = std::make_shared<qint64>(-1);
        auto start = std::make_shared<QByteArray>();
        // The socket deletes itself once the connection is closed, whether by the peer or by
        // disconnectFromHost.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, headers, expected, start] {
            QByteArray data = socket->readAll();
            // Until the blank line that ends the headers arrives, reads are only accumulated and
            // nothing is counted.
            if (*expected < 0) {
                *headers += data;
                const auto end = headers->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                for (const QByteArray& line : headers->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        *expected = line.mid(15).trimmed().toLongLong();
                // Only the bytes after the header block count as body, and the count starts from
                // zero for this request.
                data = headers->mid(end + 4);
                bodyBytes = 0;
            }
            // Only the first 4096 bytes of the body are kept; everything after them is counted and
            // dropped, so a 400 MiB upload is not held in memory.
            if (start->size() < 4096)
                *start += data.left(4096 - start->size());
            bodyBytes += data.size();
            // The reply waits until the counted body reaches the announced length.
            if (bodyBytes < *expected)
                return;
            // Cuts the kept start at the first blank line after "filename=", so head holds the
            // leading form fields and the file part's own header lines, ending in CRLF CRLF.
            head = start->left(start->indexOf("\r\n\r\n", start->indexOf("filename=")) + 4);
            // The result field is what the large-file test expects back as the transcript
            // "received".
            const QByteArray reply = R"({"result":"received"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
};

} // namespace

// Each private slot is a QTest function with init and cleanup run around it; a slot ending in
// _data supplies the rows for the slot of the same name without the suffix.
class TranscribeAudioOnlineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QTemporaryDir> files;
    std::shared_ptr<APICacheStore> store;
    std::shared_ptr<APICacheService> cache;
    // The same object as cache, kept under its own type so tests can read its waits counter.
    std::shared_ptr<CountingCache> counting;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<TranscribeAudioService> service;

    // The language store, cache and config are handed over as getters that return the current
    // members, so a config assigned later in a test is what the getter returns from then on;
    // speech is a fake, since every job here uses the online engine.
    void makeService() {
        TranscribeAudioFactory::Dependencies deps;
        deps.defaults = nullptr;
        deps.languageStore = [] { return std::make_shared<audiotest::FakeLanguageStore>(QList<LanguageItem>{}); };
        deps.apiCache = [this] { return cache; };
        deps.config = [this] { return config; };
        deps.speech = std::make_shared<audiotest::FakeSpeech>();
        service = TranscribeAudioFactory::make(deps);
    }

    QUrl writeAudio(const QString& name, const QByteArray& bytes) {
        // Writes into the per-test temporary folder, so the file goes away with files in cleanup.
        const QString path = QDir(files->path()).filePath(name);
        QFile file(path);
        // An empty URL is returned if the file cannot be created.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    static QByteArray randomBytes(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Seeded from the size, so a given size gives the same bytes on every run, while different
        // sizes are seeded differently.
        QRandomGenerator generator(42 + quint32(size));
        for (auto& b : bytes)
            b = char(generator.bounded(256));
        return bytes;
    }

    // Defaults to US English and SRT output; the engine is always online, so every job started
    // here takes the upload path.
    QUuid start(Job& job, const QUrl& file, const QString& lang = QStringLiteral("en_US"),
                TranscriptionOutputFormat format = TranscriptionOutputFormat::srt) {
        job.id = service->transcribe(file, lang, format, TranscribeEngine::online, job.progress(),
                                     job.completion());
        return job.id;
    }

    // Files an upload could leave behind: in the runtime folder (memory) or
    // the caches folder (disk) of the temporary home.
    QStringList uploadFolderEntries() const {
        // These are the two places checked after uploads for anything left behind.
        return filesUnder(home->runtimeDir()) + filesUnder(home->cacheHome());
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        // The default script serves the transcript "hello from the server" that several tests
        // expect.
        backend->serveSpeechToText();
        files = std::make_unique<QTemporaryDir>();
        // The cache store lives under the per-test audio folder, so each test starts with an empty
        // cache.
        store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                QDir(files->path()).filePath("cache"));
        counting = std::make_shared<CountingCache>(APICacheFactory::make(store));
        cache = counting;
        // Points the deployment at the loopback backend; the token is set so that requests carry
        // Authorization.
        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        deployment.apiToken = kToken;
        config = AppConfigFactory::make(deployment, QStringLiteral("test"), {});
        makeService();
    }
    void cleanup() {
        // The service's reference is dropped first, then the cache chain it was given, then the
        // backend, and the temporary folders last.
        service.reset();
        cache.reset();
        counting.reset();
        store.reset();
        backend.reset();
        files.reset();
        home.reset();
    }

    void extensionGateRejectsWithoutARequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        // The upper-case extension is expected back lower-cased in the error.
        QTest::newRow("opus") << "voice.OPUS" << "opus";
        // A name without a dot gives an empty extension.
        QTest::newRow("no extension") << "voice" << "";
    }
    void extensionGateRejectsWithoutARequest() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        Job job;
        start(job, writeAudio(name, "data"));
        QCOMPARE(job.completions, 0); // never from inside the call
        QTRY_COMPARE(job.completions, 1);
        QCOMPARE(job.error(), AudioTranscribeError::unsupportedFormat(extension));
        // A rejected file reports no phase and sends no request at all.
        QVERIFY(job.phases.isEmpty());
        QVERIFY(backend->requests().isEmpty());
    }

    // The exact body, headers, phases and clean-up of one upload; the file
    // spans several 1 MiB pieces and its name needs escaping.
    void onlineJobSendsTheExactBody() {
        FakeBackend::SpeechScript script;
        script.transcript = QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n<b>Hi</b>\n");
        backend->serveSpeechToText(script);
        // 2 MiB plus 17 bytes spans two full 1 MiB pieces and a 17-byte tail, so reading across
        // piece boundaries is covered.
        const QByteArray audio = randomBytes(2 * 1024 * 1024 + 17);
        Job job;
        // The name holds a quote, CR and LF; the expected body carries them percent-encoded as
        // %22, %0D and %0A inside filename.
        start(job, writeAudio("Talk \"q\"\r\n.MP3", audio), "de_DE", TranscriptionOutputFormat::vtt);
        QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 10000);
        QCOMPARE(job.transcript(), script.transcript);

        const auto requests = backend->requests(FakeBackend::speechToTextPath);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Authorization"), "Bearer " + kToken.toUtf8());
        const QByteArray type = request.header("Content-Type");
        // The boundary must be an upper-case UUID of 36 characters;
        // largeFileIsStreamedFromWhereItIs relies on that length.
        static const QRegularExpression form(QStringLiteral(
            "^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const auto match = form.match(QString::fromUtf8(type));
        QVERIFY2(match.hasMatch(), type);
        const QByteArray b = match.captured(1).toUtf8();
        // Field order is lang, platform, output_format, then file; the .MP3 extension maps to
        // audio/mpeg, and the closing boundary follows the audio after a CRLF.
        const QByteArray expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"lang\"\r\n\r\nde_DE\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"platform\"\r\n\r\nmacOS\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"output_format\"\r\n\r\nvtt\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Talk %22q%22%0D%0A.MP3\"\r\n" +
            "Content-Type: audio/mpeg\r\n\r\n" + audio + "\r\n--" + b + "--\r\n";
        // Sizes are compared first so that a length mismatch reports both numbers; the 2 MiB
        // bodies themselves are only tested for equality.
        QCOMPARE(request.body.size(), expected.size());
        QVERIFY(request.body == expected);

        // uploading 0 first, fractions below 1, then indeterminate once.
        QVERIFY(job.phases.size() >= 2);
        QCOMPARE(phaseText(job.phases.first()), QStringLiteral("uploading 0"));
        QCOMPARE(phaseText(job.phases.last()), QStringLiteral("indeterminate"));
        // Every phase between the first and the last must be an upload fraction in [0, 1).
        for (qsizetype i = 1; i + 1 < job.phases.size(); ++i) {
            const auto* up = std::get_if<AudioTranscribePhase::uploading>(&job.phases[i]);
            QVERIFY2(up && up->progress >= 0 && up->progress < 1, qPrintable(phaseText(job.phases[i])));
        }
        // After completion no staged copy may remain and the service counts no running task.
        QVERIFY(uploadFolderEntries().isEmpty());
        QCOMPARE(service->activeTaskCount(), 0);
    }

    void identicalJobComesFromTheCache() {
        const QUrl file = writeAudio("a.mp3", "same bytes");
        Job first;
        start(first, file);
        QTRY_COMPARE(first.completions, 1);
        QCOMPARE(first.transcript(), QStringLiteral("hello from the server"));

        // The same content under another name: answered without progress.
        Job second;
        // The same bytes under another name: the cache is found by content, not by file name.
        const QUrl copy = writeAudio("b.mp3", "same bytes");
        // The store follows the completion on the main thread, before the
        // second job's hashing ends.
        start(second, copy);
        QTRY_COMPARE(second.completions, 1);
        QCOMPARE(second.transcript(), QStringLiteral("hello from the server"));
        // The cached answer is reported with the second job's own URL, not the first's.
        QCOMPARE(std::get<AudioTranscribeResult>(*second.result).sourceURL, copy);
        // A cache hit skips the upload, so no phase is reported.
        QVERIFY(second.phases.isEmpty());
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 1);

        // Another format is another key: a new upload.
        Job third;
        // Same file and language but text output: the request count rising to 2 shows that the
        // format is part of the key.
        start(third, file, QStringLiteral("en_US"), TranscriptionOutputFormat::text);
        QTRY_COMPARE(third.completions, 1);
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 2);
    }

    void threeRunAndTheFourthWaits() {
        FakeBackend::SpeechScript script;
        // 700 ms per reply keeps the first three busy long enough for the fourth to be started
        // while they run.
        script.delayMs = 700;
        backend->serveSpeechToText(script);
        Job jobs[4];
        for (int i = 0; i < 3; ++i) {
            // Each file has different bytes, so the jobs never share a cache entry and each needs
            // its own upload.
            start(jobs[i], writeAudio(QStringLiteral("f%1.wav").arg(i), QByteArray(100, char('a' + i))));
            // Waiting for the count after each start fixes the order in which the jobs become
            // active.
            QTRY_COMPARE(service->activeTaskCount(), i + 1);
        }
        start(jobs[3], writeAudio("f3.wav", QByteArray(100, 'z')));
        // The fourth job's only phase so far is queued, while the active count stays at three.
        QTRY_COMPARE(jobs[3].phases.size(), 1);
        QCOMPARE(phaseText(jobs[3].phases.first()), QStringLiteral("queued"));
        QCOMPARE(service->activeTaskCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[3].completions, 1, 10000);
        QCOMPARE(jobs[3].transcript(), QStringLiteral("hello from the server"));
        for (auto& job : jobs)
            QCOMPARE(job.completions, 1);
        // Four uploads, one per job; none was answered from another job's result.
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 4);
        // Queued once, then its own upload.
        QCOMPARE(phaseText(jobs[3].phases.at(1)), QStringLiteral("uploading 0"));
    }

    void cancelWhileHashingStartsNothing() {
        Job cancelled;
        start(cancelled, writeAudio("c.mp3", "cancel me"));
        // Cancelled right after start, before the job could upload.
        service->cancel(cancelled.id);
        Job other;
        start(other, writeAudio("d.mp3", "keep me"));
        QTRY_COMPARE(other.completions, 1);
        // The cancelled job's steps ran before the other's upload ended.
        QTRY_VERIFY(service->activeTaskCount() == 0);
        // Only the other job's request arrived; the cancelled job sent nothing.
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 1);
        QCOMPARE(cancelled.completions, 0);
        // A cancelled job is told nothing: no completion and no phase.
        QVERIFY(cancelled.phases.isEmpty());
    }

    // Aborting the job that uploads never fails a job that waited on it:
    // the waiter registers again and uploads itself.
    void waiterUploadsItselfWhenTheHolderIsCancelled() {
        FakeBackend::SpeechScript script;
        script.delayMs = 600;
        backend->serveSpeechToText(script);
        const QUrl file = writeAudio("same.m4a", "identical content");
        Job holder, waiter;
        start(holder, file);
        // The holder's request has reached the backend before the waiter starts, so the waiter
        // finds the holder's upload in flight.
        QVERIFY(backend->waitForRequests(1));
        start(waiter, file);
        // waits reaching 1 shows the waiter is held on the holder's pending cache entry.
        QTRY_COMPARE(counting->waits, 1);
        service->cancel(holder.id);
        QTRY_COMPARE_WITH_TIMEOUT(waiter.completions, 1, 10000);
        QCOMPARE(waiter.transcript(), QStringLiteral("hello from the server"));
        QCOMPARE(holder.completions, 0);
        // Two requests: the holder's aborted one and the waiter's own.
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 2);
        QVERIFY(uploadFolderEntries().isEmpty());
    }

    void cancelOfARunningUploadStartsTheNextAndCleansUp() {
        FakeBackend::SpeechScript script;
        // 1.5 s per reply keeps all three uploads running when the first is cancelled.
        script.delayMs = 1500;
        backend->serveSpeechToText(script);
        Job jobs[4];
        for (int i = 0; i < 4; ++i) {
            start(jobs[i], writeAudio(QStringLiteral("r%1.flac").arg(i), QByteArray(64, char('k' + i))));
            // The fourth start leaves the count at three: i = 3 gives min(4, 3) = 3.
            QTRY_COMPARE(service->activeTaskCount(), std::min(i + 1, 3));
        }
        QTRY_COMPARE(jobs[3].phases.size(), 1);
        // All three running jobs have sent their requests before the cancel.
        QVERIFY(backend->waitForRequests(3));
        service->cancel(jobs[0].id);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[3].completions, 1, 10000);
        // The two jobs not cancelled still finish normally.
        QTRY_COMPARE(jobs[1].completions + jobs[2].completions, 2);
        QCOMPARE(jobs[0].completions, 0);
        QVERIFY(uploadFolderEntries().isEmpty());
        // A pending cancel: silent, and nothing else moves.
        Job a, b, c, d;
        for (Job* job : {&a, &b, &c})
            start(*job, writeAudio(QStringLiteral("p%1.ogg").arg(quintptr(job) % 997), QByteArray::number(quintptr(job))));
        QTRY_COMPARE(service->activeTaskCount(), 3);
        start(d, writeAudio("pending.ogg", "pending"));
        // d is queued behind the three running jobs.
        QTRY_COMPARE(d.phases.size(), 1);
        service->cancel(d.id);
        QTRY_COMPARE(a.completions + b.completions + c.completions, 3);
        QCOMPARE(d.completions, 0);
        // Cancelling a queued job adds no phase after queued and reports no completion.
        QCOMPARE(d.phases.size(), 1);
    }

    void replyTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        // A non-empty err wins over a result.
        QTest::newRow("err and result") << 200 << QByteArray(R"({"err":"bad audio","result":"x"})") << false << "bad audio";
        // An empty err string still counts as an error, with an empty message.
        QTest::newRow("empty err") << 200 << QByteArray(R"({"err":"","result":"x"})") << false << "";
        // A null err is treated as absent, and the result is passed on untrimmed.
        QTest::newRow("null err") << 200 << QByteArray(R"({"err":null,"result":"  kept  "})") << true << "  kept  ";
        // An empty result fails, with the raw body as its message.
        QTest::newRow("empty result") << 200 << QByteArray(R"({"result":""})") << false << R"({"result":""})";
        QTest::newRow("array") << 200 << QByteArray("[1]") << false << "Invalid server response";
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>") << false << "Invalid server response";
        // chopped(1) of a one-space array gives a zero-length body.
        QTest::newRow("no bytes") << 200 << QByteArray(" ").chopped(1) << false << "No data in response";
        // Not valid UTF-8, and result is a number: reported as an invalid response.
        QTest::newRow("binary") << 200 << QByteArray("{\"result\":1,\"x\":\"\xff\"}") << false << "Invalid server response";
        QTest::newRow("500") << 500 << QByteArray("{}") << false << "HTTP 500";
        // 503 has its own text, while 500 is reported as "HTTP" plus the code.
        QTest::newRow("503") << 503 << QByteArray("{}") << false
                             << "The transcription service is unavailable right now (HTTP 503)";
    }
    void replyTable() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        FakeBackend::Reply reply;
        reply.status = status;
        reply.body = body;
        // Replaces the speech script: every POST to the speech path gets this row's status and
        // body.
        backend->setHandler("POST", FakeBackend::speechToTextPath,
                            [reply](const FakeBackend::RecordedRequest&) { return reply; });
        Job job;
        start(job, writeAudio("reply.wav", "bytes"));
        QTRY_COMPARE(job.completions, 1);
        if (ok) {
            QCOMPARE(job.transcript(), message);
        } else {
            QVERIFY(job.error());
            QCOMPARE(int(job.error()->kind), int(AudioTranscribeError::Kind::transcribeFailed));
            QCOMPARE(job.error()->message, message);
        }
        // Whether the job succeeds or fails, nothing staged stays behind.
        QVERIFY(uploadFolderEntries().isEmpty());
    }

    void lostConnectionFailsTheUpload() {
        FakeBackend::SpeechScript script;
        // With drop set, the test expects the job to fail as uploadFailed rather than
        // transcribeFailed, with some message.
        script.drop = true;
        backend->serveSpeechToText(script);
        Job job;
        start(job, writeAudio("drop.mp3", "bytes"));
        QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 10000);
        QVERIFY(job.error());
        QCOMPARE(int(job.error()->kind), int(AudioTranscribeError::Kind::uploadFailed));
        QVERIFY(!job.error()->message.isEmpty());
    }

    void unsafeValuesNeverLeave_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        // A CR LF in the language could start a new header line, so it is refused before any
        // request goes out.
        QTest::newRow("header in the language") << "en\r\nX-Evil: 1" << "Invalid language code";
        QTest::newRow("quote in the language") << "en\"" << "Invalid language code";
    }
    void unsafeValuesNeverLeave() {
        QFETCH(QString, lang);
        QFETCH(QString, message);
        Job job;
        start(job, writeAudio("lang.mp3", "bytes"), lang);
        QTRY_COMPARE(job.completions, 1);
        // Rejection comes as uploadFailed with this message, and the backend sees no request of
        // any kind.
        QCOMPARE(job.error(), AudioTranscribeError::uploadFailed(message));
        QVERIFY(backend->requests().isEmpty());
    }

    void missingSourceAndBadEndpointFailBeforeSending() {
        Job gone;
        // This file was never written.
        start(gone, QUrl::fromLocalFile(QDir(files->path()).filePath("gone.mp3")));
        QTRY_COMPARE(gone.completions, 1);
        QCOMPARE(gone.error(), AudioTranscribeError::uploadFailed("Cannot read file"));

        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        // An empty origin must fail the job as uploadFailed before anything is sent.
        deployment.backendOrigin = QUrl();
        // Replacing config takes effect because makeService's config getter returns this member.
        config = AppConfigFactory::make(deployment, QStringLiteral("test"), {});
        Job bad;
        start(bad, writeAudio("x.mp3", "x"));
        QTRY_COMPARE(bad.completions, 1);
        QVERIFY(bad.error());
        QCOMPARE(int(bad.error()->kind), int(AudioTranscribeError::Kind::uploadFailed));
        QVERIFY(backend->requests().isEmpty());
    }

    // Nothing is staged for an upload: a 400 MB file goes out from the
    // user's own file, the runtime folder (memory) stays untouched and no
    // disk is used; the body is the file's bytes, whole.
    void largeFileIsStreamedFromWhereItIs() {
        const QString path = QDir(files->path()).filePath("long recording.wav");
        // 400 MiB; resizing after writing four bytes leaves the rest as a hole on file systems
        // that support sparse files.
        constexpr qint64 size = 400LL * 1024 * 1024;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("RIFF") == 4);
            QVERIFY(file.resize(size)); // sparse: no disk of its own either
        }
        DiscardingServer server;
        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        // Uploads go to the DiscardingServer instead of the FakeBackend.
        deployment.backendOrigin = server.origin();
        deployment.apiToken = kToken;
        config = AppConfigFactory::make(deployment, QStringLiteral("test"), {});

        const QStringList runtimeBefore = filesUnder(home->runtimeDir());
        // Disk use of the whole temporary home is measured against this starting point.
        const qint64 diskBefore = diskUsedUnder(home->path());
        qint64 mostDiskUsed = 0;
        bool runtimeTouched = false;
        int sourceHandles = 0;
        Job job;
        job.id = service->transcribe(
            QUrl::fromLocalFile(path), "en_US", TranscriptionOutputFormat::text,
            TranscribeEngine::online,
            [&](const AudioTranscribePhaseValue& phase) {
                // Samples are taken at each progress report, so a staged copy or an extra handle
                // that exists during the upload is caught.
                job.phases << phase;
                mostDiskUsed = std::max(mostDiskUsed, diskUsedUnder(home->path()) - diskBefore);
                runtimeTouched = runtimeTouched || filesUnder(home->runtimeDir()) != runtimeBefore;
                sourceHandles = std::max(sourceHandles, openHandlesTo(path));
            },
            job.completion());
        // A two-minute limit allows for sending 400 MiB over loopback.
        QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 120000);
        QCOMPARE(job.transcript(), QStringLiteral("received"));
        // Body = head + the file + CRLF + "--" + 36-character boundary + "--" + CRLF, which adds 2
        // + 36 + 6 bytes after the file.
        QCOMPARE(server.bodyBytes, size + server.head.size() + 2 + 36 + 6);
        // The name with a space goes out as it is, and .wav maps to audio/wav.
        QVERIFY2(server.head.endsWith("filename=\"long recording.wav\"\r\nContent-Type: audio/wav\r\n\r\n"),
                 server.head.constData());
        QVERIFY(!runtimeTouched);
        QCOMPARE(filesUnder(home->runtimeDir()), runtimeBefore);
        // At most one copy of the file may ever be made; none is.
        QVERIFY2(mostDiskUsed < 1024 * 1024, qPrintable(QString::number(mostDiskUsed)));
        // Exactly one open handle on the source at the busiest point, and none once the job has
        // ended.
        QCOMPARE(sourceHandles, 1);
        QTRY_COMPARE(openHandlesTo(path), 0);
    }

    // A finished, failed or cancelled job lets go of everything: the job,
    // its upload (which held the job through its progress report) and the
    // open file.
    void endedJobsReleaseTheirUploadAndFile_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("finished") << "finished";
        QTest::newRow("failed") << "failed";
        QTest::newRow("cancelled") << "cancelled";
    }
    void endedJobsReleaseTheirUploadAndFile() {
        QFETCH(QString, end);
        FakeBackend::SpeechScript script;
        // Five seconds keeps the request open long enough to cancel it in flight; the failed case
        // gets a 500 reply.
        script.delayMs = end == "cancelled" ? 5000 : 0;
        script.status = end == "failed" ? 500 : 200;
        backend->serveSpeechToText(script);
        const QUrl file = writeAudio("held.mp3", randomBytes(3 * 1024 * 1024));
        // Both handlers hold a copy of guard; after the local reset, watch expires only once the
        // service has dropped both handlers.
        auto guard = std::make_shared<int>(0);
        std::weak_ptr<int> watch = guard;
        Job job;
        job.id = service->transcribe(
            file, "en_US", TranscriptionOutputFormat::srt, TranscribeEngine::online,
            [&job, guard](const AudioTranscribePhaseValue& phase) { job.phases << phase; },
            [&job, guard](const TranscribeAudioService::Result& r) {
                job.result = r;
                ++job.completions;
            });
        guard.reset();
        if (end == "cancelled") {
            // The cancel comes only once the request is in flight, so the upload itself has to be
            // torn down.
            QVERIFY(backend->waitForRequests(1));
            service->cancel(job.id);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 10000);
        }
        QTRY_VERIFY(watch.expired());
        // The source file must be closed as well.
        QTRY_COMPARE(openHandlesTo(file.toLocalFile()), 0);
        QCOMPARE(service->activeTaskCount(), 0);
        QCOMPARE(job.completions, end == "cancelled" ? 0 : 1);
    }

    // A file cut short while it is sent fails the job: the server is never
    // handed a body shorter than the one announced.
    void fileCutShortWhileSentFailsTheJob() {
        // 4 MiB, so the cut to 1000 bytes happens long before the whole file is read.
        const QUrl file = writeAudio("shrinks.wav", randomBytes(4 * 1024 * 1024));
        Job job;
        job.id = service->transcribe(
            file, "en_US", TranscriptionOutputFormat::srt, TranscribeEngine::online,
            [&job, &file](const AudioTranscribePhaseValue& phase) {
                // "uploading 0" comes before the first byte is read.
                if (job.phases.isEmpty())
                    QFile::resize(file.toLocalFile(), 1000);
                job.phases << phase;
            },
            job.completion());
        QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 10000);
        QVERIFY(job.error());
        QCOMPARE(int(job.error()->kind), int(AudioTranscribeError::Kind::uploadFailed));
        // The backend records no request at the speech path.
        QVERIFY(backend->requests(FakeBackend::speechToTextPath).isEmpty());
    }
};

QUORINDEL_TEST(TranscribeAudioOnlineTest)
#include "tst_TranscribeAudioOnline.moc"
