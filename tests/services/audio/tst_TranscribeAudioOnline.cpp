#include "AudioTestDoubles.h"
#include "app/AppConfig.h"
#include "platform/PrivateTemp.h"
#include "services/apicache/APICacheStore.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::FakeBackend;
using Impl = TranscribeAudioServiceImpl;

namespace {

const QString kToken = QStringLiteral("test-token-0001");

// What one job reported.
struct Job {
    QUuid id;
    QList<AudioTranscribePhaseValue> phases;
    std::optional<TranscribeAudioService::Result> result;
    int completions = 0;

    TranscribeAudioService::ProgressHandler progress() {
        return [this](const AudioTranscribePhaseValue& phase) { phases << phase; };
    }
    TranscribeAudioService::CompletionHandler completion() {
        return [this](const TranscribeAudioService::Result& r) {
            result = r;
            ++completions;
        };
    }
    QString transcript() const { return audiotest::transcriptOf(result); }
    std::optional<AudioTranscribeError> error() const { return audiotest::errorOf(result); }
};

QString phaseText(const AudioTranscribePhaseValue& phase) {
    if (const auto* up = std::get_if<AudioTranscribePhase::uploading>(&phase))
        return QStringLiteral("uploading %1").arg(up->progress);
    if (std::holds_alternative<AudioTranscribePhase::queued>(phase))
        return QStringLiteral("queued");
    if (std::holds_alternative<AudioTranscribePhase::transcribingIndeterminate>(phase))
        return QStringLiteral("indeterminate");
    return QStringLiteral("transcribing");
}

// The cache, counting the jobs that wait on another job's upload.
class CountingCache final : public APICacheService {
public:
    explicit CountingCache(std::shared_ptr<APICacheService> inner) : m_inner(std::move(inner)) {}
    int waits = 0;
    void getOrFetch(const APICacheKey& key, Fetch fetch, DataCompletion completion) override {
        m_inner->getOrFetch(key, std::move(fetch), std::move(completion));
    }
    void cachedData(const APICacheKey& key,
                    std::function<void(std::optional<QByteArray>)> completion) override {
        m_inner->cachedData(key, std::move(completion));
    }
    void beginInFlight(const APICacheKey& key, std::function<void(InFlightClaim)> completion) override {
        m_inner->beginInFlight(key, std::move(completion));
    }
    void waitForInFlight(const APICacheKey& key, DataCompletion completion) override {
        ++waits;
        m_inner->waitForInFlight(key, std::move(completion));
    }
    void store(const APICacheKey& key, QByteArray data, std::function<void()> completion) override {
        m_inner->store(key, std::move(data), std::move(completion));
    }
    void failInFlight(const APICacheKey& key, std::function<void()> completion) override {
        m_inner->failInFlight(key, std::move(completion));
    }
    void persist(std::function<void()> completion) override { m_inner->persist(std::move(completion)); }
    void persistAndWait() override { m_inner->persistAndWait(); }
    void clearAll() override { m_inner->clearAll(); }

private:
    std::shared_ptr<APICacheService> m_inner;
};

} // namespace

class TranscribeAudioOnlineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QTemporaryDir> files;
    std::shared_ptr<APICacheStore> store;
    std::shared_ptr<APICacheService> cache;
    std::shared_ptr<CountingCache> counting;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<TranscribeAudioService> service;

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
        const QString path = QDir(files->path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    static QByteArray randomBytes(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(42 + quint32(size));
        for (auto& b : bytes)
            b = char(generator.bounded(256));
        return bytes;
    }

    QUuid start(Job& job, const QUrl& file, const QString& lang = QStringLiteral("en_US"),
                TranscriptionOutputFormat format = TranscriptionOutputFormat::srt) {
        job.id = service->transcribe(file, lang, format, TranscribeEngine::online, job.progress(),
                                     job.completion());
        return job.id;
    }

    static QStringList uploadFolderEntries() {
        const auto folder = Impl::uploadFolder();
        return folder ? QDir(*folder).entryList(QDir::Files | QDir::Hidden | QDir::System)
                      : QStringList{QStringLiteral("<no folder>")};
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        backend->serveSpeechToText();
        files = std::make_unique<QTemporaryDir>();
        store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                QDir(files->path()).filePath("cache"));
        counting = std::make_shared<CountingCache>(APICacheFactory::make(store));
        cache = counting;
        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        deployment.apiToken = kToken;
        config = AppConfigFactory::make(deployment, QStringLiteral("test"), {});
        makeService();
    }
    void cleanup() {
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
        QTest::newRow("opus") << "voice.OPUS" << "opus";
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
        QVERIFY(job.phases.isEmpty());
        QVERIFY(backend->requests().isEmpty());
    }

    // The exact body, headers, phases and clean-up of one upload; the file
    // spans several 1 MiB pieces and its name needs escaping.
    void onlineJobSendsTheExactBody() {
        FakeBackend::SpeechScript script;
        script.transcript = QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n<b>Hi</b>\n");
        backend->serveSpeechToText(script);
        const QByteArray audio = randomBytes(2 * 1024 * 1024 + 17);
        Job job;
        start(job, writeAudio("Talk \"q\"\r\n.MP3", audio), "de_DE", TranscriptionOutputFormat::vtt);
        QTRY_COMPARE_WITH_TIMEOUT(job.completions, 1, 10000);
        QCOMPARE(job.transcript(), script.transcript);

        const auto requests = backend->requests(FakeBackend::speechToTextPath);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Authorization"), "Bearer " + kToken.toUtf8());
        const QByteArray type = request.header("Content-Type");
        static const QRegularExpression form(QStringLiteral(
            "^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const auto match = form.match(QString::fromUtf8(type));
        QVERIFY2(match.hasMatch(), type);
        const QByteArray b = match.captured(1).toUtf8();
        const QByteArray expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"lang\"\r\n\r\nde_DE\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"platform\"\r\n\r\nmacOS\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"output_format\"\r\n\r\nvtt\r\n" +
            "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Talk %22q%22%0D%0A.MP3\"\r\n" +
            "Content-Type: audio/mpeg\r\n\r\n" + audio + "\r\n--" + b + "--\r\n";
        QCOMPARE(request.body.size(), expected.size());
        QVERIFY(request.body == expected);

        // uploading 0 first, fractions below 1, then indeterminate once.
        QVERIFY(job.phases.size() >= 2);
        QCOMPARE(phaseText(job.phases.first()), QStringLiteral("uploading 0"));
        QCOMPARE(phaseText(job.phases.last()), QStringLiteral("indeterminate"));
        for (qsizetype i = 1; i + 1 < job.phases.size(); ++i) {
            const auto* up = std::get_if<AudioTranscribePhase::uploading>(&job.phases[i]);
            QVERIFY2(up && up->progress >= 0 && up->progress < 1, qPrintable(phaseText(job.phases[i])));
        }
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
        const QUrl copy = writeAudio("b.mp3", "same bytes");
        // The store follows the completion on the main thread, before the
        // second job's hashing ends.
        start(second, copy);
        QTRY_COMPARE(second.completions, 1);
        QCOMPARE(second.transcript(), QStringLiteral("hello from the server"));
        QCOMPARE(std::get<AudioTranscribeResult>(*second.result).sourceURL, copy);
        QVERIFY(second.phases.isEmpty());
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 1);

        // Another format is another key: a new upload.
        Job third;
        start(third, file, QStringLiteral("en_US"), TranscriptionOutputFormat::text);
        QTRY_COMPARE(third.completions, 1);
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 2);
    }

    void threeRunAndTheFourthWaits() {
        FakeBackend::SpeechScript script;
        script.delayMs = 700;
        backend->serveSpeechToText(script);
        Job jobs[4];
        for (int i = 0; i < 3; ++i) {
            start(jobs[i], writeAudio(QStringLiteral("f%1.wav").arg(i), QByteArray(100, char('a' + i))));
            QTRY_COMPARE(service->activeTaskCount(), i + 1);
        }
        start(jobs[3], writeAudio("f3.wav", QByteArray(100, 'z')));
        QTRY_COMPARE(jobs[3].phases.size(), 1);
        QCOMPARE(phaseText(jobs[3].phases.first()), QStringLiteral("queued"));
        QCOMPARE(service->activeTaskCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[3].completions, 1, 10000);
        QCOMPARE(jobs[3].transcript(), QStringLiteral("hello from the server"));
        for (auto& job : jobs)
            QCOMPARE(job.completions, 1);
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 4);
        // Queued once, then its own upload.
        QCOMPARE(phaseText(jobs[3].phases.at(1)), QStringLiteral("uploading 0"));
    }

    void cancelWhileHashingStartsNothing() {
        Job cancelled;
        start(cancelled, writeAudio("c.mp3", "cancel me"));
        service->cancel(cancelled.id);
        Job other;
        start(other, writeAudio("d.mp3", "keep me"));
        QTRY_COMPARE(other.completions, 1);
        // The cancelled job's steps ran before the other's upload ended.
        QTRY_VERIFY(service->activeTaskCount() == 0);
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 1);
        QCOMPARE(cancelled.completions, 0);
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
        QVERIFY(backend->waitForRequests(1));
        start(waiter, file);
        QTRY_COMPARE(counting->waits, 1);
        service->cancel(holder.id);
        QTRY_COMPARE_WITH_TIMEOUT(waiter.completions, 1, 10000);
        QCOMPARE(waiter.transcript(), QStringLiteral("hello from the server"));
        QCOMPARE(holder.completions, 0);
        QCOMPARE(backend->requests(FakeBackend::speechToTextPath).size(), 2);
        QVERIFY(uploadFolderEntries().isEmpty());
    }

    void cancelOfARunningUploadStartsTheNextAndCleansUp() {
        FakeBackend::SpeechScript script;
        script.delayMs = 1500;
        backend->serveSpeechToText(script);
        Job jobs[4];
        for (int i = 0; i < 4; ++i) {
            start(jobs[i], writeAudio(QStringLiteral("r%1.flac").arg(i), QByteArray(64, char('k' + i))));
            QTRY_COMPARE(service->activeTaskCount(), std::min(i + 1, 3));
        }
        QTRY_COMPARE(jobs[3].phases.size(), 1);
        QVERIFY(backend->waitForRequests(3));
        service->cancel(jobs[0].id);
        QTRY_COMPARE_WITH_TIMEOUT(jobs[3].completions, 1, 10000);
        QTRY_COMPARE(jobs[1].completions + jobs[2].completions, 2);
        QCOMPARE(jobs[0].completions, 0);
        QVERIFY(uploadFolderEntries().isEmpty());
        // A pending cancel: silent, and nothing else moves.
        Job a, b, c, d;
        for (Job* job : {&a, &b, &c})
            start(*job, writeAudio(QStringLiteral("p%1.ogg").arg(quintptr(job) % 997), QByteArray::number(quintptr(job))));
        QTRY_COMPARE(service->activeTaskCount(), 3);
        start(d, writeAudio("pending.ogg", "pending"));
        QTRY_COMPARE(d.phases.size(), 1);
        service->cancel(d.id);
        QTRY_COMPARE(a.completions + b.completions + c.completions, 3);
        QCOMPARE(d.completions, 0);
        QCOMPARE(d.phases.size(), 1);
    }

    void replyTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("err and result") << 200 << QByteArray(R"({"err":"bad audio","result":"x"})") << false << "bad audio";
        QTest::newRow("empty err") << 200 << QByteArray(R"({"err":"","result":"x"})") << false << "";
        QTest::newRow("null err") << 200 << QByteArray(R"({"err":null,"result":"  kept  "})") << true << "  kept  ";
        QTest::newRow("empty result") << 200 << QByteArray(R"({"result":""})") << false << R"({"result":""})";
        QTest::newRow("array") << 200 << QByteArray("[1]") << false << "Invalid server response";
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>") << false << "Invalid server response";
        QTest::newRow("no bytes") << 200 << QByteArray(" ").chopped(1) << false << "No data in response";
        QTest::newRow("binary") << 200 << QByteArray("{\"result\":1,\"x\":\"\xff\"}") << false << "Invalid server response";
        QTest::newRow("500") << 500 << QByteArray("{}") << false << "HTTP 500";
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
        QVERIFY(uploadFolderEntries().isEmpty());
    }

    void lostConnectionFailsTheUpload() {
        FakeBackend::SpeechScript script;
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
        QTest::newRow("header in the language") << "en\r\nX-Evil: 1" << "Invalid language code";
        QTest::newRow("quote in the language") << "en\"" << "Invalid language code";
    }
    void unsafeValuesNeverLeave() {
        QFETCH(QString, lang);
        QFETCH(QString, message);
        Job job;
        start(job, writeAudio("lang.mp3", "bytes"), lang);
        QTRY_COMPARE(job.completions, 1);
        QCOMPARE(job.error(), AudioTranscribeError::uploadFailed(message));
        QVERIFY(backend->requests().isEmpty());
    }

    void missingSourceAndBadEndpointFailBeforeSending() {
        Job gone;
        start(gone, QUrl::fromLocalFile(QDir(files->path()).filePath("gone.mp3")));
        QTRY_COMPARE(gone.completions, 1);
        QCOMPARE(gone.error(), AudioTranscribeError::uploadFailed("Cannot read file"));

        DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        deployment.backendOrigin = QUrl();
        config = AppConfigFactory::make(deployment, QStringLiteral("test"), {});
        Job bad;
        start(bad, writeAudio("x.mp3", "x"));
        QTRY_COMPARE(bad.completions, 1);
        QVERIFY(bad.error());
        QCOMPARE(int(bad.error()->kind), int(AudioTranscribeError::Kind::uploadFailed));
        QVERIFY(backend->requests().isEmpty());
    }

    // The temporary files live in a folder of the user's own; stale copies
    // go at start, and a planted link is refused.
    void temporaryFilesArePrivate() {
        const auto folder = Impl::uploadFolder();
        QVERIFY(folder);
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(*folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(info.st_uid, ::getuid());
        QFile stale(QDir(*folder).filePath("0000.multipart"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        makeService();
        QVERIFY(uploadFolderEntries().isEmpty());

        // Someone else's folder (here a link to one) is not used.
        const auto base = platform::PrivateTemp::baseFolder();
        QVERIFY(base);
        QVERIFY(QDir(*base).removeRecursively());
        const QString elsewhere = QDir(files->path()).filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, *base));
        QVERIFY(!platform::PrivateTemp::baseFolder());
        Job job;
        start(job, writeAudio("linked.mp3", "x"));
        QTRY_COMPARE(job.completions, 1);
        QCOMPARE(job.error(), AudioTranscribeError::uploadFailed("Cannot read file"));
        QVERIFY(QDir(elsewhere).isEmpty());
        QFile::remove(*base);
    }

    // A body that cannot be written whole is reported, never left short.
    void shortBodyIsAFailure() {
        const auto folder = Impl::uploadFolder();
        QVERIFY(folder);
        const QString audio = QDir(*folder).filePath("audio.mp3");
        QFile file(audio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(300000));
        file.close();
        const QString body = QDir(*folder).filePath("body.multipart");
        // Reading fails: the audio is a folder.
        QVERIFY(!Impl::writeMultipartBody(body, *folder, "a.mp3", "audio/mpeg", "en", TranscriptionOutputFormat::text, "B"));
        QFile::remove(body);
        // Writing fails half-way: the file size limit stops it.
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 100000;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = Impl::writeMultipartBody(body, audio, "a.mp3", "audio/mpeg", "en",
                                                      TranscriptionOutputFormat::text, "B");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QFile::remove(body);
        QVERIFY(Impl::writeMultipartBody(body, audio, "a.mp3", "audio/mpeg", "en", TranscriptionOutputFormat::text, "B"));
        QVERIFY(QFileInfo(body).size() > 300000);
        // Existing files are never opened again (no links followed).
        QVERIFY(!Impl::writeMultipartBody(body, audio, "a.mp3", "audio/mpeg", "en", TranscriptionOutputFormat::text, "B"));
    }
};

QUORINDEL_TEST(TranscribeAudioOnlineTest)
#include "tst_TranscribeAudioOnline.moc"
