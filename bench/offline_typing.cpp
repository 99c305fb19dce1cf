// Offline translation while typing: a 20,000-character text is typed in
// offline mode with ten pauses (after every 2,000 characters, one pause per
// interval); each pause asks the offline service for the whole text so far,
// as the text screen does. Measures the time from the last pause to its
// result, and how many superseded translations ran in the engine after the
// last pause (finished, or stopped at a batch of sentences).
//
// "replacing" is how the text screen asks (each request replaces the one
// before it); "queued" asks each one as an independent request, which is
// what every pause cost before requests could replace each other.
//
// The packages are the random test models (German and French, pivoting
// through English) with the application's engine settings.
//
//   bench_offline_typing [interval-ms] [queued]   (default 1000)

#include "OfflineTranslator/PackageManager.h"
#include "OfflineTranslator/Translator.h"
#include "core/AppConfig.h"
#include "platform/UserDefaults.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "support/OfflinePackageFolder.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kTextLength = 20000;
constexpr int kPauses = 10;

QString typedText() {
    const QStringList sentences{
        QStringLiteral("Everyone is permitted to copy and distribute verbatim copies."),
        QStringLiteral("This license applies to any program or other work."),
        QStringLiteral("You may charge any price or no price for each copy that you convey."),
        QStringLiteral("The source code for a work means the preferred form of the work."),
    };
    QString text;
    for (int i = 0; text.size() < kTextLength; ++i)
        text += sentences[i % sentences.size()] + (i % 5 == 4 ? QStringLiteral("\n") : " ");
    text.truncate(kTextLength);
    return text;
}

struct Request {
    qint64 doneAtNs = -1;
    bool translated = false;
};

struct Run {
    double lastPauseToResultMs = 0;
    int supersededAfterLastPause = 0;
    int supersededEngineRuns = 0;
    double totalMs = 0;
    bool ok = false;
};

Run typeOnce(OfflineTextTranslatorService& service, int intervalMs, bool replacing) {
    auto& translator = OfflineTranslator::Translator::shared();
    const QString text = typedText();
    std::vector<Request> requests(kPauses);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int pause = 0;
    qint64 lastPauseNs = 0;
    int runsAtLastPause = 0, stoppedAtLastPause = 0;
    const int runsBefore = translator.engineRuns();

    QTimer typing;
    typing.setInterval(intervalMs);
    const auto pauseNow = [&] {
        const int index = pause++;
        if (index == kPauses - 1) {
            typing.stop();
            lastPauseNs = clock.nsecsElapsed();
            runsAtLastPause = translator.engineRuns();
            stoppedAtLastPause = translator.stoppedRuns();
        }
        const QString soFar = text.left((index + 1) * (kTextLength / kPauses));
        const auto done = [&requests, &clock, &loop, index](OfflineTranslateResult result) {
            requests[size_t(index)].doneAtNs = clock.nsecsElapsed();
            requests[size_t(index)].translated = std::holds_alternative<QString>(result);
            if (index == kPauses - 1)
                loop.quit();
        };
        if (replacing)
            service.translateReplacing(QStringLiteral("textScreen"), soFar, QStringLiteral("de"),
                                       QStringLiteral("fr"), done);
        else
            service.translate(soFar, QStringLiteral("de"), QStringLiteral("fr"), done);
    };
    QObject::connect(&typing, &QTimer::timeout, pauseNow);
    typing.start();
    loop.exec();
    // Let the superseded ones that are still queued report too.
    while (std::any_of(requests.begin(), requests.end(),
                       [](const Request& r) { return r.doneAtNs < 0; }))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    Run run;
    run.ok = requests.back().translated;
    run.lastPauseToResultMs = (requests.back().doneAtNs - lastPauseNs) / 1e6;
    run.totalMs = clock.nsecsElapsed() / 1e6;
    // Superseded translations that ran in the engine after the last pause:
    // the one running at that moment (if any) and every one started later,
    // the newest itself left out.
    const int startedAfter = translator.engineRuns() - runsAtLastPause - 1;
    int finishedBefore = 0;
    for (const Request& r : requests)
        if (r.doneAtNs >= 0 && r.doneAtNs <= lastPauseNs && r.translated)
            ++finishedBefore;
    const int runningAtPause =
        runsAtLastPause - runsBefore - finishedBefore - stoppedAtLastPause > 0 ? 1 : 0;
    run.supersededAfterLastPause = startedAfter + runningAtPause;
    run.supersededEngineRuns = translator.engineRuns() - runsBefore - 1;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int intervalMs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const bool queued = argc > 2 && std::strcmp(argv[2], "queued") == 0;

    testsupport::TempHome home;
    const QString fixtures = QStringLiteral(QUORINDEL_ENGINE_FIXTURES);
    const OfflineTranslator::Package german(QStringLiteral("de"), QStringLiteral("1.0"),
                                            QStringLiteral("de"));
    const OfflineTranslator::Package french(QStringLiteral("fr"), QStringLiteral("1.0"),
                                            QStringLiteral("fr"));
    if (testsupport::writeOfflinePackageFolder(german, fixtures + "/models/rand-f32").isEmpty() ||
        testsupport::writeOfflinePackageFolder(french, fixtures + "/models/rand-int8").isEmpty()) {
        std::fprintf(stderr, "the test packages could not be written\n");
        return 1;
    }

    platform::UserDefaults defaults(home.configHome() + "/defaults.json");
    OfflineTextTranslatorFactory::Dependencies deps;
    deps.appConfig = [] { return std::shared_ptr<AppConfig>(); };
    deps.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
    deps.defaults = &defaults;
    const auto service = OfflineTextTranslatorFactory::make(deps);

    // One short translation first, so that the directions are loaded.
    {
        QEventLoop loop;
        service->translate(QStringLiteral("Hello."), QStringLiteral("de"), QStringLiteral("fr"),
                           [&loop](OfflineTranslateResult) { loop.quit(); });
        loop.exec();
    }

    const Run run = typeOnce(*service, intervalMs, !queued);
    if (!run.ok) {
        std::fprintf(stderr, "the last translation failed\n");
        return 1;
    }
    std::printf("offline typing, %d characters, %d pauses %d ms apart, de -> fr through English, "
                "%s requests\n",
                kTextLength, kPauses, intervalMs, queued ? "queued" : "replacing");
    std::printf("  last pause -> its result:                     %.0f ms\n",
                run.lastPauseToResultMs);
    std::printf("  superseded translations run after last pause: %d (target <= 1: %s)\n",
                run.supersededAfterLastPause,
                run.supersededAfterLastPause <= 1 ? "meets" : "MISSES");
    std::printf("  superseded translations that reached the engine: %d of %d\n",
                run.supersededEngineRuns, kPauses - 1);
    std::printf("  first pause -> everything answered:           %.0f ms\n", run.totalMs);
    return 0;
}
