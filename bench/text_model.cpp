// Text translator model: a 10,000-character edit to the request leaving the
// model (the service's translate call), and the service's result to the
// model's result event. The services around the model are fakes, so only
// the model is measured. Runs in a temporary home of its own.
//
//   bench_text_model

#include "flows/TextModelFakes.h"
#include "flows/translators/text/TextTranslatorModel.h"

#include "support/TempHome.h"

#include "BenchSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 200;
constexpr qsizetype kTextLength = 10000;
constexpr double kTargetMs = 5.0;

// Prose with accents and emoji, so characters are not all one code unit.
QString sampleText(qsizetype length) {
    const QString words =
        QStringLiteral("Grüße aus Köln 👋🏽, the quick brown fox jumps over "
                       "the lazy dog; naïve café 🇩🇪 text. ");
    QString text;
    while (text.size() < length)
        text += words;
    return text.left(length);
}

} // namespace

int main(int argc, char** argv) {
    // Nothing here may touch the user's files.
    testsupport::TempHome home;
    QCoreApplication app(argc, argv);

    auto text = std::make_shared<textfakes::FakeTextService>();
    auto history = std::make_shared<textfakes::FakeHistory>();
    auto analytics = std::make_shared<textfakes::FakeAnalytics>();
    TextTranslatorModelFactory::Dependencies deps;
    deps.textTranslator = [text] { return text; };
    deps.history = [history] { return history; };
    deps.analytics = [analytics] { return analytics; };
    deps.imageText = [] { return nullptr; };
    deps.appStateReadable = [] { return nullptr; };
    deps.appStateWritable = [] { return nullptr; };
    const auto model =
        TextTranslatorModelFactory::make(std::make_shared<textfakes::FakeCapture>(), deps);

    QElapsedTimer clock;
    qint64 resultEventAt = 0;
    model->setOnEvent([&](TextTranslatorModelEvent event) {
        if (event == TextTranslatorModelEvent::translationChanged)
            resultEventAt = clock.nsecsElapsed();
    });

    // Alternating texts whose lengths differ by more than two characters, so
    // each edit is translated at once.
    const QString base = sampleText(kTextLength);
    const QString longer = base + QStringLiteral(" and more");
    const QString translation = sampleText(kTextLength + 500);

    std::vector<double> editMs, resultMs;
    for (int round = 0; round < kRounds; ++round) {
        const QString& edit = round % 2 ? base : longer;
        text->requests.clear();
        clock.start();
        model->setSourceText(edit);
        const qint64 sent = clock.nsecsElapsed();
        if (text->requests.size() != 1 || text->requests[0].text != edit) {
            std::fprintf(stderr, "the edit did not leave the model\n");
            return 1;
        }
        editMs.push_back(sent / 1e6);

        resultEventAt = 0;
        clock.start();
        text->answer(0, translation);
        if (!resultEventAt || model->targetText() != translation) {
            std::fprintf(stderr, "the result did not reach the screen\n");
            return 1;
        }
        resultMs.push_back(resultEventAt / 1e6);
    }

    const double edit = bench::median(editMs), result = bench::median(resultMs);
    std::printf("text model, %lld-character text, %d rounds (medians):\n",
                static_cast<long long>(kTextLength), kRounds);
    std::printf("  edit to translate call:  %.4f ms (target < %.0f ms: %s)\n", edit, kTargetMs,
                bench::verdict(edit < kTargetMs));
    std::printf("  result to result event:  %.4f ms (target < %.0f ms: %s)\n", result, kTargetMs,
                bench::verdict(result < kTargetMs));
    return 0;
}
