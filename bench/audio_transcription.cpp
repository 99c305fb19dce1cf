// Audio transcription figures, in one run:
//   chunking: a one-hour MP3 (a tone, made here) cut into 16 kHz mono WAV
//     chunks by our chunker, against the ffmpeg command line producing the
//     same chunks (one process per chunk, seeking in the input);
//   recogniser: real-time factor of the on-device recogniser on the
//     recordings of the pocketsphinx-testdata package (one core);
//   stall: the main loop's longest gap while a 100 MB file is uploaded to
//     the fake backend (in its own process).
#include "core/AppConfig.h"
#include "core/DeploymentSettings.h"
#include "platform/SpeechRecognition.h"
#include "services/audio/AudioChunker.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include "BenchSupport.h"
#include "FakeBackendProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace fx = testsupport::AudioFixtures;

namespace {

// This is our time over ffmpeg's time: 1.0 means ours may be no slower.
constexpr double kTargetChunkRatio = 1.0;
// This is seconds of processing per second of audio: 0.5 means twice as fast as real time.
constexpr double kTargetRealTimeFactor = 0.5;
constexpr double kTargetStallMs = 50.0;

void chunking(const QString& work) {
    const QString source = QDir(work).filePath("hour.mp3");
    std::printf("encoding a one-hour MP3 ...\n");
    std::fflush(stdout);
    // The source is 3600 s of a 330 Hz tone sampled at 44,100 Hz. Failing to encode it ends only
    // this section.
    if (!fx::encode(source, fx::tone(3600.0, 44100, 330.0), 44100)) {
        std::printf("chunking: could not encode the source\n");
        return;
    }
    const QString ours = QDir(work).filePath("ours");
    QDir().mkpath(ours);
    QElapsedTimer timer;
    timer.start();
    // The chunk length 55.0 is the same one passed to `plan` below, so both sides cut the same
    // spans.
    const auto result = AudioChunker::makeChunks(source, ours, 55.0, nullptr);
    const double oursSeconds = timer.nsecsElapsed() / 1e9;
    // The result holds either the chunk paths or an `AudioTranscribeError`.
    if (!std::holds_alternative<QStringList>(result)) {
        std::printf("chunking failed: %s\n",
                    qPrintable(std::get<AudioTranscribeError>(result).message));
        return;
    }
    const int count = int(std::get<QStringList>(result).size());
    std::printf("chunking, ours: %d chunks in %.2f s\n", count, oursSeconds);

    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::printf("chunking, ffmpeg: not installed, no comparison\n");
        return;
    }
    const QString theirs = QDir(work).filePath("theirs");
    QDir().mkpath(theirs);
    const auto plan = AudioChunker::plan(3600.0, 55.0);
    timer.restart();
    for (int i = 0; i < plan.size(); ++i) {
        QProcess process;
        // Putting `-ss` before `-i` makes ffmpeg seek in the input. Each chunk becomes 16 kHz mono
        // 16-bit PCM, in a process of its own.
        process.start(ffmpeg, {"-v", "error", "-ss", QString::number(plan[i].start), "-t",
                               QString::number(plan[i].end - plan[i].start), "-i", source,
                               "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y",
                               QDir(theirs).filePath(QStringLiteral("chunk-%1.wav").arg(i))});
        // Chunks are made one after another, each waited for without limit, so the time is the sum
        // of all the processes.
        process.waitForFinished(-1);
    }
    const double theirSeconds = timer.nsecsElapsed() / 1e9;
    // For example, 12 s for ours against 30 s for ffmpeg gives 0.40, which meets the target.
    const double ratio = oursSeconds / theirSeconds;
    std::printf("chunking, ffmpeg command line: %lld chunks in %.2f s\n",
                static_cast<long long>(plan.size()), theirSeconds);
    std::printf("  ratio %.2f  target <= %.1f: %s\n", ratio, kTargetChunkRatio,
                bench::verdict(ratio <= kTargetChunkRatio));
}

