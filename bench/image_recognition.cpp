// Image text recognition, in one run: a rendered 1600x400 image of three
// lines ("HELLO", "BIG", "WORLD") read from its PNG file by our recognizer
// with the engine kept loaded between images (file decoding included),
// beside the `tesseract` command line on the same file, which loads its
// models for every image. Target: ours at most the command line's time.
#include "platform/ImageFile.h"
#include "platform/TextRecognizer.h"
#include "support/ImageFixtures.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRounds = 7;
constexpr double kTargetRatio = 1.0;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for rendering the image
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three-lines.png"));
    if (!testsupport::ImageFixtures::textLines({"HELLO", "BIG", "WORLD"}).save(path)) {
        std::fprintf(stderr, "could not write the image\n");
        return 1;
    }
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (cli.isEmpty()) {
        std::fprintf(stderr, "the tesseract command line is not installed\n");
        return 1;
    }

    platform::TextRecognizer recognizer;
    QElapsedTimer timer;
    timer.start();
    const auto first = recognizer.recognize(platform::ImageFile::read(path), QStringLiteral("eng"));
    const double coldMs = timer.nsecsElapsed() / 1e6;
    if (!std::holds_alternative<QStringList>(first)) {
        std::fprintf(stderr, "recognition failed: %s\n",
                     qPrintable(std::get<platform::TextRecognizer::Failure>(first).message));
        return 1;
    }
    std::printf("recognised: %s\n",
                qPrintable(std::get<QStringList>(first).join(QStringLiteral(" / "))));

    std::vector<double> kept;
    std::vector<double> commandLine;
    for (int round = 0; round < kRounds; ++round) {
        timer.restart();
        const auto lines = recognizer.recognize(platform::ImageFile::read(path), QStringLiteral("eng"));
        kept.push_back(timer.nsecsElapsed() / 1e6);
        if (!std::holds_alternative<QStringList>(lines))
            return 1;

        QProcess process;
        timer.restart();
        process.start(cli, {path, QStringLiteral("stdout"), QStringLiteral("-l"),
                            QStringLiteral("eng")});
        process.waitForFinished(120000);
        commandLine.push_back(timer.nsecsElapsed() / 1e6);
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "tesseract failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
    }
    const double ours = bench::median(kept);
    const double theirs = bench::median(commandLine);
    const double ratio = ours / theirs;
    std::printf("first image (engine loading included): %.1f ms\n", coldMs);
    std::printf("engine kept loaded, median of %d:       %.1f ms\n", kRounds, ours);
    std::printf("tesseract command line, median of %d:   %.1f ms\n", kRounds, theirs);
    std::printf("ratio %.2f (target <= %.1f): %s\n", ratio, kTargetRatio,
                bench::verdict(ratio <= kTargetRatio));
    return 0;
}
