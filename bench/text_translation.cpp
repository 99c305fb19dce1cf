// Text translation service, online path, for a 10,000-character text:
//   request: from the service's translate call until the fake backend has
//            received the whole request (split, cache look-up, body, send);
//   reply:   from the fake backend handing over its reply until the
//            service's completion (receive, store in the cache, parse).
// Every round uses a new text, so the cache never answers. Runs in a
// temporary home of its own against a fake backend on loopback.
//
//   bench_text_translation

#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/text/TextTranslatorService.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"

#include "BenchSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

using testsupport::FakeBackend;

namespace {

// Rounds below kWarmUp are run and checked but not measured; 60 measured rounds follow them.
constexpr int kRounds = 60;
constexpr int kWarmUp = 5;
constexpr int kTextLength = 10000;
constexpr double kTargetMs = 5.0;

// The round number, zero-padded to four digits, makes each text differ so the cache never answers;
// lines are repeated with newlines and cut to exactly 10,000 characters.
QString textFor(int round) {
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, round %1. ")
                             .arg(round, 4, 10, QLatin1Char('0'));
    QString text;
    while (text.size() < kTextLength)
        text += line + QLatin1Char('\n');
    text.truncate(kTextLength);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::TempHome home;
    FakeBackend backend;
    if (!backend.isListening()) {
        std::fprintf(stderr, "the fake backend could not listen\n");
        return 1;
    }
    setMonitorForRequestWrappers([] { return nullptr; });
    auto factories = testsupport::localOnlyFactories();
    factories.analytics = [] { return nullptr; };
    // Only the text translator is the real factory; every other service stays local-only.
    factories.textTranslator = quorl::registry::defaultFactories().textTranslator;
    // The configuration points the service at the loopback fake backend.
    factories.appConfig = [&backend] {
        return AppConfigFactory::make(testsupport::loopbackDeployment(backend), "x", {});
    };
    quorl::registry::resetRegistry(factories);
    quorl::buildServices();
    const auto service = quorl::service::textTranslatorService();
    service->selectLanguages(LanguageItem::en(), LanguageItem(QStringLiteral("de"), "German"));

    QElapsedTimer clock;
    clock.start();
    qint64 received = 0, replied = 0;
    // received is stamped on entry and replied after the reply is built, so the handler's own
    // upper-casing lies in neither measure.
    backend.setHandler(
        "POST", FakeBackend::translatePath, [&](const FakeBackend::RecordedRequest& request) {
            received = clock.nsecsElapsed();
            QJsonArray result;
            for (const QJsonValue& line : request.json().object().value("data").toArray())
                result.append(line.toString().toUpper());
            auto reply = FakeBackend::Reply::json(QJsonDocument(QJsonObject{{"result", result}}));
            replied = clock.nsecsElapsed();
            return reply;
        });

    std::vector<double> requestMs, replyMs;
    for (int round = 0; round < kRounds + kWarmUp; ++round) {
        const QString text = textFor(round);
        // A fresh event loop per round waits until the completion quits it.
        QEventLoop loop;
        qint64 done = 0;
        bool ok = false;
        const qint64 start = clock.nsecsElapsed();
        service->translate(text, [&](TextTranslationResult result) {
            done = clock.nsecsElapsed();
            ok = std::holds_alternative<QString>(result) &&
                 std::get<QString>(result) == text.toUpper();
            loop.quit();
        });
        loop.exec();
        // Every round, warm-up included, must return exactly the upper-cased text, or the
        // benchmark stops with code 1.
        if (!ok) {
            std::fprintf(stderr, "round %d: the translation failed\n", round);
            return 1;
        }
        if (round < kWarmUp)
            continue;
        // Request time runs from the translate call to the handler's start; reply time runs from
        // the built reply to the completion.
        requestMs.push_back((received - start) / 1e6);
        replyMs.push_back((done - replied) / 1e6);
    }

    const double request = bench::median(requestMs), reply = bench::median(replyMs);
    std::printf("text translation, %d characters, %d rounds (medians)\n", kTextLength, kRounds);
    std::printf("  translate call -> request received by the backend: %.3f ms (target < %.0f ms: "
                "%s)\n",
                request, kTargetMs, bench::verdict(request < kTargetMs));
    std::printf("  reply handed over -> service completion:           %.3f ms (target < %.0f ms: "
                "%s)\n",
                reply, kTargetMs, bench::verdict(reply < kTargetMs));
    // Resets the registry so the services built above are released before exit.
    quorl::registry::resetRegistry();
    return 0;
}
