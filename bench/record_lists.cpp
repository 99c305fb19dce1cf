// The document and audio lists with their screens shown (offscreen):
//   documents: 1,000 stored records, from reading the file to the screen
//     drawn; then, per change of one record, the time until the screen is
//     drawn again: a file added, a progress report, a job finished (which
//     also stores the records);
//   audio: a 10 MB file uploaded to the fake backend (in its own process)
//     while the audio screen shows a full list (100 records): wall time and
//     the main loop's longest gap.
//
//   bench_record_lists
#include "core/AppConfig.h"
#include "core/DeploymentSettings.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/doc/FileRecord.h"
#include "platform/AppPaths.h"
#include "services/audio/AudioRecord.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "services/doc/DocTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RegistryScreens.h"
#include "support/TempHome.h"

#include "BenchSupport.h"
#include "FakeBackendProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Number of stored document records written before the screen is built; the build target below is
// measured against a list of this size.
constexpr int kDocRecords = 1000;
// Each round times three changes (a drop, a progress report, a completion), so each median below
// is taken over nine samples.
constexpr int kChanges = 9;
// Pass thresholds: building and drawing the documents screen and each single change in
// milliseconds, the audio upload's wall time in seconds and its longest main-loop gap in
// milliseconds.
constexpr double kTargetBuildMs = 500;
constexpr double kTargetChangeMs = 16;
constexpr double kTargetUploadS = 1.0;
constexpr double kTargetStallMs = 50;

// A document service whose jobs the benchmark drives by hand.
class ScriptedDocService final : public DocTranslatorService {
public:
    // The two callbacks handed to translate, kept so the benchmark can play a job's progress and
    // completion whenever it chooses.
    struct Job {
        ProgressHandler progress;
        CompletionHandler completion;
    };
    // Every translate call appends here and nothing removes entries; documents() reads jobs.last()
    // right after each drop, so it relies on the drop having reached translate before handleDrop
    // returns.
    QList<Job> jobs;

    LanguageItem sourceLanguage() const override { return LanguageItem::en(); }
    LanguageItem targetLanguage() const override { return LanguageItem("de", "German", "de_DE"); }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem&, bool) override {}
    void setTarget(const LanguageItem&, bool) override {}
    void swap() override {}
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    // No handler is kept, so the model hears nothing from this service except through the stored
    // job callbacks.
    SubscriptionToken subscribe(Handler) override { return {}; }
    void unsubscribe(const SubscriptionToken&) override {}
    // The URLs and languages are ignored; the fresh id is returned but never used by the
    // benchmark.
    QUuid translate(const QUrl&, const LanguageItem&, const LanguageItem&, const QUrl&,
                    ProgressHandler onProgress, CompletionHandler onCompletion) override {
        jobs << Job{std::move(onProgress), std::move(onCompletion)};
        return QUuid::createUuid();
    }
    void cancel(const QUuid&) override {}
    int activeTaskCount() const override { return 0; }
    DestinationResolver resolveDestination() const override { return {}; }
    void setResolveDestination(DestinationResolver) override {}
    void clearStoredLanguages() override {}
    void syncLanguagesWithOfflineMode() override {}
    // Returns an id but drops the completion handler, so a redownload started here never finishes.
    QUuid redownload(const QString&, const QUrl&, const QString&, const QUrl&,
                     CompletionHandler) override {
        return QUuid::createUuid();
    }
};

