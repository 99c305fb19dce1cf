// A job with its screen shown, as a user runs it: the whole window on a
// private X server with a window manager, the fake backend in a process of
// its own on loopback. A file is dropped on the screen and the job runs to
// its end while the screen shows its progress:
//   audio:      a 10 MB audio file, uploaded and transcribed;
//   documents:  a 20 MB document, sent, translated and saved.
// For each: the wall time from the drop to the finished row, and the longest
// gap between two turns of the main loop meanwhile (what the user feels as a
// frozen window).
//
//   bench_job_screens

#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "core/DeploymentSettings.h"
#include "commonui/views/SystemFont.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/doc/DropTargetView.h"
#include "platform/AppPaths.h"
#include "platform/WebEngineSetup.h"
#include "resources/ImageAssets.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "shell/RootViewController.h"

#include "BenchSupport.h"
#include "FakeBackendProcess.h"
#include "FakeBackendRegistry.h"
#include "ScreenBench.h"
#include "WindowBench.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kTargetAudioSeconds = 1.0;
constexpr double kTargetStallMs = 50.0;

// A file of `bytes` random bytes.
QUrl makeFile(const QString& path, qint64 bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return QUrl::fromLocalFile(path);
}

// Drops `url` on the screen's drop target as the window system delivers a
// drop; whether the screen took it.
bool drop(QWidget* screen, const QUrl& url) {
    auto* target = screen->findChild<DropTargetView*>();
    if (!target)
        return false;
    QMimeData data;
    data.setUrls({url});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// Runs the main loop from the drop until `finished` holds; prints the wall
// time and the longest stall.
void measure(const char* what, QWidget* screen, const QUrl& file,
             const std::function<std::optional<bool>()>& finished, double targetSeconds) {
    bench::StallWatch stalls;
    QElapsedTimer wall;
    wall.start();
    stalls.start();
    if (!drop(screen, file)) {
        stalls.stop();
        std::printf("%s: the screen did not take the dropped file\n", what);
        return;
    }
    std::optional<bool> outcome;
    bench::spinUntil([&] { return (outcome = finished()).has_value(); }, 120000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double longest = stalls.stop();
    std::printf("%s: %s in %.2f s, longest main-loop stall %.1f ms\n", what,
                !outcome   ? "UNFINISHED"
                : *outcome ? "done"
                           : "FAILED",
                seconds, longest);
    if (targetSeconds > 0)
        std::printf("  time target <= %.1f s: %s\n", targetSeconds,
                    bench::verdict(outcome && *outcome && seconds <= targetSeconds));
    std::printf("  stall target <= %.0f ms: %s\n", kTargetStallMs,
                bench::verdict(longest <= kTargetStallMs));
}

} // namespace

int main(int argc, char** argv) {
    bench::WindowBench bench(argc, argv);
    if (!bench.ok())
        return 1;
    QTemporaryDir work;

    QProcess fake;
    const QStringList origins = bench::startFakeBackend(fake);
    if (origins.isEmpty()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return 1;
    }
    bench::buildRegistryOn(QUrl(origins.value(0)));
    quorl::app::appStateWritable()->setOnboardingCompleted(true);
    // Translated documents are saved to a folder of the bench's own, so no
    // save dialog waits for an answer.
    QDir().mkpath(work.filePath(QStringLiteral("translated")));
    quorl::app::appStateWritable()->setFileSaveLocation(FileSaveLocation::Case::custom);
    quorl::app::appStateWritable()->setFileSaveCustomPath(
        work.filePath(QStringLiteral("translated")));

    {
        RootViewController root;
        root.view()->resize(1080, 761);
        root.view()->show();
        root.view()->activateWindow();
        if (!QTest::qWaitForWindowExposed(root.view())) {
            std::fprintf(stderr, "the window was never shown\n");
            return 1;
        }

        root.showFlow(ActiveFlowType::audioTranscriber, false);
        auto* audio = qobject_cast<AudioTranscriberController*>(
            root.controllerInCache(ControllerID::audioTranscriber));
        bench::spinFor(1000);
        if (audio)
            measure(
                "audio, 10 MB upload with the audio screen shown", audio->view(),
                makeFile(work.filePath(QStringLiteral("interview.mp3")), 10 * 1024 * 1024),
                [audio]() -> std::optional<bool> {
                    const auto records = audio->model()->records();
                    if (records.isEmpty() || isUnfinished(records.first().status))
                        return std::nullopt;
                    return std::holds_alternative<AudioTranscriptionStatus::completed>(
                        records.first().status);
                },
                kTargetAudioSeconds);

        root.showFlow(ActiveFlowType::docTranslator, false);
        auto* documents = qobject_cast<DocTranslatorController*>(
            root.controllerInCache(ControllerID::docTranslator));
        bench::spinFor(1000);
        if (documents) {
            documents->model()->setSkipAddFileConfirmation(true);
            measure(
                "documents, 20 MB document with the document screen shown", documents->view(),
                makeFile(work.filePath(QStringLiteral("Report.docx")), 20 * 1024 * 1024),
                [documents]() -> std::optional<bool> {
                    const auto records = documents->model()->records();
                    if (records.isEmpty() || records.first().status.isRunning() ||
                        std::holds_alternative<FileTranslationStatus::queued>(
                            records.first().status.value))
                        return std::nullopt;
                    return std::holds_alternative<FileTranslationStatus::completed>(
                        records.first().status.value);
                },
                0);
        }
        // A job still running once the figures are printed is not waited
        // for: the process ends without tearing the screens and services down.
        fake.kill();
        fake.waitForFinished();
        std::fflush(stdout);
        std::_Exit(0);
    }
}