void recogniser(const QString& work) {
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data");
    QStringList clips{data + "/goforward.raw"};
    // `entryList` returns bare names, so the folder is prefixed.
    for (const auto& name : QDir(data + "/librivox").entryList({"*.wav"}))
        clips << data + "/librivox/" + name;
    const auto speech = platform::makeSpeechRecognition();
    if (!speech->isAvailable("en_US")) {
        std::printf("recogniser: no US English model\n");
        return;
    }
    double audioSeconds = 0, spent = 0;
    // The flag passed to every recognition stays false throughout.
    std::atomic<bool> never{false};
    for (int i = 0; i < clips.size(); ++i) {
        // As chunk files: 16 kHz mono WAV.
        const auto samples = fx::readPcm16(clips[i]);
        const QString wav = QDir(work).filePath(QStringLiteral("clip-%1.wav").arg(i));
        fx::encode(wav, samples, 16000);
        // Samples are counted at 16,000 per second: 48,000 samples add 3 s.
        audioSeconds += samples.size() / 16000.0;
        QElapsedTimer timer;
        timer.start();
        // Only recognition is timed; converting the clip to WAV is not.
        speech->recognizeFile("en_US", wav, never);
        spent += timer.nsecsElapsed() / 1e9;
    }
    // For example, 10 s of speech recognised in 3 s gives 0.30.
    const double factor = spent / audioSeconds;
    std::printf("recogniser: %.1f s of speech in %.2f s\n", audioSeconds, spent);
    std::printf("  real-time factor %.2f  target < %.1f: %s\n", factor, kTargetRealTimeFactor,
                bench::verdict(factor < kTargetRealTimeFactor));
}

void uploadStall(const QString& work) {
    QProcess fake;
    const QStringList origins = bench::startFakeBackend(fake);
    if (origins.isEmpty()) {
        std::printf("upload: the fake backend did not start\n");
        return;
    }
    // The first origin the fake backend names is its HTTP one.
    const QString http = origins.value(0);

    const QString source = QDir(work).filePath("big.mp3");
    // The 100 MiB file of 'x' blocks is not real audio.
    bench::writeFilledFile(source, 100);
    DeploymentSettings deployment = DeploymentSettings::compiledDefaults();
    deployment.backendOrigin = QUrl(http);
    deployment.apiToken = QStringLiteral("bench");
    const auto config = AppConfigFactory::make(deployment, QStringLiteral("bench"), {});
    TranscribeAudioFactory::Dependencies deps;
    // Empty pointers stand for the language store and the cache; only the config carries settings.
    deps.languageStore = [] { return std::shared_ptr<LanguageStore>(); };
    deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
    deps.config = [config] { return config; };
    const auto service = TranscribeAudioFactory::make(deps);

    double longest = 0;
    QElapsedTimer tick, wall;
    // The timer is meant to fire every 2 ms, so any gap much beyond that is time the main loop was
    // held.
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    QEventLoop loop;
    bool ok = false;
    wall.start();
    tick.start();
    ticker.start();
    service->transcribe(QUrl::fromLocalFile(source), "en_US", TranscriptionOutputFormat::text,
                        TranscribeEngine::online, {},
                        [&](const TranscribeAudioService::Result& result) {
                            ok = std::holds_alternative<AudioTranscribeResult>(result);
                            loop.quit();
                        });
    // The loop ends only when the result callback quits it; there is no timeout.
    loop.exec();
    ticker.stop();
    std::printf("upload of 100 MB: %s in %.2f s\n", ok ? "done" : "FAILED", wall.nsecsElapsed() / 1e9);
    std::printf("  stall %.1f ms  target < %.0f ms: %s\n", longest, kTargetStallMs,
                bench::verdict(longest < kTargetStallMs));
    // The fake backend is killed after the figures are printed, and waited for.
    fake.kill();
    fake.waitForFinished();
}

} // namespace

// All three sections share one work folder. Each prints its own failure and returns, so the later
// sections still run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::TempHome home;
    QTemporaryDir work;
    chunking(work.path());
    recogniser(work.path());
    uploadStall(work.path());
    return 0;
}