// Uses nsecsElapsed so sub-millisecond changes keep their precision as fractional milliseconds.
double msSince(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

void documents() {
    // Current time in seconds less a fixed offset; each record steps back 60 s from it, so record
    // 0 is the newest.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    QList<FileRecord> records;
    for (int i = 0; i < kDocRecords; ++i) {
        FileRecord record;
        record.id = QUuid::createUuid();
        record.addedDate = now - i * 60;
        record.fileName = QStringLiteral("Quarterly report %1.pdf").arg(i);
        record.sourceURL = QUrl::fromLocalFile(QStringLiteral("/docs/report%1.pdf").arg(i));
        record.targetLanguage = LanguageItem("de", "German", "de_DE");
        record.sourceBookmark = record.sourceURL.toLocalFile().toUtf8();
        // Every third record (0, 3, ..., 999) is completed with a translated file, the rest failed
        // with a message, giving 334 completed and 666 failed rows so both row kinds are drawn.
        if (i % 3 == 0) {
            record.status = {FileTranslationStatus::completed{}};
            record.translatedFileName =
                QStringLiteral("Quarterly report %1_translated_de.pdf").arg(i);
            record.translatedURL = QUrl::fromLocalFile(QStringLiteral("/docs/out%1.pdf").arg(i));
        } else {
            record.status = {FileTranslationStatus::translationFailed{"The server said no."}};
        }
        records << record;
    }
    // The record file is written before the model exists, so loading it falls inside the build
    // time measured below.
    QDir().mkpath(*platform::AppPaths::appSupportFolder());
    QFile file(QDir(*platform::AppPaths::appSupportFolder()).filePath("DocTranslatorRecords.json"));
    file.open(QIODevice::WriteOnly);
    file.write(FileRecord::encodeList(records));
    file.close();

    auto service = std::make_shared<ScriptedDocService>();
    QElapsedTimer timer;
    // The timer starts before the model factory, so reading the stored file, building the model
    // and screen, and drawing are all counted.
    timer.start();
    DocTranslatorModelFactory::Dependencies modelDeps;
    modelDeps.service = [service] { return service; };
    modelDeps.analytics = [] { return nullptr; };
    auto model = DocTranslatorModelFactory::make(testsupport::withRegistry(modelDeps));
    DocTranslatorController::Dependencies deps;
    deps.service = [service] { return service; };
    DocTranslatorController screen(model, testsupport::withRegistry(deps));
    screen.view()->resize(900, 600);
    screen.view()->show();
    screen.didAttach();
    // processEvents runs the posted layout and update work, then repaint forces a synchronous
    // paint, so the build time includes a finished drawing and not just a scheduled one.
    QApplication::processEvents();
    screen.view()->repaint();
    const double build = msSince(timer);
    std::printf("documents: %d records, screen built and drawn in %.0f ms  target < %.0f ms: %s\n",
                kDocRecords, build, kTargetBuildMs, bench::verdict(build < kTargetBuildMs));

    std::vector<double> added, reported, finished;
    // Times one change plus the event processing it causes; whatever drawing processEvents
    // performs for the posted updates is inside the measurement.
    const auto timed = [&screen](const std::function<void()>& change) {
        QElapsedTimer t;
        t.start();
        change();
        // The screen drawn again where it changed.
        QApplication::processEvents();
        return msSince(t);
    };
    // Set so each drop goes straight to a job, which each round then expects to find at
    // jobs.last().
    model->setSkipAddFileConfirmation(true);
    for (int i = 0; i < kChanges; ++i) {
        added.push_back(timed([&] {
            screen.handleDrop({QUrl::fromLocalFile(QStringLiteral("/docs/new%1.pdf").arg(i))});
        }));
        // A reference into the list; it is only used within this round, before the next drop
        // appends another job.
        auto& job = service->jobs.last();
        reported.push_back(timed([&] { job.progress({DocTranslationPhase::translating{0.5}}); }));
        // std::exchange empties the stored completion before calling it, so each job's completion
        // runs once, here with a failure result.
        finished.push_back(timed([&] {
            std::exchange(job.completion,
                          {})({DocTranslationError{DocTranslationError::translationFailed{"no"}}});
        }));
    }
    // Prints the median of the nine samples and judges it against the per-change target.
    const auto line = [](const char* what, const std::vector<double>& values) {
        const double median = bench::median(values);
        std::printf("  %-28s %7.2f ms  target < %.0f ms: %s\n", what, median, kTargetChangeMs,
                    bench::verdict(median < kTargetChangeMs));
    };
    line("a file added", added);
    line("a progress report", reported);
    line("a job finished (stored)", finished);
}

// Starts the fake backend in a child process, writes the 10 MB source and 99 finished records,
// builds a real transcription service aimed at that backend, then runs an event loop until the new
// job is no longer unfinished while a ticker samples main-loop gaps.
void audio(const QString& work) {
    QProcess fake;
    const QStringList origins = bench::startFakeBackend(fake);
    // Without an origin the audio part is skipped before any file is written or screen is built.
    if (origins.isEmpty()) {
        std::printf("audio: the fake backend did not start\n");
        return;
    }
    const QString http = origins.value(0);

    const QString source = QDir(work).filePath("talk.mp3");
    bench::writeFilledFile(source, 10);
    // A full list (the screen keeps 100) of finished jobs.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    QList<AudioRecord> stored;
    // 99 stored records plus the upload make 100 rows once the job is added.
    for (int i = 0; i < 99; ++i) {
        AudioRecord record;
        record.id = QUuid::createUuid();
        record.addedDate = now - i * 60;
        record.fileName = QStringLiteral("earlier%1.mp3").arg(i);
        record.sourceURL = QUrl::fromLocalFile(QDir(work).filePath(record.fileName));
        record.fileSize = 1000000;
        record.langCode = QStringLiteral("en_US");
        record.status = AudioTranscriptionStatus::completed{};
        // "Words, words, words. " is 21 characters, so each transcript is 4,200 characters.
        record.transcript = QStringLiteral("Words, words, words. ").repeated(200);
        stored << record;
    }
    AudioRecordFile::write(stored);

    DeploymentSettings deployment = DeploymentSettings::compiledDefaults();
    deployment.backendOrigin = QUrl(http);
    deployment.apiToken = QStringLiteral("bench");
    const auto config = AppConfigFactory::make(deployment, QStringLiteral("bench"), {});
    TranscribeAudioFactory::Dependencies serviceDeps;
    // The language store and the API cache are given as empty pointers.
    serviceDeps.languageStore = [] { return std::shared_ptr<LanguageStore>(); };
    serviceDeps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
    serviceDeps.config = [config] { return config; };
    const auto service = TranscribeAudioFactory::make(serviceDeps);

    AudioTranscriberModelFactory::Dependencies modelDeps;
    modelDeps.service = [service] { return service; };
    modelDeps.analytics = [] { return nullptr; };
    auto model = AudioTranscriberModelFactory::make(testsupport::withRegistry(modelDeps));
    AudioTranscriberController::Dependencies deps;
    deps.service = [service] { return service; };
    deps.languageStore = [] { return std::shared_ptr<LanguageStore>(); };
    AudioTranscriberController screen(model, testsupport::withRegistry(deps));
    screen.view()->resize(1000, 640);
    screen.view()->show();
    screen.didAttach();
    QApplication::processEvents();

    double longest = 0;
    QElapsedTimer tick, wall;
    QTimer ticker;
    // Each 2 ms tick records the time since the previous tick, so a value well above 2 ms means
    // the main loop was blocked; for example, a 55 ms gap fails the 50 ms target.
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    // Ends when the job has ended, whichever way.
    QTimer watch;
    watch.setInterval(1);
    QEventLoop loop;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto records = model->records();
        // The first record must be the new talk.mp3 in a finished state; the loop quits on success
        // and on failure alike, and the outcome is judged afterwards.
        if (!records.isEmpty() && records.first().fileName == QLatin1String("talk.mp3") &&
            !isUnfinished(records.first().status))
            loop.quit();
    });
    // All timers start before addAudioFiles, so the wall time and the first gap are measured from
    // just before the upload begins.
    wall.start();
    tick.start();
    ticker.start();
    watch.start();
    screen.addAudioFiles({QUrl::fromLocalFile(source)});
    loop.exec();
    // Stopped so no tick after the loop can change the longest gap.
    ticker.stop();
    const double seconds = wall.nsecsElapsed() / 1e9;
    // Only a completed status counts as done; the loop ended with a non-empty list, so first() has
    // a record.
    const bool ok = std::holds_alternative<AudioTranscriptionStatus::completed>(
        model->records().first().status);
    std::printf(
        "audio: 10 MB upload with the screen shown (100 rows): %s in %.2f s  target < %.0f s: %s\n",
        ok ? "done" : "FAILED", seconds, kTargetUploadS,
        bench::verdict(ok && seconds < kTargetUploadS));
    std::printf("  longest main-loop gap %.1f ms  target < %.0f ms: %s\n", longest, kTargetStallMs,
                bench::verdict(longest < kTargetStallMs));
    // The child process is killed and reaped before returning.
    fake.kill();
    fake.waitForFinished();
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform, so the screens can be shown without a display unless the
    // caller chose another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing here may touch the user's files.
    testsupport::TempHome home;
    QApplication app(argc, argv);
    testsupport::buildLocalRegistry();
    // Lives until main returns, so the audio source and the earlier files exist for the whole
    // upload.
    QTemporaryDir work;
    documents();
    audio(work.path());
    return 0;
}
