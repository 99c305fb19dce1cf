/*
 * Tests the document translator model by driving it through a scripted service that keeps every
 * translate and re-download request as a job, so the test can fire progress and completion by
 * hand. A settable clock and recording analytics stand in for time and reporting. `init` gives
 * each test a fresh temporary home and registry. `make` builds a model wired to the shared fakes
 * and logs its events as "records" or "phase". Records persist as JSON in the app support folder,
 * so the file helpers flush the model's background writes before touching that file, and a second
 * `make` call acts as an app restart.
 */
#include "registry/AppFacade.h"
#include "flows/translators/doc/DocTranslatorModelImpl.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/doc/DocTranslatorService.h"
#include "support/FileMode.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

namespace {

// A document service that records what the model asks and lets the test
// report progress and results.
class ScriptedDocService final : public DocTranslatorService {
public:
    // One request seen by the service. Its completion is emptied once fired, which is how `cancel`
    // tells a live job from a finished one.
    struct Job {
        QUuid id;
        QUrl file;
        QString downloadPath; // re-downloads only
        ProgressHandler progress;
        CompletionHandler completion;
    };
    // Jobs in request order, so a test picks one by the index of the request that started it.
    QList<Job> jobs;
    // Ids whose completion was fired by `cancel`; a job that had already finished is not listed.
    QList<QUuid> cancelled;

    // The language, subscription and destination members return fixed values and ignore their
    // arguments; only `translate`, `cancel` and `redownload` record anything.
    LanguageItem sourceLanguage() const override { return LanguageItem::en(); }
    LanguageItem targetLanguage() const override { return LanguageItem::en(); }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem&, bool) override {}
    void setTarget(const LanguageItem&, bool) override {}
    void swap() override {}
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler) override { return {}; }
    void unsubscribe(const SubscriptionToken&) override {}

    // Languages and destination are ignored. The returned id is what the model stores as the
    // record's `translationTaskID`, and `downloadPath` stays empty to mark a fresh translation.
    QUuid translate(const QUrl& file, const LanguageItem&, const LanguageItem&, const QUrl&,
                    ProgressHandler onProgress, CompletionHandler onCompletion) override {
        jobs << Job{QUuid::createUuid(), file, {}, std::move(onProgress), std::move(onCompletion)};
        return jobs.last().id;
    }
    // The cancelled completion runs synchronously inside the model's own cancel call, so the model
    // sees the outcome before `cancel` returns. A second cancel of the same id finds the
    // completion empty and does nothing.
    void cancel(const QUuid& id) override {
        for (Job& job : jobs)
            if (job.id == id && job.completion) {
                cancelled << id;
                // The handler is cleared before it runs, so anything it triggers sees the job as
                // finished.
                const auto completion = std::exchange(job.completion, {});
                completion({DocTranslationError{DocTranslationError::cancelled{}}});
            }
    }
    int activeTaskCount() const override { return 0; }
    DestinationResolver resolveDestination() const override { return {}; }
    void setResolveDestination(DestinationResolver) override {}
    void clearStoredLanguages() override {}
    void syncLanguagesWithOfflineMode() override {}
    // Keeps the stored download path so tests can check which path a retry reused. There is no
    // progress handler, so only completion can be reported for these jobs.
    QUuid redownload(const QString& path, const QUrl& file, const QString&, const QUrl&,
                     CompletionHandler onCompletion) override {
        jobs << Job{QUuid::createUuid(), file, path, {}, std::move(onCompletion)};
        return jobs.last().id;
    }

    // Reports the outcome of job `index`, which must still be live, clearing its handler first as
    // `cancel` does.
    void finish(int index, DocTranslationOutcome outcome) {
        const auto completion = std::exchange(jobs[index].completion, {});
        completion(outcome);
    }
};

QString recordsPath() {
    return QDir(*platform::AppPaths::appSupportFolder()).filePath("DocTranslatorRecords.json");
}

