/*
 * Tests AudioTranscriberModelImpl against a ScriptedAudioService, a recording analytics object and
 * a clock fixed at now. make builds a model through its factory and logs each event it sends as
 * "records" or "phase". The helpers write and read the JSON records file, flushing the model's
 * background writes first. Because the test writes the file indented, fileWasRewritten can tell a
 * compact rewrite by the model from the test's own file. The tests cover load pruning and
 * aborting, the stored selection, job start order, progress, completion outcomes, abort, retry,
 * delete and wiping storage.
 */
#include "AudioFakes.h"
#include "flows/translators/audio/AudioTranscriberModelImpl.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using audiofakes::ScriptedAudioService;
namespace S = AudioTranscriptionStatus;

namespace {

// The path of the records file the model loads and saves.
QString recordsPath() {
    return QDir(*platform::AppPaths::appSupportFolder()).filePath("AudioTranscriberRecords.json");
}

QByteArray readRecords() {
    // The model writes off the main thread.
    AudioRecordFile::flush();
    QFile file(recordsPath());
    // An empty array when the file cannot be opened, which the JSON checks read as no records.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records as the file holds them, written indented so that any rewrite
// by the model (always compact) shows.
void writeRecords(const QList<AudioRecord>& records) {
    AudioRecordFile::flush();
    QDir().mkpath(*platform::AppPaths::appSupportFolder());
    // Encoded with the model's own codec, then parsed again so it can be written out indented.
    const QJsonDocument document = QJsonDocument::fromJson(*AudioRecordCodec::encode(records));
    QFile file(recordsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Indented output contains newlines, while a compact rewrite has none.
    file.write(document.toJson(QJsonDocument::Indented));
}

bool fileWasRewritten() {
    // True when the content has no newline. That includes a missing file, since an empty read has
    // no newline either.
    return !readRecords().contains('\n');
}

// Every record shares the file name, URL, language, format and online engine; only the id, date
// and status vary.
AudioRecord record(double addedDate, AudioTranscriptionStatusValue status = S::completed{}) {
    AudioRecord r;
    // A new random id on each call, so records never collide.
    r.id = QUuid::createUuid();
    r.addedDate = addedDate;
    r.fileName = QStringLiteral("talk.mp3");
    r.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/talk.mp3"));
    r.langCode = QStringLiteral("en_US");
    r.outputFormat = TranscriptionOutputFormat::srt;
    r.engine = TranscribeEngine::online;
    r.status = std::move(status);
    return r;
}

template <typename Case> bool is(const AudioRecord& r) {
    return std::holds_alternative<Case>(r.status);
}

QString failure(const AudioRecord& r) {
    const auto* failed = std::get_if<S::failed>(&r.status);
    // The placeholder makes a comparison with an expected message fail readably when the record is
    // not failed.
    return failed ? failed->message : QStringLiteral("<not failed>");
}

} // namespace

class AudioTranscriberModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<QTemporaryDir> audio;
    std::shared_ptr<ScriptedAudioService> service;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    // 2026-12-14 12:00 UTC, in seconds since 2001.
    double now = 818942400.0;
    // Event names gathered across a test; cleared when only later events matter.
    QStringList events;

    std::shared_ptr<AudioTranscriberModelImpl> make() {
        AudioTranscriberModelFactory::Dependencies deps;
        // The lambdas capture this, so the model reads the service, analytics and clock at call
        // time; changing now changes what the model sees.
        deps.service = [this] { return service; };
        deps.analytics = [this] { return analytics; };
        deps.clock = [this] { return now; };
        // dynamic_pointer_cast gives null if the factory returns another type, and the next line
        // dereferences the result.
        auto model = std::dynamic_pointer_cast<AudioTranscriberModelImpl>(
            AudioTranscriberModelFactory::make(testsupport::withRegistry(deps)));
        model->setOnEvent([this](AudioTranscriberEvent e) {
            // Every event other than recordsChanged is logged as "phase".
            events << (e == AudioTranscriberEvent::recordsChanged ? "records" : "phase");
        });
        return model;
    }

    // An audio file that exists, in the test's own folder.
    QUrl audioFile(const QString& name, int bytes = 1000) {
        QFile file(audio->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(bytes, 'a'));
        return QUrl::fromLocalFile(file.fileName());
    }

    // nullopt when the key is absent.
    std::optional<QString> storedSelection() const {
        return platform::UserDefaults::standard().stringValue(
            AudioTranscriberModelImpl::kSelectedRecordIDKey);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        audio = std::make_unique<QTemporaryDir>();
        // The registry is built after the temporary home exists, and reset in cleanup before the
        // home is removed.
        testsupport::buildLocalRegistry();
        service = std::make_shared<ScriptedAudioService>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        events.clear();
    }
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    // ---- Loading

    void loadKeepsTheNewestHundredOfTheLastSevenDays() {
        QList<AudioRecord> stored;
        // 150 records one second apart, newest first, all between 60 and 209 seconds old and so
        // well within seven days. Only the count limit trims them, so stored[0] to stored[99]
        // stay.
        for (int i = 0; i < 150; ++i)
            stored << record(now - 60 - i);
        writeRecords(stored);
        auto model = make();
        QCOMPARE(model->records().size(), 100);
        QCOMPARE(model->records().first().id, stored.first().id);
        QCOMPARE(model->records().last().id, stored[99].id);
        QVERIFY(fileWasRewritten());
        // The trimmed list of 100 is written back.
        QCOMPARE(QJsonDocument::fromJson(readRecords()).array().size(), 100);
        // Loading sends no events.
        QVERIFY(events.isEmpty());
    }

    void loadDropsRecordsAtTheCutOff() {
        // 7 × 86400 = 604800 seconds, seven days before now.
        const double cutOff = now - 7 * 86400.0; // no daylight saving change in December
        const AudioRecord atCutOff = record(cutOff);
        const AudioRecord younger = record(cutOff + 1);
        // A record exactly at the cut-off is expected to go, and one a second younger to stay, so
        // the boundary is exclusive.
        writeRecords({younger, atCutOff});
        auto model = make();
        QCOMPARE(model->records().size(), 1);
        QCOMPARE(model->records().first().id, younger.id);
        QVERIFY(fileWasRewritten());
    }

    void loadAbortsUnfinishedJobs() {
        // An uploading record with a task id is a job still running when the file was written.
        // Loading is expected to make it aborted and clear its id, without starting a job.
        AudioRecord running = record(now - 10, S::uploading{0.4});
        running.transcriptionTaskID = QUuid::createUuid();
        // A failed record is already finished and keeps its message.
        const AudioRecord done = record(now - 20, S::failed{"HTTP 500"});
        writeRecords({running, done});
        auto model = make();
        const auto records = model->records();
        QVERIFY(is<S::aborted>(records[0]));
        QVERIFY(!records[0].transcriptionTaskID);
        QCOMPARE(failure(records[1]), QStringLiteral("HTTP 500"));
        QVERIFY(fileWasRewritten());
        QVERIFY(service->jobs.isEmpty());
    }

    void loadLeavesAFinishedListAlone() {
        writeRecords({record(now - 10, S::completed{}), record(now - 20, S::failed{"x"}),
                      record(now - 30, S::aborted{})});
        auto model = make();
        QCOMPARE(model->records().size(), 3);
        // The load changed nothing, so the indented file is left alone.
        QVERIFY(!fileWasRewritten());
    }

    void selectionAtLoad() {
        const AudioRecord kept = record(now - 10);
        const AudioRecord old = record(now - 8 * 86400.0);
        auto& defaults = platform::UserDefaults::standard();
        const QString key = AudioTranscriberModelImpl::kSelectedRecordIDKey;

        // No records file: the selection stays, even though it names nothing.
        defaults.setString(key, AudioRecordCodec::uuidText(old.id));
        QCOMPARE(make()->selectedRecordID(), std::optional<QUuid>(old.id));

        // A selection whose record the load dropped goes, key and all.
        writeRecords({kept, old});
        QCOMPARE(make()->selectedRecordID(), std::nullopt);
        QVERIFY(!storedSelection());

        // A stored text that is no identifier reads as none.
        defaults.setString(key, QStringLiteral("not-a-uuid"));
        QCOMPARE(make()->selectedRecordID(), std::nullopt);

        // Any identifier is stored as it is, upper case.
        auto model = make();
        const QUuid unknown = QUuid::createUuid();
        // Accepts an id that matches no record.
        model->setSelectedRecordID(unknown);
        QCOMPARE(*storedSelection(), AudioRecordCodec::uuidText(unknown));
        // Equal to its own upper-case form, so it was stored in upper case.
        QCOMPARE(*storedSelection(), storedSelection()->toUpper());
        model->setSelectedRecordID(std::nullopt);
        QVERIFY(!storedSelection());
        // Selection changes send no events.
        QVERIFY(events.isEmpty());
    }

    void recordsAndSelectionSurviveARestart() {
        auto first = make();
        first->addFiles({audioFile("a.mp3")}, "de_DE", TranscriptionOutputFormat::vtt,
                        TranscribeEngine::online);
        service->finish(service->jobFor("a.mp3"), AudioTranscribeResult{{}, "Hallo"});
        first->setSelectedRecordID(first->records().first().id);
        // The first model is released, so only the second one is alive when it loads.
        first.reset();

        auto second = make();
        QCOMPARE(second->records().size(), 1);
        const AudioRecord restored = second->records().first();
        QCOMPARE(second->selectedRecordID(), std::optional<QUuid>(restored.id));
        QCOMPARE(second->transcript(restored.id), std::optional<QString>("Hallo"));
        QCOMPARE(restored.langCode, QStringLiteral("de_DE"));
        QCOMPARE(restored.outputFormat, TranscriptionOutputFormat::vtt);
        // The size comes from the 1000 bytes that audioFile wrote.
        QCOMPARE(restored.fileSize, std::optional<qint64>(1000));
    }

    // ---- Adding and running jobs

    void addFilesMakesQueuedRecordsAndStartsTheirJobs() {
        auto model = make();
        const QUrl a = audioFile("a.mp3"), b = audioFile("b.wav"), c = audioFile("c.m4a");
        model->addFiles({a, b, c}, "en_US", TranscriptionOutputFormat::srt,
                        TranscribeEngine::local);
        // One records event for the whole batch, and one phase event as the list stops being
        // empty.
        QCOMPARE(events, (QStringList{"records", "phase"}));
        const auto records = model->records();
        QCOMPARE(records.size(), 3);
        // Newest first: the last file added ends up at the top.
        QCOMPARE(records[0].fileName, QStringLiteral("c.m4a"));
        QCOMPARE(records[2].fileName, QStringLiteral("a.mp3"));
        for (const AudioRecord& r : records) {
            QVERIFY(is<S::queued>(r));
            // Every record takes the clock's value as its added date.
            QCOMPARE(r.addedDate, now);
            QCOMPARE(r.engine, TranscribeEngine::local);
            QVERIFY(r.transcriptionTaskID);
        }
        // The last file's job first.
        QCOMPARE(service->jobs.size(), 3);
        // Jobs start in list order, so the last file's job comes first.
        QCOMPARE(service->jobs[0].file, c);
        QCOMPARE(service->jobs[2].file, a);
        QCOMPARE(service->jobs[0].langCode, QStringLiteral("en_US"));
        QCOMPARE(records[0].transcriptionTaskID, std::optional<QUuid>(service->jobs[0].id));
        // The file holds the started jobs.
        const auto onDisk = AudioRecordCodec::decodeList(readRecords());
        QVERIFY(onDisk);
        QCOMPARE(onDisk->records.size(), 3);
        // Task ids are saved to the file as well.
        QVERIFY(onDisk->records[2].transcriptionTaskID);

        events.clear();
        model->addFiles({audioFile("d.mp3")}, "en_US", TranscriptionOutputFormat::text,
                        TranscribeEngine::online);
        // The list was already non-empty, so there is no phase event.
        QCOMPARE(events, QStringList{"records"});
    }

    void aFileThatIsNotThereStillBecomesAJob() {
        auto model = make();
        // Never created, and passed twice below.
        const QUrl missing = QUrl::fromLocalFile(audio->filePath("gone.mp3"));
        model->addFiles({missing, missing}, "en_US", TranscriptionOutputFormat::text,
                        TranscribeEngine::online);
        const auto records = model->records();
        QCOMPARE(records.size(), 2);
        // Duplicate URLs still become separate records with their own ids.
        QVERIFY(records[0].id != records[1].id);
        // No size when the file cannot be read.
        QVERIFY(!records[0].fileSize);
        QCOMPARE(service->jobs.size(), 2);
    }

    void progressChangesTheRecordInMemoryOnly() {
        auto model = make();
        model->addFiles({audioFile("a.mp3")}, "en_US", TranscriptionOutputFormat::srt,
                        TranscribeEngine::online);
        events.clear();
        auto* job = service->jobFor("a.mp3");
        // Each progress report updates the record and sends a records event, but is not saved: the
        // file still holds queued.
        service->report(job, AudioTranscribePhase::uploading{0.42});
        QCOMPARE(std::get<S::uploading>(model->records()[0].status).progress, 0.42);
        service->report(job, AudioTranscribePhase::transcribingIndeterminate{});
        QVERIFY(is<S::transcribingIndeterminate>(model->records()[0]));
        QCOMPARE(events, (QStringList{"records", "records"}));
        const auto onDisk = AudioRecordCodec::decodeList(readRecords());
        QVERIFY(onDisk && std::holds_alternative<S::queued>(onDisk->records[0].status));
    }

    void completionSetsTheRecord_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        // 2000 characters; the expected message is the first 299 followed by the ellipsis
        // character U+2026, 300 characters in all.
        const QString longText = QString(2000, QLatin1Char('x'));
        QTest::newRow("success") << 0 << "completed" << "";
        // The message is expected unchanged, markup included.
        QTest::newRow("upload failed") << 1 << "failed" << "<b>Connection lost</b>";
        QTest::newRow("transcribe failed") << 2 << "failed" << "HTTP 500";
        QTest::newRow("unsupported format") << 3 << "failed" << "Unsupported format: ogg";
        QTest::newRow("cancelled") << 4 << "aborted" << "";
        // A plain exception's text is expected as the message.
        QTest::newRow("other error") << 5 << "failed" << "cache gave up";
        QTest::newRow("long server text is cut")
            << 6 << "failed" << longText.left(299) + QChar(0x2026);
    }
    void completionSetsTheRecord() {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, message);
        auto model = make();
        model->addFiles({audioFile("Talk.MP3")}, "de_DE", TranscriptionOutputFormat::srt,
                        TranscribeEngine::online);
        events.clear();
        auto* job = service->jobFor("Talk.MP3");
        // Indexed by kind, in the same order as the rows of the data function.
        const TranscribeAudioService::Result results[] = {
            AudioTranscribeResult{{}, "1\n00:00 --> 00:01\nHallo\n"},
            AudioTranscribeError::uploadFailed("<b>Connection lost</b>"),
            AudioTranscribeError::transcribeFailed("HTTP 500"),
            AudioTranscribeError::unsupportedFormat("ogg"),
            AudioTranscribeError::cancelled(),
            std::make_exception_ptr(std::runtime_error("cache gave up")),
            AudioTranscribeError::transcribeFailed(QString(2000, QLatin1Char('x'))),
        };
        service->finish(job, results[kind]);
        const AudioRecord r = model->records().first();
        QCOMPARE(events, QStringList{"records"});
        // Every outcome clears the task id.
        QVERIFY(!r.transcriptionTaskID);
        QCOMPARE(is<S::completed>(r), status == "completed");
        QCOMPARE(is<S::aborted>(r), status == "aborted");
        if (status == "failed")
            QCOMPARE(failure(r), message);
        // Saved with its outcome.
        const auto onDisk = AudioRecordCodec::decodeList(readRecords());
        // Only which status alternative is on disk is compared, not its contents.
        QVERIFY(onDisk && onDisk->records[0].status.index() == r.status.index());
        if (kind == 0) {
            QCOMPARE(r.transcript, std::optional<QString>("1\n00:00 --> 00:01\nHallo\n"));
            QCOMPARE(analytics->events.size(), 1);
            QCOMPARE(analytics->events[0].first, QStringLiteral("Audio Transcribed"));
            QCOMPARE(analytics->events[0].second.value("Language").toString(),
                     QStringLiteral("de_DE"));
            // The file format is expected as the extension of "Talk.MP3", in upper case.
            QCOMPARE(analytics->events[0].second.value("File Format").toString(),
                     QStringLiteral("MP3"));
        } else {
            // Only a successful outcome sends analytics or keeps a transcript.
            QVERIFY(analytics->events.isEmpty());
            QVERIFY(!r.transcript);
        }
    }

    // ---- Abort, retry, delete

    void abortStopsTheJobAndIgnoresItsLateReports() {
        auto model = make();
        model->addFiles({audioFile("a.mp3")}, "en_US", TranscriptionOutputFormat::srt,
                        TranscribeEngine::online);
        auto* job = service->jobFor("a.mp3");
        const QUuid id = model->records().first().id;
        events.clear();
        model->abort(id);
        // Abort cancels the job by its id and marks the record aborted, with a single records
        // event.
        QCOMPARE(service->cancelled, QList<QUuid>{job->id});
        QVERIFY(is<S::aborted>(model->records().first()));
        QVERIFY(!model->records().first().transcriptionTaskID);
        QCOMPARE(events, QStringList{"records"});
        // A report that was already on its way changes nothing.
        service->report(job, AudioTranscribePhase::uploading{0.5});
        service->finish(job, AudioTranscribeResult{{}, "late"});
        QVERIFY(is<S::aborted>(model->records().first()));
        QVERIFY(!model->transcript(id));

        // Without a job: no cancel, still aborted.
        model->retry(id);
        service->finish(service->jobFor("a.mp3"), AudioTranscribeError::uploadFailed("x"));
        service->cancelled.clear();
        model->abort(id);
        QVERIFY(service->cancelled.isEmpty());
        QVERIFY(is<S::aborted>(model->records().first()));
    }

    void abortOfAnOnDeviceJob() {
        // With completeOnCancel set on the service, the record must still end up aborted after
        // abort.
        service->completeOnCancel = true;
        auto model = make();
        model->addFiles({audioFile("a.wav")}, "en_US", TranscriptionOutputFormat::text,
                        TranscribeEngine::local);
        model->abort(model->records().first().id);
        QVERIFY(is<S::aborted>(model->records().first()));
    }

    void retryRunsAgainWithTheRecordsOwnSettings() {
        auto model = make();
        model->addFiles({audioFile("a.mp3")}, "de_DE", TranscriptionOutputFormat::vtt,
                        TranscribeEngine::online);
        const QUuid id = model->records().first().id;
        auto* first = service->jobFor("a.mp3");
        const QUuid firstJob = first->id;
        service->finish(first, AudioTranscribeResult{{}, "text"});
        // Changing the service's format leaves the retried job alone; it takes vtt and de_DE from
        // the record.
        service->format = TranscriptionOutputFormat::text; // current settings do not matter
        events.clear();
        model->retry(id);
        QCOMPARE(events, QStringList{"records"});
        const AudioRecord r = model->records().first();
        QVERIFY(is<S::queued>(r));
        // Retry clears the old transcript.
        QVERIFY(!r.transcript);
        QCOMPARE(service->jobs.size(), 2);
        QCOMPARE(service->jobs[1].format, TranscriptionOutputFormat::vtt);
        QCOMPARE(service->jobs[1].langCode, QStringLiteral("de_DE"));
        QCOMPARE(r.transcriptionTaskID, std::optional<QUuid>(service->jobs[1].id));

        // Retrying a running job stops it; its late result does not count.
        model->retry(id);
        QCOMPARE(service->cancelled.last(), service->jobs[1].id);
        // The cancelled job's late failure leaves the record queued for the new job.
        service->finish(&service->jobs[1], AudioTranscribeError::uploadFailed("old job"));
        QVERIFY(is<S::queued>(model->records().first()));
        service->finish(&service->jobs[2], AudioTranscribeResult{{}, "new"});
        QCOMPARE(model->transcript(id), std::optional<QString>("new"));
        QVERIFY(firstJob != service->jobs[2].id);
    }

    void retryOfARecordWhoseFileHasGone() {
        auto model = make();
        const QUrl url = audioFile("a.mp3");
        model->addFiles({url}, "en_US", TranscriptionOutputFormat::srt, TranscribeEngine::online);
        service->finish(service->jobFor("a.mp3"), AudioTranscribeError::uploadFailed("x"));
        QVERIFY(QFile::remove(url.toLocalFile()));
        events.clear();
        model->retry(model->records().first().id);
        // Still one job: no job is started for a missing file, and the record fails with
        // kMissingFileMessage.
        QCOMPARE(service->jobs.size(), 1);
        QCOMPARE(failure(model->records().first()), AudioTranscriberModelImpl::kMissingFileMessage);
        QCOMPARE(events, QStringList{"records"});
    }

    void deleteRecords() {
        auto model = make();
        model->addFiles({audioFile("a.mp3"), audioFile("b.mp3")}, "en_US",
                        TranscriptionOutputFormat::srt, TranscribeEngine::online);
        // records[0] is b and records[1] is a.
        const auto records = model->records(); // b, a
        model->setSelectedRecordID(records[1].id);
        events.clear();

        // Another record: the selection stays.
        auto* jobB = service->jobFor("b.mp3");
        // Deleting a record that is still running cancels its job.
        model->deleteRecord(records[0].id);
        QCOMPARE(service->cancelled, QList<QUuid>{jobB->id});
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(records[1].id));
        QCOMPARE(events, QStringList{"records"});
        // A late completion of the deleted record changes nothing.
        service->finish(jobB, AudioTranscribeResult{{}, "late"});
        QCOMPARE(model->records().size(), 1);
        // The late completion sends no further event.
        QCOMPARE(events, QStringList{"records"});

        // The selected and last record: selection gone, phase changes.
        events.clear();
        model->deleteRecord(records[1].id);
        QCOMPARE(model->selectedRecordID(), std::nullopt);
        QVERIFY(!storedSelection());
        // Deleting the last record sends records then phase, leaves the phase empty and saves an
        // empty array.
        QCOMPARE(events, (QStringList{"records", "phase"}));
        QCOMPARE(model->phase(), AudioTranscriberPhase::empty);
        QCOMPARE(QJsonDocument::fromJson(readRecords()).array().size(), 0);

        // An unknown id does nothing.
        events.clear();
        // With an unknown id, none of delete, retry or abort sends an event.
        model->deleteRecord(QUuid::createUuid());
        model->retry(QUuid::createUuid());
        model->abort(QUuid::createUuid());
        QVERIFY(events.isEmpty());
    }

    void wipeStorageKeepsTheListForTheNextSave() {
        auto model = make();
        model->addFiles({audioFile("a.mp3")}, "en_US", TranscriptionOutputFormat::srt,
                        TranscribeEngine::online);
        model->setSelectedRecordID(model->records().first().id);
        events.clear();
        model->wipeStorage();
        // The file and the stored selection are gone, but the records in memory stay and no event
        // is sent.
        QVERIFY(!QFile::exists(recordsPath()));
        QVERIFY(!storedSelection());
        QCOMPARE(model->records().size(), 1);
        QVERIFY(events.isEmpty());
        // persist writes the kept list back to a new file.
        model->persist();
        QCOMPARE(QJsonDocument::fromJson(readRecords()).array().size(), 1);
    }
};

// Provides the test's main through the project's test macro.
QUORINDEL_TEST(AudioTranscriberModelTest)
#include "tst_AudioTranscriberModel.moc"
