/*
 * Runs the document translator service end to end against a fake backend. Documents go over a
 * socket as one JSON message, images as a multipart upload, and results are downloaded and saved
 * by the chosen save location. Each test gets a fresh home, registry, backend, files folder,
 * private TMPDIR, counting API cache and service. Each job reports phases and outcomes into its
 * own JobLog. A callback plays the save panel, answering from panelAnswers or holding the reply.
 * Tests check saved files, modes, cache contents, socket and request counts, and that each job
 * ends once.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "services/apicache/APICacheService.h"
#include "services/apicache/APICacheStore.h"
#include "services/doc/DocTransfer.h"
#include "services/doc/DocTranslatorService.h"
#include "support/CountingCache.h"
#include "support/FakeBackend.h"
#include "support/FileMode.h"
#include "support/LocalRegistry.h"
#include "support/Environment.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "resources/Localizable.h"
#include "platform/Leftovers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <sys/stat.h>

using testsupport::FakeBackend;

namespace {

// The result downloads waiting in the temporary folder.
QStringList downloadsWaiting() {
    // Lists files in the temporary folder that carry the leftovers mark and end in .download. init
    // points TMPDIR at this test's own folder, so only this test's downloads are counted.
    return QDir::temp().entryList({QString(platform::Leftovers::kMark) + "*.download"});
}

// What one job reported.
struct JobLog {
    // Every phase and every outcome, in the order they were reported.
    QList<DocTranslationPhase> phases;
    QList<DocTranslationOutcome> outcomes;

    // A job has ended once any outcome has arrived. result and error look only at the first
    // outcome, so tests also count outcomes to catch a second one.
    bool ended() const { return !outcomes.isEmpty(); }
    std::optional<DocTranslationResult> result() const {
        if (outcomes.isEmpty())
            return std::nullopt;
        if (const auto* r = std::get_if<DocTranslationResult>(&outcomes.first().value))
            return *r;
        return std::nullopt;
    }
    std::optional<DocTranslationError> error() const {
        if (outcomes.isEmpty())
            return std::nullopt;
        if (const auto* e = std::get_if<DocTranslationError>(&outcomes.first().value))
            return *e;
        return std::nullopt;
    }
    // Takes the progress values of the translating phases only, in order, skipping the
    // indeterminate and downloading phases.
    QList<double> progress() const {
        QList<double> values;
        for (const auto& phase : phases)
            if (const auto* t = std::get_if<DocTranslationPhase::translating>(&phase.value))
                values << t->progress;
        return values;
    }
};

// PNG bytes made in memory. A colour with zero alpha gives a fully transparent image, which the
// image upload test relies on.
QByteArray pngBytes(int w, int h, QColor color = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The "Content-Type" boundary and the body's parts.
QString boundaryOf(const FakeBackend::RecordedRequest& request) {
    // The part of the header after the prefix, or empty when the header does not start with it.
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? QString::fromLatin1(type.mid(prefix.size())) : QString();
}

// The mode a new file of the user's gets (0666 less the umask).
int usualFileMode() {
    // umask sets a new mask and returns the old one, so the mask is read by setting 022 and
    // restoring the old value at once. With a mask of 022 the usual mode is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return int(0666 & ~mask);
}

} // namespace

class DocTranslatorServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QTemporaryDir> files;
    std::shared_ptr<APICacheStore> store;
    // Passes calls on to the real API cache and counts them. Tests read waits to learn when a
    // duplicate job has begun waiting on another job's result.
    std::shared_ptr<CountingCache> cache;
    std::shared_ptr<DocTranslatorService> service;
    // Keeps every job's log alive while the service's callbacks may still write to it.
    QList<std::shared_ptr<JobLog>> logs;
    // Answers of the save panel, in order; none left: declined.
    QList<std::optional<QString>> panelAnswers;
    QList<QString> panelNames;
    // While holdPanel is set, the panel's reply is kept here unanswered, so a test can answer it
    // late or after a cancel.
    DocTranslatorService::DestinationReply heldReply;
    bool holdPanel = false;
    // Holds TMPDIR at this test's folder until it is reset in cleanup.
    std::unique_ptr<testsupport::ScopedEnvironment> temporaryVariable;

    // All endpoints point at the fake backend: the API base, the bearer header value, the document
    // socket, and the static bases for documents and for images.
    DocTranslatorFactory::Endpoints endpoints() const {
        const QString origin = backend->origin().toString();
        return {origin + "/v2/api/v3/", "Bearer test-token",
                backend->socketOrigin().toString() + "/translateDocument",
                origin + "/quorindelParseDocumentStatic/", origin + "/v2/static/"};
    }

    // Rebuilds the service, optionally with other endpoints or a shorter request time-out. The
    // resolver records each proposed name, then either holds the reply or answers with the next
    // panel answer. With no answers left it declines.
    void makeService(std::function<DocTranslatorFactory::Endpoints()> custom = {},
                     int requestTimeoutMs = 60000) {
        DocTranslatorFactory::Dependencies deps = testsupport::registryDocDependencies();
        deps.requestTimeoutMs = requestTimeoutMs;
        deps.apiCache = [this] { return cache; };
        deps.endpoints = custom ? custom : [this] { return endpoints(); };
        // Document cache files go to the store's own folder inside the files folder.
        deps.docCacheFolder = [this]() -> std::optional<QString> { return store->docCacheFolder(); };
        // The service starts at English to English; each job passes its own languages.
        service = DocTranslatorFactory::make(LanguageItem::en(), LanguageItem::en(), nullptr, deps);
        service->setResolveDestination([this](const QString& name, const std::optional<QUrl>&,
                                              DocTranslatorService::DestinationReply reply) {
            panelNames << name;
            if (holdPanel) {
                heldReply = std::move(reply);
                return;
            }
            const auto answer = panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst();
            reply(answer ? std::optional(QUrl::fromLocalFile(*answer)) : std::nullopt);
        });
    }

    // Creates missing parent folders first, so names such as in/Report.docx can be written.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(files->path()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Starts a translation of a local file and returns its log. The output folder defaults to out
    // under the files folder, the source defaults to English, and the task id is handed back only
    // when asked for.
    std::shared_ptr<JobLog> start(const QString& path, const LanguageItem& target,
                                  const QString& folder = {}, QUuid* id = nullptr,
                                  const LanguageItem& source = LanguageItem::en()) {
        auto log = std::make_shared<JobLog>();
        logs << log;
        const QUuid task = service->translate(
            QUrl::fromLocalFile(path), source, target,
            QUrl::fromLocalFile(folder.isEmpty() ? outFolder() : folder),
            [log](const DocTranslationPhase& p) { log->phases << p; },
            [log](const DocTranslationOutcome& o) { log->outcomes << o; });
        if (id)
            *id = task;
        return log;
    }

    QString outFolder() const { return QDir(files->path()).filePath("out"); }

    // German with the wire code de_DE, which the message's to field carries.
    static LanguageItem german() { return LanguageItem("de", "German", "de_DE"); }

    // A custom path is set only when one is given, so the custom case can also use whatever path
    // is already stored.
    void setLocation(FileSaveLocation::Case location, const QString& custom = {}) {
        const auto state = quorl::app::appStateWritable();
        state->setFileSaveLocation(FileSaveLocation(location));
        if (!custom.isEmpty())
            state->setFileSaveCustomPath(custom);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::buildLocalRegistry();
        backend = std::make_unique<FakeBackend>();
        files = std::make_unique<QTemporaryDir>();
        // Downloads wait in a temporary folder of this test's own, so the
        // checks for left-over files see no other process's.
        QDir().mkpath(QDir(files->path()).filePath("tmp"));
        temporaryVariable = std::make_unique<testsupport::ScopedEnvironment>(
            "TMPDIR", QDir(files->path()).filePath("tmp").toLocal8Bit());
        // The store uses the default size limit and keeps its files under the test's files folder.
        store = std::make_shared<APICacheStore>(APICacheStore::kDefaultMaxTotalBytes,
                                                QDir(files->path()).filePath("cache"));
        cache = std::make_shared<CountingCache>(APICacheFactory::make(store));
        panelAnswers.clear();
        panelNames.clear();
        holdPanel = false;
        heldReply = {};
        logs.clear();
        makeService();
    }
    void cleanup() {
        temporaryVariable.reset();
        // The service is released before the cache and the store that its dependency lambdas hand
        // out.
        service.reset();
        cache.reset();
        store.reset();
        backend.reset();
        files.reset();
        quorl::registry::resetRegistry();
        home.reset();
    }

    // A document goes over the socket with its message, reports progress,
    // and is saved as "<base>_translated_<xx>.<ext>" in each save mode.
    void documentTravelsOverTheSocketAndIsSaved_data() {
        QTest::addColumn<int>("location");
        QTest::newRow("custom") << int(FileSaveLocation::Case::custom);
        QTest::newRow("downloads") << int(FileSaveLocation::Case::downloads);
        QTest::newRow("ask") << int(FileSaveLocation::Case::askEachTime);
    }
    void documentTravelsOverTheSocketAndIsSaved() {
        QFETCH(int, location);
        FakeBackend::DocumentScript script;
        script.progressFrames = 3;
        // A leading segment and a second line: only abc/Report_de.docx is left for the download.
        script.result = "tmp/abc/Report_de.docx\nignored";
        backend->serveDocumentSocket(script);
        // The download answers with a header that suggests a .docx name.
        backend->serveDocumentResult("abc/Report_de.docx", "translated bytes", 200,
                                     "attachment; filename=\"Report_de.docx\"");
        const QString source = writeFile("in/Report.docx", "original bytes");
        const auto mode = FileSaveLocation::Case(location);
        setLocation(mode);
        const QString chosen = QDir(outFolder()).filePath("chosen/Report_translated_de.docx");
        // The answer is used only in the ask mode; the other modes never call the panel.
        panelAnswers << chosen;

        const auto log = start(source, german());
        // The job counts as active as soon as translate returns.
        QCOMPARE(service->activeTaskCount(), 1);
        QTRY_VERIFY(log->ended());
        QVERIFY2(log->result(), qPrintable(log->error() ? log->error()->message() : "other"));
        QString expected = QDir(outFolder()).filePath("Report_translated_de.docx");
        // Directly saved results go to the out folder, or to the user's downloads folder in that
        // mode.
        if (mode == FileSaveLocation::Case::downloads)
            expected = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                           .filePath("Report_translated_de.docx");
        if (mode == FileSaveLocation::Case::askEachTime) {
            expected = chosen;
            QCOMPARE(panelNames, QStringList{"Report_translated_de.docx"});
        } else {
            QVERIFY(panelNames.isEmpty());
        }
        QCOMPARE(log->result()->fileURL.toLocalFile(), expected);
        QCOMPARE(log->result()->downloadPath, std::optional<QString>("abc/Report_de.docx"));
        // The bookmark held here is the saved file's path as UTF-8 bytes.
        QCOMPARE(log->result()->bookmark, std::optional<QByteArray>(expected.toUtf8()));
        QFile saved(expected);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("translated bytes"));
        QList<int> percents;
        for (double p : log->progress())
            percents << qRound(p * 100);
        // Three progress frames are reported as 5, 10 and 15 percent, and the last phase before
        // the outcome is downloading.
        QCOMPARE(percents, (QList<int>{5, 10, 15}));
        QVERIFY(std::holds_alternative<DocTranslationPhase::downloading>(log->phases.last().value));
        QCOMPARE(service->activeTaskCount(), 0);

        // The one message, with the Authorization on the handshake.
        QCOMPARE(backend->socketConnections().size(), 1);
        QCOMPARE(backend->socketConnections().first().header("Authorization"),
                 QByteArray("Bearer test-token"));
        const QList<QJsonObject> messages = backend->documentMessages();
        QCOMPARE(messages.size(), 1);
        const QJsonObject message = messages.first();
        QCOMPARE(message.value("image").toString(), QString::fromLatin1(QByteArray("original bytes").toBase64()));
        QCOMPARE(message.value("fileName").toString(), QStringLiteral("Report.docx"));
        QCOMPARE(message.value("extension").toString(), QStringLiteral("docx"));
        QCOMPARE(message.value("from").toString(), QStringLiteral("en"));
        QCOMPARE(message.value("to").toString(), QStringLiteral("de_DE"));
        QCOMPARE(message.value("platform").toString(), QStringLiteral("macOS"));
        // The request id is an upper-case UUID of 36 characters.
        QCOMPARE(message.value("reqId").toString(), message.value("reqId").toString().toUpper());
        QCOMPARE(message.value("reqId").toString().size(), 36);
        // The download carries no credentials.
        const auto downloads = backend->requests(FakeBackend::documentStaticPath("abc/Report_de.docx"));
        QCOMPARE(downloads.size(), 1);
        QVERIFY(downloads.first().header("Authorization").isEmpty());
        // The socket is closed after the result.
        QTRY_COMPARE(backend->openSocketCount(), 0);
        // The result goes into the document cache.
        QTRY_COMPARE(QDir(store->docCacheFolder()).entryList(QDir::Files).size(), 1);
    }

    // The server's failures, each once, with its message. Text that is not
    // UTF-8 is skipped unless it would have ended the job.
    void socketFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("message");
        QTest::newRow("err wins over type") << "err" << "Server says no" << "Server says no";
        // Longer frames than 125 bytes carry their length in 2 bytes, from
        // 65536 bytes on in 8; a kept message is cut to 300 characters.
        const QString kept = QString(297, u'k') + QStringLiteral("end");
        QTest::newRow("err of 300, 2-byte length") << "err" << kept << kept;
        // 70000 characters are cut to 299 and an ellipsis, 300 in all, while a text of exactly 300
        // characters is kept whole.
        QTest::newRow("long err cut, 8-byte length")
            << "err" << QString(70000, u'e') << QString(299, u'e') + QChar(0x2026);
        // A final frame whose result is missing or is a number gives no result path.
        QTest::newRow("final without result") << "noResult" << "" << "No result path in response";
        QTest::newRow("number result") << "numberResult" << "" << "No result path in response";
        QTest::newRow("final not UTF-8") << "brokenFinal" << "" << "Invalid server response";
        // A final message or an error broken outside its JSON fails at once
        // (the err column holds the frame).
        QTest::newRow("final with trailing bytes")
            << "brokenJson" << "{\"type\":\"finalResponse\",\"result\":\"tmp/r.docx\"}}"
            << "Invalid server response";
        QTest::newRow("final cut short")
            << "brokenJson" << "{\"type\" : \"finalResponse\", \"result\":\"tmp/r.do"
            << "Invalid server response";
        QTest::newRow("err cut short") << "brokenJson" << "{\"err\":\"Server sa"
                                       << "Invalid server response";
        // The server ends the connection while the document is still going
        // out (the err column holds its close code; 0: no close frame).
        QTest::newRow("closed mid-upload, 1002")
            << "closeOnOpen" << "1002" << "The network connection was lost.";
        QTest::newRow("closed mid-upload, 1000")
            << "closeOnOpen" << "1000" << "The network connection was lost.";
        QTest::newRow("cut mid-upload") << "closeOnOpen" << "0" << "The network connection was lost.";
        // A dropped connection is checked by its kind only; its message is not compared.
        QTest::newRow("dropped") << "drop" << "" << "";
        QTest::newRow("escaping path") << "escape" << "" << "Invalid download URL";
        QTest::newRow("HTTP 500") << "http500" << "" << "HTTP 500";
    }
    void socketFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, err);
        QFETCH(QString, message);
        setLocation(FileSaveLocation::Case::custom, outFolder());
        FakeBackend::DocumentScript script;
        script.progressFrames = 1;
        // Frames the service must skip without failing: a JSON array, text that is not JSON, an
        // unknown type, and an err that is not a string. The raw frame is a progress log holding a
        // byte that is not valid UTF-8, and it too is skipped.
        script.extraFrames = {"[1,2]", "not json", R"({"type":"other"})", R"({"err":5,"type":"x"})"};
        script.rawFrames = {QByteArray("{\"type\":\"progressLog\",\"note\":\"\xff\"}")};
        if (kind == "err")
            script.err = err;
        if (kind == "noResult")
            script.result = QJsonValue::Undefined;
        if (kind == "numberResult")
            script.result = 7;
        if (kind == "brokenFinal") {
            // Sent in place of the normal final frame, this frame's result is not valid UTF-8, and
            // the job fails on it.
            script.rawFrames << QByteArray("{\"type\":\"finalResponse\",\"result\":\"tmp/\xc3.docx\"}");
            script.sendFinal = false;
        }
        if (kind == "brokenJson") {
            script.extraFrames << err;
            script.sendFinal = false;
        }
        if (kind == "closeOnOpen")
            script.closeOnOpen = err.toInt();
        if (kind == "drop")
            script.drop = true;
        // Once its first segment is dropped, this result becomes a path starting with two slashes,
        // which the download address helper refuses.
        if (kind == "escape")
            script.result = "x///evil.example/f.docx";
        if (kind == "http500") {
            script.result = "tmp/r.docx";
            backend->serveDocumentResult("r.docx", "<html>oops</html>", 500);
        }
        backend->serveDocumentSocket(script);
        // Large enough to be still going out when the server ends the connection.
        const bool midUpload = kind == "closeOnOpen";
        // A 32 MiB document is still going out when the server closes; the other rows send one
        // byte.
        const QByteArray document = midUpload ? QByteArray(32 << 20, 'd') : QByteArray("x");
        const auto log = start(writeFile("a.docx", document), german());
        QTRY_VERIFY(log->ended());
        const auto error = log->error();
        QVERIFY(error);
        if (kind == "drop")
            QVERIFY(std::holds_alternative<DocTranslationError::translationFailed>(error->value));
        else
            QCOMPARE(error->message(), message);
        if (midUpload)
            QVERIFY(std::holds_alternative<DocTranslationError::uploadFailed>(error->value));
        // Drop and mid-upload rows fail before any progress. Every other row sees the single
        // progress frame, since the skipped frames add none.
        QCOMPARE(log->progress().size(), kind == "drop" || midUpload ? 0 : 1);
        // A failed download names the server path, so it can be retried.
        if (kind == "http500") {
            const auto* failed = std::get_if<DocTranslationError::downloadFailed>(&error->value);
            QVERIFY(failed && failed->downloadPath);
            QCOMPARE(*failed->downloadPath, QString("r.docx"));
        }
        // Waits briefly so that a second outcome, if one followed, would be caught.
        QTest::qWait(50);
        QCOMPARE(log->outcomes.size(), 1);
        // Nothing saved, no temporary file left.
        QVERIFY(!QFileInfo::exists(QDir(outFolder()).filePath("a_translated_de.docx")));
        QVERIFY(downloadsWaiting().isEmpty());
        QVERIFY(QDir(store->docCacheFolder()).entryList(QDir::Files).isEmpty());
    }

    // What a failed row says comes from the string table, not from the code.
    void failuresAreWordedByTheStringTable() {
        // Replaces the table's text for invalidDownloadURL. The scope guard restores the table
        // when the test ends, even on failure.
        StringTables::overrideTable(QStringLiteral("Localizable"),
                                    QHash<QString, QString>{{"invalidDownloadURL", "[invalid]"}});
        const auto restore = qScopeGuard(
            [] { StringTables::overrideTable(QStringLiteral("Localizable"), std::nullopt); });
        setLocation(FileSaveLocation::Case::custom, outFolder());
        FakeBackend::DocumentScript script;
        script.result = "x///evil.example/f.docx";
        backend->serveDocumentSocket(script);
        const auto log = start(writeFile("a.docx", "x"), german());
        QTRY_VERIFY(log->ended());
        const auto error = log->error();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("[invalid]"));
    }

    // A server that takes the document and then says nothing fails the job
    // once the time-out has passed without a frame, and the socket is
    // closed; frames that keep coming keep the job alive.
    void silentServerTimesOut() {
        // A 1000 ms time-out, so the silence below soon outlasts it.
        makeService({}, 1000);
        FakeBackend::DocumentScript script;
        script.progressFrames = 0;
        script.sendFinal = false;
        backend->serveDocumentSocket(script);
        const auto log = start(writeFile("quiet.docx", "q"), german());
        // Waits until the document message has reached the server.
        QVERIFY(backend->waitForSocketMessages(1));
        // Six frames 250 ms apart: 1.5 s in all, longer than the time-out.
        int sent = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (sent == 6) {
                ticker.stop();
                return;
            }
            ++sent;
            backend->sendToAllSockets(R"({"type":"progressLog"})");
        });
        // At 250 ms apart, each frame arrives before the 1000 ms time-out runs out. All six are
        // counted as progress before the silence that follows fails the job.
        ticker.start(250);
        QTRY_VERIFY_WITH_TIMEOUT(log->ended(), 10000);
        QCOMPARE(sent, 6);
        QCOMPARE(log->progress().size(), 6);
        const auto error = log->error();
        QVERIFY(error);
        QVERIFY(std::holds_alternative<DocTranslationError::translationFailed>(error->value));
        QCOMPARE(error->message(), QStringLiteral("The request timed out."));
        QTRY_COMPARE(backend->openSocketCount(), 0);
        QCOMPARE(service->activeTaskCount(), 0);
    }

    // A finished download waits for the save panel in a file only the user
    // can read; the saved result has the usual mode, the document cache's
    // copy is private again.
    void filesArePrivateUntilTheUserHasThem() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::askEachTime);
        holdPanel = true;
        const auto log = start(writeFile("private.docx", "p"), german());
        // The reply is held only once the download has finished and the panel has been asked.
        QTRY_VERIFY(heldReply);
        const QStringList waiting = downloadsWaiting();
        QCOMPARE(waiting.size(), 1);
        // The waiting download can be read and written by its owner only.
        QCOMPARE(testsupport::modeOf(QDir::temp().filePath(waiting.first())), 0600);
        const QString target = QDir(outFolder()).filePath("private_translated_de.docx");
        heldReply(QUrl::fromLocalFile(target));
        QTRY_VERIFY(log->ended());
        QVERIFY(log->result());
        // The saved result gets the usual mode, while the document cache's copy is readable and
        // writable by its owner only.
        QCOMPARE(testsupport::modeOf(target), usualFileMode());
        QTRY_COMPARE(QDir(store->docCacheFolder()).entryList(QDir::Files).size(), 1);
        const QString copy = QDir(store->docCacheFolder())
                                 .filePath(QDir(store->docCacheFolder()).entryList(QDir::Files).first());
        QCOMPARE(testsupport::modeOf(copy), 0600);
    }

    // The message carries the whole file in Base64, whatever its length
    // (an empty file as an empty text), and the extension in lower case.
    void messageCarriesTheWholeFile() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        // Lengths 0 to 4 cover every Base64 remainder, then come bytes that are not text, and a
        // file over 3 MiB that is read in more than one slice.
        QList<QByteArray> contents{"", "a", "ab", "abc", "abcd", QByteArray("\x00\xff\xfe\x80", 4)};
        contents << QByteArray(3 * 1024 * 1024 + 7, 'x'); // more than one slice
        for (int i = 0; i < contents.size(); ++i) {
            const auto log = start(writeFile(QStringLiteral("m%1.DOCX").arg(i), contents[i]), german());
            QTRY_VERIFY(log->ended());
            const QJsonObject message = backend->documentMessages().last();
            QCOMPARE(message.value("image").toString().toLatin1(), contents[i].toBase64());
            // The extension is lower-cased, while fileName keeps the name exactly as given.
            QCOMPARE(message.value("extension").toString(), QStringLiteral("docx"));
            QCOMPARE(message.value("fileName").toString(), QStringLiteral("m%1.DOCX").arg(i));
        }
    }

    // Frames sent as binary UTF-8 are read like text ones.
    void binaryFramesAreReadLikeText() {
        FakeBackend::DocumentScript script;
        // The fake sends every frame as binary UTF-8 instead of text.
        script.binaryFrames = true;
        script.progressFrames = 2;
        backend->serveDocumentSocket(script);
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        const auto log = start(writeFile("bin.docx", "b"), german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->result());
        QCOMPARE(log->progress().size(), 2);
    }

    void unreadableFileFailsBeforeAnySocket() {
        // The source file does not exist, so the job fails as an upload before any connection is
        // opened.
        const auto log = start(QDir(files->path()).filePath("missing.pdf"), german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->error());
        QVERIFY(std::holds_alternative<DocTranslationError::uploadFailed>(log->error()->value));
        QVERIFY(log->error()->message().startsWith("Cannot read file: "));
        QCOMPARE(backend->socketConnections().size(), 0);
    }

    // A cancel ends the job at once; nothing that arrives later changes it.
    void cancelWhileTranslatingEndsOnceAndClosesTheSocket() {
        FakeBackend::DocumentScript script;
        // The server waits 300 ms before answering, which leaves time to cancel mid-translation.
        script.delayMs = 300;
        backend->serveDocumentSocket(script);
        setLocation(FileSaveLocation::Case::custom, outFolder());
        QUuid id;
        const auto log = start(writeFile("b.docx", "y"), german(), {}, &id);
        QVERIFY(backend->waitForSocketMessages(1));
        service->cancel(id);
        // The cancel is reported at once: its outcome is already there when cancel returns.
        QCOMPARE(log->outcomes.size(), 1);
        QVERIFY(log->error() && log->error()->isCancelled());
        QCOMPARE(service->activeTaskCount(), 0);
        service->cancel(id); // again: nothing
        QTRY_COMPARE(backend->openSocketCount(), 0);
        QTest::qWait(400);
        QCOMPARE(log->outcomes.size(), 1);
        // No phase was reported, including from frames the server sent after the cancel.
        QVERIFY(log->phases.isEmpty());
    }

    // A download that finishes after a cancel is dropped with its file.
    void cancelDuringTheDownloadLeavesNothing() {
        backend->serveDocumentSocket();
        FakeBackend::Reply slow;
        slow.body = "late";
        slow.delayMs = 400;
        // A download that takes 400 ms, long enough to cancel while it runs.
        backend->setReply("GET", FakeBackend::documentStaticPath("docs/translated.docx"), slow);
        setLocation(FileSaveLocation::Case::custom, outFolder());
        QUuid id;
        const auto log = start(writeFile("late.docx", "l"), german(), {}, &id);
        // Cancels only once the job has reached the downloading phase.
        QTRY_VERIFY(!log->phases.isEmpty() &&
                    std::holds_alternative<DocTranslationPhase::downloading>(log->phases.last().value));
        service->cancel(id);
        QVERIFY(log->error() && log->error()->isCancelled());
        // Waits past the slow reply to show that its late arrival saves nothing and adds no
        // outcome.
        QTest::qWait(600);
        QCOMPARE(log->outcomes.size(), 1);
        QVERIFY(QDir(outFolder()).entryList(QDir::Files).isEmpty());
        QVERIFY(downloadsWaiting().isEmpty());
    }

    // A save panel answered after a cancel saves nothing and leaves no
    // temporary file.
    void latePanelAnswerChangesNothing() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::askEachTime);
        holdPanel = true;
        QUuid id;
        const auto log = start(writeFile("c.docx", "z"), german(), {}, &id);
        QTRY_VERIFY(heldReply);
        service->cancel(id);
        const QString target = QDir(outFolder()).filePath("late.docx");
        // Answering the panel after the cancel writes nothing and removes the waiting download.
        heldReply(QUrl::fromLocalFile(target));
        QCOMPARE(log->outcomes.size(), 1);
        QVERIFY(log->error() && log->error()->isCancelled());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(downloadsWaiting().isEmpty());
    }

    void declinedPanelEndsCancelled() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::askEachTime);
        // With no panel answers queued, the panel declines, and the job ends as cancelled with its
        // waiting download removed.
        const auto log = start(writeFile("d.docx", "z"), german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->error() && log->error()->isCancelled());
        QVERIFY(downloadsWaiting().isEmpty());
    }

    // A taken name in a folder saved into directly gets a free one; a file
    // chosen in the panel is replaced whole.
    void takenNamesAndReplacement() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "new");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        // An older result already sits under the name a direct save would use.
        writeFile("out/e_translated_de.docx", "old");
        const auto first = start(writeFile("e.docx", "1"), german());
        QTRY_VERIFY(first->ended());
        QVERIFY(first->result());
        // The direct save takes the next free name and leaves the old file untouched.
        QCOMPARE(first->result()->fileURL.toLocalFile(),
                 QDir(outFolder()).filePath("e_translated_de (2).docx"));
        QFile old(QDir(outFolder()).filePath("e_translated_de.docx"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();

        setLocation(FileSaveLocation::Case::askEachTime);
        // The panel picks the existing file, so its contents are replaced by the new result.
        panelAnswers << old.fileName();
        const auto second = start(writeFile("e2.docx", "2"), german());
        QTRY_VERIFY(second->ended());
        QVERIFY(second->result());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("new"));
    }

    // An image goes to "parseImage" with the exact multipart body and comes
    // back as a translated image.
    void imageGoesThroughParseImage() {
        // The image result arrives with a suggested name whose extension is not one of the known
        // formats.
        backend->serveParseImage("res/out.png");
        backend->serveImageResult("res/out.png", pngBytes(10, 10, Qt::blue), 200,
                                  "attachment; filename=\"payload.desktop\"");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        // A transparent 3000 by 1000 PNG, so the upload must scale it and put it on white.
        const QString source = writeFile("Photo.PNG", pngBytes(3000, 1000, QColor(0, 0, 0, 0)));
        // A French source, so the body's from part must read fr.
        const auto log = start(source, german(), {}, nullptr, LanguageItem("fr", "French"));
        QTRY_VERIFY(log->ended());
        QVERIFY2(log->result(), qPrintable(log->error() ? log->error()->message() : ""));
        // The server's ".desktop" is not a format of ours: the source's own.
        QCOMPARE(QFileInfo(log->result()->fileURL.toLocalFile()).fileName(),
                 QStringLiteral("Photo_translated_de.PNG"));
        // Images report no progress: one indeterminate translating phase, then downloading.
        QCOMPARE(log->phases.size(), 2);
        QVERIFY(std::holds_alternative<DocTranslationPhase::translatingIndeterminate>(log->phases[0].value));
        QVERIFY(std::holds_alternative<DocTranslationPhase::downloading>(log->phases[1].value));

        const auto uploads = backend->requests(FakeBackend::parseImagePath);
        QCOMPARE(uploads.size(), 1);
        const auto& upload = uploads.first();
        QCOMPARE(upload.query.toString(), QStringLiteral("platform=macOS&compose=true"));
        QCOMPARE(upload.header("Authorization"), QByteArray("Bearer test-token"));
        const QString boundary = boundaryOf(upload);
        // The boundary is an upper-case UUID of 36 characters.
        QCOMPARE(boundary.size(), 36);
        QCOMPARE(boundary, boundary.toUpper());
        const QByteArray b = boundary.toLatin1();
        const QByteArray head = "--" + b + "\r\nContent-Disposition: form-data; name=\"from\"\r\n\r\nfr\r\n" +
                                "--" + b + "\r\nContent-Disposition: form-data; name=\"to\"\r\n\r\nde_DE\r\n" +
                                "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n" +
                                "Content-Type: image/jpeg\r\n\r\n";
        QVERIFY(upload.body.startsWith(head));
        const QByteArray tail = "\r\n--" + b + "--\r\n";
        QVERIFY(upload.body.endsWith(tail));
        // The JPEG is whatever lies between the known head and tail.
        const QByteArray jpeg = upload.body.mid(head.size(), upload.body.size() - head.size() - tail.size());
        QImage sent;
        QVERIFY(sent.loadFromData(jpeg, "JPG"));
        // 3000 by 1000 scaled by 2048/3000 gives 2048 by 682.67, sent as 2048 by 683.
        QCOMPARE(sent.size(), QSize(2048, 683));
        // Transparent pixels lie on white.
        QVERIFY(qGray(sent.pixel(100, 100)) > 240);
    }

    void imageReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // An empty body, a non-JSON reply and a reply without a usable result all fail. err wins
        // over error only when it is a string, and with an empty result the reply text itself
        // becomes the message.
        QTest::newRow("empty") << 200 << QByteArray() << "No data in response";
        QTest::newRow("html") << 500 << QByteArray("<html/>") << "Invalid server response";
        QTest::newRow("err before error") << 200 << QByteArray(R"({"err":"A","error":"B"})") << "A";
        QTest::newRow("number err") << 200 << QByteArray(R"({"err":1,"error":"B"})") << "B";
        QTest::newRow("empty result") << 200 << QByteArray(R"({"result":""})") << R"({"result":""})";
    }
    void imageReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeBackend::Reply reply;
        reply.status = status;
        reply.body = body;
        backend->setReply("POST", FakeBackend::parseImagePath, reply);
        const auto log = start(writeFile("p.png", pngBytes(20, 20)), german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->error());
        QVERIFY(std::holds_alternative<DocTranslationError::translationFailed>(log->error()->value));
        QCOMPARE(log->error()->message(), message);
    }

    void notAnImageFailsToLoad() {
        // Bytes that do not decode as an image fail before any upload is made.
        const auto log = start(writeFile("fake.png", "not a picture"), german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->error());
        QCOMPARE(log->error()->message(), QStringLiteral("Cannot load image"));
        QVERIFY(backend->requests(FakeBackend::parseImagePath).isEmpty());
    }

    // The same file and pair again comes from DocCache without a socket,
    // named after the current file; the cache keeps one copy.
    void secondTranslationComesFromTheCache() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "cached translation");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        const auto first = start(writeFile("one/Report.docx", "same content"), german());
        QTRY_VERIFY(first->ended());
        QVERIFY(first->result());
        // The first result is stored once in the API cache store.
        QTRY_COMPARE(store->count(), 1);

        const auto second = start(writeFile("two/Other.docx", "same content"), german());
        QTRY_VERIFY(second->ended());
        QVERIFY(second->result());
        QCOMPARE(QFileInfo(second->result()->fileURL.toLocalFile()).fileName(),
                 QStringLiteral("Other_translated_de.docx"));
        // A result from the cache has no download path, reports no phases and opens no new socket.
        QCOMPARE(second->result()->downloadPath, std::nullopt);
        QVERIFY(second->phases.isEmpty());
        QCOMPARE(backend->socketConnections().size(), 1);
        // Out of the private cache, the copy has the usual mode again.
        QCOMPARE(testsupport::modeOf(second->result()->fileURL.toLocalFile()), usualFileMode());
        QFile copy(second->result()->fileURL.toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("cached translation"));
        // Re-stored, not copied again.
        QTest::qWait(100);
        // Still one file: the entry is stored again under its key rather than copied a second
        // time.
        QCOMPARE(QDir(store->docCacheFolder()).entryList(QDir::Files).size(), 1);

        // Another target: another key, another upload.
        const auto third = start(writeFile("three/Report.docx", "same content"),
                                 LanguageItem("fr", "French"));
        // A French target makes a new cache key, so a second socket is opened.
        QTRY_VERIFY(third->ended());
        QCOMPARE(backend->socketConnections().size(), 2);
    }

    // Two jobs of one file together share one upload; when the first is
    // cancelled the second uploads itself instead of waiting for ever.
    void duplicatesShareOneUploadAndSurviveTheOwnersCancel() {
        FakeBackend::DocumentScript script;
        script.delayMs = 200;
        backend->serveDocumentSocket(script);
        backend->serveDocumentResult("docs/translated.docx", "shared");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        const QString path = writeFile("dup.docx", "dup");
        // Both jobs start while the first is still uploading. The second waits for the first's
        // result, so one socket serves both.
        const auto a = start(path, german());
        const auto b = start(path, german());
        QTRY_VERIFY(a->ended() && b->ended());
        QVERIFY(a->result() && b->result());
        QCOMPARE(backend->socketConnections().size(), 1);

        // Again with another pair, cancelling the owner.
        QUuid owner;
        const auto c = start(path, LanguageItem("it", "Italian"), {}, &owner);
        // The Italian owner has opened its own socket, the second in this test.
        QVERIFY(backend->waitForSocketConnections(2));
        // Counts cache waits from here, so the duplicate's wait can be told apart from earlier
        // ones.
        const int waitsBefore = cache->waits;
        const auto d = start(path, LanguageItem("it", "Italian"));
        QTRY_COMPARE(cache->waits, waitsBefore + 1);
        // After the owner is cancelled, the waiting duplicate uploads on its own: a third socket,
        // and a result.
        service->cancel(owner);
        QTRY_VERIFY(d->ended());
        QVERIFY2(d->result(), qPrintable(d->error() ? d->error()->message() : "other"));
        QCOMPARE(backend->socketConnections().size(), 3);
        QCOMPARE(c->outcomes.size(), 1);
    }

    // A waiting duplicate that is cancelled does not let the others go:
    // they still get the owner's result, from its one upload.
    void cancelledWaiterLeavesTheKeyToItsOwner() {
        FakeBackend::DocumentScript script;
        script.delayMs = 300;
        backend->serveDocumentSocket(script);
        backend->serveDocumentResult("docs/translated.docx", "shared");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        const QString path = writeFile("w.docx", "w");
        const auto owner = start(path, german());
        QVERIFY(backend->waitForSocketConnections(1));
        QUuid waiterID;
        const auto waiter = start(path, german(), {}, &waiterID);
        const auto other = start(path, german());
        // Both duplicates are waiting on the owner's upload.
        QTRY_COMPARE(cache->waits, 2);
        // Cancelling one waiter leaves the owner's upload running for the owner and the other
        // waiter.
        service->cancel(waiterID);
        QTRY_VERIFY(owner->ended() && other->ended());
        QVERIFY(owner->result() && other->result());
        QVERIFY(waiter->error() && waiter->error()->isCancelled());
        QCOMPARE(waiter->outcomes.size(), 1);
        QCOMPARE(backend->socketConnections().size(), 1);
    }

    void cachedFileGoneUploadsWithTheJobsOwnLanguages() {
        backend->serveDocumentSocket();
        backend->serveDocumentResult("docs/translated.docx", "t");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        const QString path = writeFile("g.docx", "g");
        const auto first = start(path, german());
        QTRY_VERIFY(first->ended());
        QTRY_COMPARE(QDir(store->docCacheFolder()).entryList(QDir::Files).size(), 1);
        for (const QString& f : QDir(store->docCacheFolder()).entryList(QDir::Files))
            QFile::remove(QDir(store->docCacheFolder()).filePath(f));
        // Once the cached file is removed the cache misses. The job then uploads again with the
        // languages it was started with, not with the service's current source.
        service->setSource(LanguageItem("es", "Spanish"), true);
        const auto log = start(path, german());
        QTRY_VERIFY(log->ended());
        QVERIFY(log->result());
        const auto messages = backend->documentMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.last().value("from").toString(), QStringLiteral("en"));
        QCOMPARE(messages.last().value("to").toString(), QStringLiteral("de_DE"));
    }

    void redownloadFetchesOnlyTheResult() {
        backend->serveDocumentResult("abc/r.pdf", "again");
        backend->serveImageResult("img/r.jpg", "img");
        setLocation(FileSaveLocation::Case::custom, outFolder());
        QList<DocTranslationOutcome> outcomes;
        // The arguments are the server path, the original file, the target code and the folder.
        // Only the result is fetched, named after the original file.
        service->redownload("abc/r.pdf", QUrl::fromLocalFile("/x/Letter.pdf"), "pt-BR",
                            QUrl::fromLocalFile(outFolder()),
                            [&](const DocTranslationOutcome& o) { outcomes << o; });
        service->redownload("img/r.jpg", QUrl::fromLocalFile("/x/Pic.JPG"), "de",
                            QUrl::fromLocalFile(outFolder()),
                            [&](const DocTranslationOutcome& o) { outcomes << o; });
        QVERIFY(outcomes.isEmpty()); // never before it returned
        QTRY_COMPARE(outcomes.size(), 2);
        for (const auto& o : outcomes)
            QVERIFY(o.succeeded());
        // pt-BR is shortened to pt, and each name keeps its original file's extension.
        QVERIFY(QFileInfo::exists(QDir(outFolder()).filePath("Letter_translated_pt.pdf")));
        QVERIFY(QFileInfo::exists(QDir(outFolder()).filePath("Pic_translated_de.jpg")));
        QCOMPARE(backend->socketConnections().size(), 0);
    }

    void invalidEndpoints() {
        makeService([this] {
            auto e = endpoints();
            // An address that does not parse fails the document job; an API base that does not
            // parse fails the image job.
            e.documentSocketURL = "not a url";
            e.apiBaseURL = "::";
            return e;
        });
        const auto doc = start(writeFile("h.docx", "h"), german());
        const auto img = start(writeFile("h.png", pngBytes(4, 4)), german());
        QTRY_VERIFY(doc->ended() && img->ended());
        QVERIFY(doc->error() && img->error());
        QCOMPARE(doc->error()->message(), QStringLiteral("Invalid WebSocket URL"));
        QCOMPARE(img->error()->message(), QStringLiteral("Invalid parseImage URL"));
    }

    void formats() {
        // Format checks ignore letter case, and an empty extension is not supported.
        QVERIFY(service->isSupported("PDF"));
        QVERIFY(service->isSupported("Docx"));
        QVERIFY(service->isSupported("jpeg"));
        QVERIFY(!service->isSupported("heic"));
        QVERIFY(!service->isSupported("gif"));
        QVERIFY(!service->isSupported(""));
        // Pictures go as images, not in the document list. (The featured
        // formats, the limit of files at a time and the retry window are
        // tested where they are used: the document screen and its model.)
        QVERIFY(!service->supportedFormats().contains("png"));
    }
};

QUORINDEL_TEST(DocTranslatorServiceTest)
#include "tst_DocTranslatorService.moc"