// Gives an empty array when the file does not exist, for example after `wipeStorage`.
QByteArray readRecords() {
    // The model writes off the main thread.
    DocTranslatorModelImpl::flushWrites();
    QFile file(recordsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Flushing first keeps a pending model write from landing on top of the test's text. `mkpath` is
// needed because a fresh temporary home may lack the folder.
void writeRecords(const QByteArray& text) {
    DocTranslatorModelImpl::flushWrites();
    QDir().mkpath(*platform::AppPaths::appSupportFolder());
    QFile file(recordsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class DocTranslatorModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<ScriptedDocService> service;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    // Clock value in seconds. The clock closure reads it at call time, so moving it between model
    // calls ages records and failures.
    double now = 1000000.0;
    QStringList events;

    // The dependency closures capture `this`, so every model sees the test's current service,
    // analytics and clock. Each call loads the records file anew, which is how tests simulate a
    // restart. The cast gives access to `DocTranslatorModelImpl` members such as `persist`.
    std::shared_ptr<DocTranslatorModelImpl> make() {
        DocTranslatorModelFactory::Dependencies deps;
        deps.service = [this] { return service; };
        deps.analytics = [this] { return analytics; };
        deps.clock = [this] { return now; };
        auto model = std::dynamic_pointer_cast<DocTranslatorModelImpl>(
            DocTranslatorModelFactory::make(testsupport::withRegistry(deps)));
        model->setOnEvent([this](DocTranslatorEvent e) {
            events << (e == DocTranslatorEvent::recordsChanged ? "records" : "phase");
        });
        return model;
    }

    // The local path of these URLs is what the model stores as the bookmark in this setup, e.g.
    // "/docs/c.pdf".
    static QUrl file(const QString& name) { return QUrl::fromLocalFile("/docs/" + name); }
    static LanguageItem de() { return LanguageItem("de", "German", "de_DE"); }

private Q_SLOTS:
    // Runs before every test, so no records file, setting, event or clock change leaks between
    // tests.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::buildLocalRegistry();
        service = std::make_shared<ScriptedDocService>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        events.clear();
        now = 1000000.0;
    }
    // The registry is reset while the temporary home it was built in still exists.
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    // The exact stored forms.
    void recordsFileForms() {
        FileRecord record;
        record.id = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd"));
        record.addedDate = 123.5;
        record.fileName = "my file.pdf";
        record.sourceURL = QUrl::fromLocalFile("/home/u/my file.pdf");
        record.sourceLanguage = LanguageItem::en();
        record.targetLanguage = de();
        // Keys come out sorted, the id upper-case, the status queued by default, the URL
        // percent-encoded with escaped slashes, and unset optional fields (here `fullCode` for
        // English) are left out.
        QCOMPARE(FileRecord::encodeList({record}),
                 QByteArray(R"([{"addedDate":123.5,"fileName":"my file.pdf","id":"A1B2C3D4-0000-4000-8000-00000000ABCD",)"
                            R"("sourceLanguage":{"code":"en","name":"English"},)"
                            R"("sourceURL":"file:\/\/\/home\/u\/my%20file.pdf","status":{"queued":{}},)"
                            R"("targetLanguage":{"code":"de","fullCode":"de_DE","name":"German"}}])"));
        // A value with a long binary fraction, to check that decoding keeps the stored time.
        const double failedAt = 0.1 + 0.2 + 1e9;
        record.status = {FileTranslationStatus::downloadFailed{"Gone", failedAt}};
        // Stored as a base64 string, as the "bad base64" row in the reading test shows.
        record.sourceBookmark = QByteArray("/home/u/my file.pdf");
        record.translationTaskID = QUuid::createUuid();
        const auto back = FileRecord::decodeList(FileRecord::encodeList({record}));
        QVERIFY(back && back->size() == 1);
        const auto* status = std::get_if<FileTranslationStatus::downloadFailed>(&back->first().status.value);
        QVERIFY(status);
        QCOMPARE(status->message, QStringLiteral("Gone"));
        QCOMPARE(status->failedAt, failedAt);
        QCOMPARE(back->first().sourceURL, record.sourceURL);
        QCOMPARE(back->first().sourceBookmark, record.sourceBookmark);
    }

    void recordsFileReading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // `%ID%` takes the id, `%S%` the status object, and `%X%` any extra fields placed after
        // the status.
        const QByteArray base = R"({"id":"%ID%","addedDate":1,"fileName":"a","sourceURL":"file:///a",)"
                                R"("sourceLanguage":{"code":"en","name":"English"},)"
                                R"("targetLanguage":{"code":"de","name":"German"},"status":%S%%X%})";
        // For example, `rec(R"({"queued":{}})")` gives a one-element array holding a queued record
        // with the lower-case id.
        const auto rec = [&](QByteArray status, QByteArray extra = {},
                             QByteArray id = "a1b2c3d4-0000-4000-8000-00000000abcd") -> QByteArray {
            QByteArray r = base;
            return "[" + r.replace("%S%", status).replace("%X%", extra).replace("%ID%", id) + "]";
        };
        // A lower-case id is accepted and written back upper-case, which the check below relies
        // on.
        QTest::newRow("lower-case id") << rec(R"({"queued":{}})") << true;
        // Null for an optional field reads as absent. An unknown key is accepted and dropped when
        // re-encoded.
        QTest::newRow("null optional, unknown key")
            << rec(R"({"completed":{}})", R"(,"translatedURL":null,"extra":1)") << true;
        // A status must have exactly one known key, and a payload must carry its required fields.
        QTest::newRow("two status keys") << rec(R"({"queued":{},"aborted":{}})") << false;
        QTest::newRow("unknown status") << rec(R"({"paused":{}})") << false;
        QTest::newRow("payload missing label") << rec(R"({"failed":{}})") << false;
        QTest::newRow("bad base64") << rec(R"({"queued":{}})", R"(,"sourceBookmark":"@@")") << false;
        QTest::newRow("bad uuid") << rec(R"({"queued":{}})", {}, "nope") << false;
        // The top level must be an array; anything else rejects the whole text.
        QTest::newRow("not an array") << QByteArray("{}") << false;
    }
    void recordsFileReading() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const auto list = FileRecord::decodeList(text);
        // `decodeList` yields an empty result on rejection rather than a partial list.
        QCOMPARE(bool(list), accepted);
        if (accepted)
            QVERIFY(FileRecord::encodeList(*list).contains("A1B2C3D4-0000-4000-8000-00000000ABCD"));
        if (accepted && text.contains("extra"))
            QVERIFY(!FileRecord::encodeList(*list).contains("extra"));
    }

    // Adding files: newest first, one save before the starts, events.
    void addingStartsJobsNewestFirst() {
        auto model = make();
        QCOMPARE(model->hasRecords(), DocTranslatorPhase::empty);
        // Three files in one call raise a single "records" event, then "phase" because the list
        // went from empty to non-empty.
        model->addFiles({file("a.pdf"), file("b.pdf"), file("c.pdf")}, LanguageItem::en(), de());
        QCOMPARE(events, (QStringList{"records", "phase"}));
        QCOMPARE(model->hasRecords(), DocTranslatorPhase::hasRecords);
        QStringList names;
        for (const auto& r : model->records())
            names << r.fileName;
        // The last file given is shown first.
        QCOMPARE(names, (QStringList{"c.pdf", "b.pdf", "a.pdf"}));
        QCOMPARE(service->jobs.size(), 3);
        // Jobs start in display order, so the newest record gets the first job.
        QCOMPARE(service->jobs[0].file, file("c.pdf"));
        QCOMPARE(model->records().first().translationTaskID, std::optional(service->jobs[0].id));
        QCOMPARE(model->records().first().sourceBookmark, std::optional(QByteArray("/docs/c.pdf")));

        events.clear();
        // Progress of 0.25 moves the record to translating; the phase is unchanged, so only
        // "records" is raised.
        service->jobs[0].progress({DocTranslationPhase::translating{0.25}});
        QVERIFY(std::holds_alternative<FileTranslationStatus::translating>(model->records()[0].status.value));
        QCOMPARE(events, QStringList{"records"});

        // The fields are the translated file URL, the download path kept for later retries, and
        // its bookmark.
        DocTranslationResult result{QUrl::fromLocalFile("/out/c_translated_de.pdf"), "x/c.pdf",
                                    QByteArray("/out/c_translated_de.pdf")};
        service->finish(0, {result});
        const FileRecord done = model->records()[0];
        QVERIFY(std::holds_alternative<FileTranslationStatus::completed>(done.status.value));
        // The translated name is the file name from the result URL.
        QCOMPARE(done.translatedFileName, std::optional<QString>("c_translated_de.pdf"));
        QCOMPARE(done.downloadPath, std::optional<QString>("x/c.pdf"));
        // Completion clears the task id, so a finished record no longer points at a service job.
        QVERIFY(!done.translationTaskID);
        QCOMPARE(analytics->events.last().first, QStringLiteral("Document Translated"));
        // The pair is built from the two language codes joined by " - ".
        QCOMPARE(analytics->events.last().second.value("Language Pair").toString(),
                 QStringLiteral("en - de"));

        // Everything is on disk.
        QVERIFY(readRecords().contains("c_translated_de.pdf"));
    }

    // Records survive a restart for seven days; running ones come back aborted.
    void restartKeepsSevenDays() {
        auto model = make();
        model->addFiles({file("old.pdf")}, LanguageItem::en(), de());
        // Eight days pass between the two files, so only "new.pdf" is within retention at the
        // restart below.
        now += 8 * 86400;
        model->addFiles({file("new.pdf")}, LanguageItem::en(), de());
        service->jobs[0].progress({DocTranslationPhase::downloading{}});
        // Forces a save so `before` holds both records.
        model->persist();
        const QByteArray before = readRecords();

        now += 3600;
        // The reload checks age against the clock at load time: "old.pdf" is now 8 days and an
        // hour old and is dropped. The job for "new.pdf" never finished, so it comes back aborted
        // and without a task id.
        auto again = make();
        QCOMPARE(again->records().size(), 1);
        QCOMPARE(again->records().first().fileName, QStringLiteral("new.pdf"));
        QVERIFY(std::holds_alternative<FileTranslationStatus::aborted>(again->records().first().status.value));
        QVERIFY(!again->records().first().translationTaskID);
        QVERIFY(readRecords() != before); // the old record was dropped and saved

        // Only aborting running ones does not write.
        auto onlyRunning = make();
        QVERIFY(std::holds_alternative<FileTranslationStatus::aborted>(onlyRunning->records().first().status.value));
    }

    // Records stay for exactly seven days: one second less is kept, one
    // second more is gone.
    void retentionIsSevenDays_data() {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("kept");
        // 604799 s of age is kept and 604801 s is dropped.
        QTest::newRow("7 days less a second") << 7 * 86400.0 - 1 << true;
        QTest::newRow("7 days and a second") << 7 * 86400.0 + 1 << false;
    }
    void retentionIsSevenDays() {
        QFETCH(double, age);
        QFETCH(bool, kept);
        // Far from a change of the clocks, so seven calendar days are 7 × 24 h.
        now = double(QDateTime(QDate(2026, 12, 14), QTime(12, 0)).toMSecsSinceEpoch()) / 1000.0 -
              978307200.0;
        // The record is dated `age` seconds before the clock, written straight to the file, and
        // read by a fresh model.
        FileRecord record;
        record.id = QUuid::createUuid();
        record.addedDate = now - age;
        record.fileName = "a.pdf";
        record.sourceURL = file("a.pdf");
        record.status = {FileTranslationStatus::completed{}};
        writeRecords(FileRecord::encodeList({record}));
        QCOMPARE(make()->records().size(), kept ? 1 : 0);
    }

    // One record that cannot be read costs only itself; the file as it was
    // is set aside before it is next written.
    void oneBadRecordCostsOnlyItself() {
        // `addedDate` falls by one second per index, so f0 is newest and the model lists them as
        // f0 to f9.
        QList<FileRecord> records;
        for (int i = 0; i < 10; ++i) {
            FileRecord record;
            record.id = QUuid::createUuid();
            record.addedDate = now - i;
            record.fileName = QStringLiteral("f%1.pdf").arg(i);
            record.sourceURL = file(record.fileName);
            record.status = {FileTranslationStatus::completed{}};
            records << record;
        }
        QJsonArray array = QJsonDocument::fromJson(FileRecord::encodeList(records)).array();
        QJsonObject bad = array[4].toObject();
        // Record f4 now fails to decode while the other nine stay valid.
        bad["fileName"] = 42; // a wrong type
        array[4] = bad;
        const QByteArray stored = QJsonDocument(array).toJson(QJsonDocument::Compact);
        writeRecords(stored);
        auto model = make();
        QCOMPARE(model->records().size(), 9);
        // The survivors keep their order, so f5 moves up into index 4.
        QCOMPARE(model->records()[4].fileName, QStringLiteral("f5.pdf"));
        // Deleting causes the first save, and before it the file as read is copied byte for byte
        // to ".corrupt".
        model->deleteRecord(model->records()[0].id);
        QFile aside(recordsPath() + ".corrupt");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), stored);
        // After the delete and without the bad record, a reload finds 8.
        QCOMPARE(make()->records().size(), 8);
    }

    // A file with a bad record is set aside, never overwritten.
    void badFileIsSetAside() {
        // The only record lacks required fields, so loading yields an empty list.
        writeRecords(R"([{"id":"x"}])");
        auto model = make();
        QVERIFY(model->records().isEmpty());
        // Loading alone leaves the bad file untouched.
        QCOMPARE(readRecords(), QByteArray(R"([{"id":"x"}])"));
        // The first save copies the old bytes aside before writing the new list.
        model->addFiles({file("a.pdf")}, LanguageItem::en(), de());
        QFile aside(recordsPath() + ".corrupt");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray(R"([{"id":"x"}])"));
        QVERIFY(readRecords().contains("a.pdf"));
        // The records are the user's alone.
        QCOMPARE(testsupport::modeOf(recordsPath()), 0600);
        QCOMPARE(testsupport::modeOf(QFileInfo(recordsPath()).absolutePath()), 0700);
    }

    void retryWithinAndPastTheWindow_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<QString>("outcome");
        // The retry window is 1800 s from the first download failure and includes its end: 1800 is
        // accepted, 1800.5 is not.
        QTest::newRow("exactly the window") << 1800.0 << true << "redownload";
        QTest::newRow("past the window") << 1800.5 << true << "Download retry expired";
        // Without a successful first result the record has no download path, so retry cannot
        // re-download.
        QTest::newRow("no path") << 10.0 << false << "No download path for retry";
    }
    void retryWithinAndPastTheWindow() {
        QFETCH(double, elapsed);
        QFETCH(bool, hasPath);
        QFETCH(QString, outcome);
        auto model = make();
        model->addFiles({file("a.pdf")}, LanguageItem::en(), de());
        // A completed record stores "p/a.pdf". Retrying it starts a fresh translation as job 1,
        // not a re-download.
        if (hasPath) {
            service->finish(0, {DocTranslationResult{QUrl::fromLocalFile("/o/a.pdf"), "p/a.pdf", {}}});
            model->retry(model->records().first().id); // translates anew
            QCOMPARE(service->jobs.size(), 2);
        }
        // With a path this is job 1, otherwise job 0, the original translation.
        const int job = service->jobs.size() - 1;
        const double firstFailure = now;
        // The failure time is taken from the clock here, so it equals `firstFailure`.
        service->finish(job, {DocTranslationError{DocTranslationError::downloadFailed{"lost"}}});
        if (hasPath) {
            // A second failed download keeps the first one's time.
            now += 5;
            // Still inside the window, so this retry is a re-download whose failure must not move
            // `failedAt`.
            model->retry(model->records().first().id);
            service->finish(service->jobs.size() - 1,
                            {DocTranslationError{DocTranslationError::downloadFailed{"again"}}});
        }
        const auto* failed = std::get_if<FileTranslationStatus::downloadFailed>(&model->records().first().status.value);
        QVERIFY(failed);
        QCOMPARE(failed->failedAt, firstFailure);
        // The clock is set relative to the first failure, not to the five-second-later second one.
        now = firstFailure + elapsed;
        events.clear();
        model->retry(model->records().first().id);
        const FileRecord record = model->records().first();
        // Inside the window, retry re-downloads from the stored path and marks the record
        // downloading with the new job's id.
        if (outcome == "redownload") {
            QCOMPARE(service->jobs.last().downloadPath, QStringLiteral("p/a.pdf"));
            QVERIFY(std::holds_alternative<FileTranslationStatus::downloading>(record.status.value));
            QCOMPARE(record.translationTaskID, std::optional(service->jobs.last().id));
            return;
        }
        const auto* status = std::get_if<FileTranslationStatus::failed>(&record.status.value);
        QVERIFY(status);
        QCOMPARE(status->message, outcome);
        QCOMPARE(events.size(), hasPath ? 1 : 2);
        // An expired window clears `firstDownloadFailedAt`; the no-path case leaves it set.
        QCOMPARE(bool(record.firstDownloadFailedAt), !hasPath);
    }

    void abortAndDelete() {
        auto model = make();
        model->addFiles({file("a.pdf")}, LanguageItem::en(), de());
        const QUuid id = model->records().first().id;
        events.clear();
        // Aborting a live job goes through the service's cancel, and the whole abort raises only
        // one "records" event.
        model->abort(id);
        QVERIFY(std::holds_alternative<FileTranslationStatus::aborted>(model->records().first().status.value));
        QCOMPARE(service->cancelled.size(), 1);
        model->abort(id); // no job: aborted again, one event
        QCOMPARE(events, (QStringList{"records", "records"}));

        // Retry after abort starts a new translation job with a progress handler, used below for a
        // late report.
        model->retry(id);
        events.clear();
        model->deleteRecord(id);
        QCOMPARE(events, (QStringList{"records", "records", "phase"}));
        QCOMPARE(model->hasRecords(), DocTranslatorPhase::empty);
        // A late report for a deleted record changes nothing.
        service->jobs.last().progress({DocTranslationPhase::downloading{}});
        QCOMPARE(events.size(), 3);
        // Deleting an id that is no longer present raises nothing.
        model->deleteRecord(id);
        QCOMPARE(events.size(), 3);
    }

    void failuresBecomeStatusesWithAnalytics() {
        auto model = make();
        // An upper-case extension is accepted too.
        model->addFiles({file("a.PDF"), file("b.pdf")}, LanguageItem::en(), de());
        // The upload failure message is kept verbatim, markup included.
        service->finish(0, {DocTranslationError{DocTranslationError::uploadFailed{"<b>no</b>"}}});
        // An exception in place of an error becomes a plain failed status carrying its `what()`
        // text.
        service->finish(1, {std::make_exception_ptr(std::runtime_error("cache gave up"))});
        const auto records = model->records();
        QCOMPARE(std::get<FileTranslationStatus::uploadFailed>(records[0].status.value).message,
                 QStringLiteral("<b>no</b>"));
        QCOMPARE(std::get<FileTranslationStatus::failed>(records[1].status.value).message,
                 QStringLiteral("cache gave up"));
        // Each failure sends one "Error" event.
        QCOMPARE(analytics->events.size(), 2);
        QCOMPARE(analytics->events[0].first, QStringLiteral("Error"));
        QCOMPARE(analytics->events[0].second.value("Type").toString(),
                 QStringLiteral("Document Translation"));
    }

    // Wiping removes the records file and resets the setting, but keeps the in-memory records and
    // raises no events.
    void wipeStorageAndSetting() {
        auto model = make();
        model->setSkipAddFileConfirmation(true);
        QVERIFY(model->skipAddFileConfirmation());
        model->addFiles({file("a.pdf")}, LanguageItem::en(), de());
        events.clear();
        model->wipeStorage();
        QVERIFY(!QFileInfo::exists(recordsPath()));
        QVERIFY(!model->skipAddFileConfirmation());
        QCOMPARE(model->records().size(), 1);
        QVERIFY(events.isEmpty());
    }
};

QUORINDEL_TEST(DocTranslatorModelTest)
#include "tst_DocTranslatorModel.moc"
