/*
 * Exercises the offline Translator against small fixture models. Each test writes package folders
 * for "de", "de@2" and "fr" into a temporary home, sets up a source and target pair, translates on
 * the engine queue and waits on the main queue for the completion. The expected text is computed
 * separately, by DirectionEngine instances run straight from the package folders, so each test
 * checks which directions a pair goes through (via English when neither side is English) and how
 * many loads the Translator made. The gated tests pile up keyed requests to check replacing and
 * stopping, and that package removal does not wait behind a translation. init lowers beam size and
 * decoding length on the shared base config, and cleanup restores them.
 */
#include "OfflineTranslator/Package.h"
#include "OfflineTranslator/PackageManager.h"
#include "OfflineTranslator/Translator.h"
#include "OfflineTranslator/engine/q7l_api.h"
#include "platform/SerialQueue.h"
#include "support/OfflinePackageFolder.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <chrono>
#include <memory>
#include <sentencepiece_processor.h>
#include <thread>

using namespace OfflineTranslator;

namespace {

// Root of the engine fixtures, fixed at build time by a macro; model folders, reference outputs
// and the sample source all sit under it.
const QString kFixtures = QStringLiteral(QUORINDEL_ENGINE_FIXTURES);
// Shared input with a paragraph break, leading spaces and a <TAG1> marker, so every comparison
// requires the Translator to give exactly what a bare DirectionEngine gives for the same string.
const QString kSentence = QStringLiteral("This License applies to any program.\n\n  Everyone is "
                                         "permitted to copy it. <TAG1>You may convey it.");

// "de" and "de@2" (version 2.0.0) are made from one fixture model, "fr"
// from the other, so a direction from "fr" translates differently.
Package packageFor(const QString& token) {
    // The part before "@" is the language code, so "de@2" gives code "de".
    const QString code = token.section('@', 0, 0);
    // A suffix "2" becomes version "2.0.0"; no suffix gives "1.0.0".
    const QString version = token.contains('@') ? token.section('@', 1) + ".0.0" : QString("1.0.0");
    return Package(code, version, code);
}

// "fr" maps to the int8 model and every other id to the f32 model, which is why "de" and "de@2"
// translate alike.
QString fixtureModelFor(const QString& code) {
    return kFixtures + (code == "fr" ? "/models/rand-int8" : "/models/rand-f32");
}

// What one request's completion saw: calls counts completions so a missing or doubled one shows,
// and onMainThread records where it ran.
struct TranslateOutcome {
    std::optional<QString> text;
    std::optional<Error> error;
    bool onMainThread = false;
    int calls = 0;
};

// Translates on the real queue with the main queue as completion queue and
// waits for the completion.
TranslateOutcome translateAndWait(Translator& translator, const QString& text) {
    // Shared with the completion so it stays valid even if the wait below gives up first.
    auto outcome = std::make_shared<TranslateOutcome>();
    translator.translate(text, mainQueue(), [outcome](Translator::Result result) {
        ++outcome->calls;
        outcome->onMainThread = platform::isMainThread();
        // The result is a variant: a QString on success, otherwise an Error.
        if (auto* translated = std::get_if<QString>(&result))
            outcome->text = *translated;
        else
            outcome->error = std::get<Error>(result);
    });
    // After 60 s this returns a default outcome with calls 0, so the caller's comparisons fail
    // instead of hanging.
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 60000))
        return {};
    QTest::qWait(10); // a second completion would show here
    return *outcome;
}

// The text run through the given directions ("fr_en", "en_de@2") by engines
// made here, straight from the package folders.
QString throughDirections(const QStringList& directions, QString text) {
    // Each direction is "from_to" and the non-English side names the package, version kept:
    // "en_de@2" loads the out-of-English folder of de 2.0.0 with source "en" and target "de".
    for (const QString& direction : directions) {
        const QString from = direction.section('_', 0, 0);
        const QString to = direction.section('_', 1);
        const bool outOfEnglish = from == "en";
        const Package package = packageFor(outOfEnglish ? to : from);
        // A fresh engine per direction, so this path shares no loaded state with the Translator
        // under test.
        DirectionEngine engine;
        engine.setupWithPath(outOfEnglish ? package.outOfEnglishFolder()
                                          : package.intoEnglishFolder(),
                             outOfEnglish ? "en" : package.languageCode(),
                             outOfEnglish ? package.languageCode() : "en");
        const auto translated = engine.translatedWithString(text);
        // A failing direction returns a marker naming it, which no real output matches, so the
        // caller's QCOMPARE fails with the direction shown.
        if (!translated)
            return QStringLiteral("<no translation through %1>").arg(direction);
        // Each output feeds the next direction, as in the pivot "fr_en" then "en_de".
        text = *translated;
    }
    return text;
}

// Matches domain, numeric code and message together; these tests use code 0 for empty text, 1 for
// an invalid package, 2 for an engine failure and 3 for a replaced request.
bool sameError(const Error& error, int code, const QString& message) {
    return error.domain == "TranslatorErrorDomain" && error.code == code &&
           error.localizedDescription == message;
}

// A translation asked for under `key`: its outcome, filled in when its
// completion has run.
std::shared_ptr<TranslateOutcome> ask(Translator& translator, const QString& key, const QString& text,
                             QStringList* order = nullptr, const QString& name = {}) {
    auto outcome = std::make_shared<TranslateOutcome>();
    // Requests made under the same key replace one another; when order is given, each completion
    // appends its name, so a test can check the order in which completions ran.
    translator.translateReplacing(key, text, mainQueue(),
                                  [outcome, order, name](Translator::Result result) {
                                      ++outcome->calls;
                                      if (order)
                                          *order << name;
                                      if (auto* translated = std::get_if<QString>(&result))
                                          outcome->text = *translated;
                                      else
                                          outcome->error = std::get<Error>(result);
                                  });
    return outcome;
}

// Many sentences: far more work than a test waits for.
QString longText() {
    // 4000 numbered sentences, enough that a run is still going when a test replaces it.
    QStringList sentences;
    for (int i = 0; i < 4000; ++i)
        sentences << QStringLiteral("Everyone is permitted to copy it number %1.").arg(i);
    return sentences.join(' ');
}

// Holds the engine's queue until released, so that requests pile up behind it.
struct EngineQueueGate {
    // Shared with the blocking task so the task still reads valid memory after the gate object is
    // gone.
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    EngineQueueGate() {
        // Puts a spinning task on the engine queue; anything queued after it waits until release.
        offlineEngineQueue().async([open = open] {
            while (!open->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // Leaving scope releases the queue, so a failing check cannot leave it blocked.
    ~EngineQueueGate() { release(); }
    void release() { open->store(true); }
};

} // namespace

// QTest runs these slots in declaration order, each between init and cleanup.
class tst_Translator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void withoutDirectionsTextIsUnchanged();
    void emptyTextFails();
    void invalidPackagesAreRefused_data();
    void invalidPackagesAreRefused();
    void directionsAreReusedOrReloaded_data();
    void directionsAreReusedOrReloaded();
    void translatesLikeTheReference_data();
    void translatesLikeTheReference();
    void engineFailureIsAnError_data();
    void engineFailureIsAnError();
    void replacedWaitingRequestIsDropped();
    void replacedRunningRequestStops_data();
    void replacedRunningRequestStops();
    void packageWorkDoesNotWaitForTranslations();

private:
    // A new temporary home per test, so package folders written in init never carry over; it is
    // reset in cleanup.
    std::unique_ptr<testsupport::TempHome> m_home;
    // Copy of the global base config taken in init and put back in cleanup.
    q7l::internal::TranslatorConfig m_savedConfig;
};

void tst_Translator::init() {
    // Short decoding keeps the random fixture models quick.
    m_savedConfig = baseTranslatorConfig();
    baseTranslatorConfig().beamSize = 1;
    baseTranslatorConfig().maxDecodingLength = 30;
    // The home must exist before package folders are written into it.
    m_home = std::make_unique<testsupport::TempHome>();
    // Only these three packages are installed; codes such as "it" and "es" stay missing, which the
    // invalid-package rows rely on.
    for (const char* token : {"de", "de@2", "fr"}) {
        const Package package = packageFor(token);
        // An empty return means the folder was not written.
        QVERIFY(!testsupport::writeOfflinePackageFolder(package, fixtureModelFor(package.id()))
                     .isEmpty());
        QVERIFY(package.isValid());
    }
}

void tst_Translator::cleanup() {
    // Puts back beam size and decoding length changed by init or by a test.
    baseTranslatorConfig() = m_savedConfig;
    m_home.reset();
}

// Without any set-up, or with English to English, text passes through unchanged, no model loads,
// and the completion still runs once on the main thread.
void tst_Translator::withoutDirectionsTextIsUnchanged() {
    const QString text = QStringLiteral("  Some text.\nMore <TAG1> text ");
    Translator translator;
    TranslateOutcome before = translateAndWait(translator, text);
    QCOMPARE(before.calls, 1);
    QVERIFY(before.onMainThread);
    QCOMPARE(before.text.value_or("<none>"), QString(text));
    QVERIFY(!before.error);

    // setup returns an optional Error; an empty one means the pair was accepted.
    QVERIFY(!translator.setup(Package::english(), Package::english()));
    QCOMPARE(translateAndWait(translator, text).text, std::optional<QString>(text));
    QCOMPARE(translator.loadCount(), 0);
}

// Empty input fails with code 0 both before any set-up and after a real one.
void tst_Translator::emptyTextFails() {
    Translator translator;
    TranslateOutcome outcome = translateAndWait(translator, QString());
    QCOMPARE(outcome.calls, 1);
    QVERIFY(outcome.onMainThread);
    QVERIFY(!outcome.text);
    QVERIFY(outcome.error && sameError(*outcome.error, 0, "Empty String"));

    // After a set-up, and through the two-argument completion.
    QVERIFY(!translator.setup(packageFor("fr"), packageFor("de")));
    // Starts non-empty so the check below proves the completion cleared it.
    std::optional<QString> text = QStringLiteral("unset");
    std::optional<Error> error;
    int calls = 0;
    // This overload gets optional text and optional error instead of a variant.
    translator.translate(QString(), mainQueue(),
                         [&](std::optional<QString> t, std::optional<Error> e) {
                             ++calls;
                             text = t;
                             error = e;
                         });
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 60000));
    QVERIFY(!text);
    QVERIFY(error && sameError(*error, 0, "Empty String"));
}

// named is the code the error message must name: with both sides invalid the source is named, and
// an English source is never the invalid one.
void tst_Translator::invalidPackagesAreRefused_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("named");

    QTest::newRow("both invalid names the source") << "it"
                                                   << "es"
                                                   << "it";
    QTest::newRow("invalid source") << "it"
                                    << "de"
                                    << "it";
    QTest::newRow("invalid target") << "fr"
                                    << "es"
                                    << "es";
    QTest::newRow("invalid target from english") << "en"
                                                 << "es"
                                                 << "es";
}

// A refused set-up keeps the previous pair and its loaded directions.
void tst_Translator::invalidPackagesAreRefused() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, named);

    Translator translator;
    // Loads de_en once, before the refused set-up.
    QVERIFY(!translator.setup(packageFor("de"), Package::english()));
    const auto error = translator.setup(source == "en" ? Package::english() : packageFor(source),
                                        packageFor(target));
    QVERIFY(error);
    QVERIFY2(sameError(*error, 1, "Package is Invalid - " + named),
             qPrintable(error->localizedDescription));

    const TranslateOutcome outcome = translateAndWait(translator, kSentence);
    // Translation still goes through the earlier de_en direction.
    QCOMPARE(outcome.text.value_or("<none>"), QString(throughDirections({"de_en"}, kSentence)));
    // Still one load: the refused set-up loaded nothing.
    QCOMPARE(translator.loadCount(), 1);
}

// loads is the expected total over all steps. Example: "fr>de" then "en>de" expects 3, fr_en and
// en_de for the first pair and en_de again for the second, while "fr>en" then "fr>de" expects 2
// because fr_en is kept.
void tst_Translator::directionsAreReusedOrReloaded_data() {
    QTest::addColumn<QStringList>("steps"); // "source>target"; "!de" reinstalls de
    QTest::addColumn<int>("loads");
    QTest::addColumn<QStringList>("directions"); // what the last pair runs through

    // de to de still goes through English, so two directions load.
    QTest::newRow("german to german") << QStringList{"de>de"} << 2 << QStringList{"de_en", "en_de"};
    QTest::newRow("same pair twice")
        << QStringList{"fr>de", "fr>de"} << 2 << QStringList{"fr_en", "en_de"};
    QTest::newRow("reinstalled package is kept")
        << QStringList{"fr>de", "!de", "fr>de"} << 2 << QStringList{"fr_en", "en_de"};
    QTest::newRow("two languages then from english")
        << QStringList{"fr>de", "en>de"} << 3 << QStringList{"en_de"};
    QTest::newRow("from english then two languages")
        << QStringList{"en>de", "fr>de"} << 3 << QStringList{"fr_en", "en_de"};
    // The expected 4 means the English pair leaves nothing for the last "fr>de" to reuse.
    QTest::newRow("english to english in between")
        << QStringList{"fr>de", "en>en", "fr>de"} << 4 << QStringList{"fr_en", "en_de"};
    QTest::newRow("into english then on to german")
        << QStringList{"fr>en", "fr>de"} << 2 << QStringList{"fr_en", "en_de"};
    QTest::newRow("swapped pair") << QStringList{"fr>de", "de>fr"} << 4
                                  << QStringList{"de_en", "en_fr"};
    QTest::newRow("same direction in the other slot")
        << QStringList{"en>de", "fr>de", "en>de"} << 4 << QStringList{"en_de"};
    // Version 2 of de is a separate package, so en_de@2 loads even though its model files are the
    // same fixture.
    QTest::newRow("new version is loaded")
        << QStringList{"fr>de", "fr>de@2"} << 3 << QStringList{"fr_en", "en_de@2"};
}

void tst_Translator::directionsAreReusedOrReloaded() {
    QFETCH(QStringList, steps);
    QFETCH(int, loads);
    QFETCH(QStringList, directions);

    Translator translator;
    for (const QString& step : steps) {
        if (step.startsWith('!')) {
            offlineEngineQueue().sync([] {}); // the set-ups so far have loaded
            const Package package = packageFor(step.mid(1));
            // Deletes and rewrites the same package and version; the expected load count shows the
            // Translator keeps the direction it already had.
            QVERIFY(QDir(packagesFolder() + '/' + package.folderName()).removeRecursively());
            QVERIFY(!testsupport::writeOfflinePackageFolder(package, fixtureModelFor(package.id()))
                         .isEmpty());
            continue;
        }
        // "en" stands for the English package, any other token for an installed fixture package.
        const auto side = [](const QString& token) {
            return token == "en" ? Package::english() : packageFor(token);
        };
        QVERIFY(!translator.setup(side(step.section('>', 0, 0)), side(step.section('>', 1))));
    }
    const TranslateOutcome outcome = translateAndWait(translator, kSentence);
    QVERIFY(!outcome.error);
    QCOMPARE(outcome.text.value_or("<none>"), QString(throughDirections(directions, kSentence)));
    QCOMPARE(translator.loadCount(), loads);
}

// Both one-direction pairs at beam 1 and 4, each matched to the reference file of that beam.
void tst_Translator::translatesLikeTheReference_data() {
    QTest::addColumn<QString>("pair");
    QTest::addColumn<int>("beam");

    for (int beam : {1, 4}) {
        QTest::addRow("into english beam %d", beam) << "de>en" << beam;
        QTest::addRow("out of english beam %d", beam) << "en>de" << beam;
    }
}

// A package made from the float fixture model gives the reference output for
// the sample sentences, line by line.
void tst_Translator::translatesLikeTheReference() {
    QFETCH(QString, pair);
    QFETCH(int, beam);

    // Reference lines hold target pieces after " ||| "; the target sentencepiece model turns them
    // back into text.
    sentencepiece::SentencePieceProcessor target;
    QVERIFY(
        target.Load(QString(kFixtures + "/models/rand-f32/target.spm.model").toStdString()).ok());
    QFile reference(kFixtures + "/expected/rand-f32.float-compute.beam" + QString::number(beam) +
                    ".txt");
    QVERIFY(reference.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const QString& line :
         QString::fromUtf8(reference.readAll()).split('\n', Qt::SkipEmptyParts)) {
        std::vector<std::string> pieces;
        // section(" ||| ", 1) keeps everything after the first separator.
        for (const QString& piece : line.section(" ||| ", 1).split(' ', Qt::SkipEmptyParts))
            pieces.push_back(piece.toStdString());
        std::string text;
        QVERIFY(target.Decode(pieces, &text).ok());
        // Trimmed so spaces around the decoded text do not count.
        expected << QString::fromStdString(text).trimmed();
    }
    QFile source(kFixtures + "/sample.src");
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());

    baseTranslatorConfig().beamSize = beam; // the reference decodes at most 30 pieces
    Translator translator;
    const bool intoEnglish = pair == "de>en";
    // de into English or English into de, so only one direction runs.
    QVERIFY(!translator.setup(intoEnglish ? packageFor("de") : Package::english(),
                              intoEnglish ? Package::english() : packageFor("de")));
    const TranslateOutcome outcome = translateAndWait(translator, text);
    QVERIFY(outcome.onMainThread);
    // Each reference line becomes one output line, and the whole output ends with a newline.
    QCOMPARE(outcome.text.value_or("<none>"), QString(expected.join('\n') + '\n'));
}

// broken is a direction folder of the de package; "de>fr" breaks the first step and "fr>de" the
// second, since both pass through English.
void tst_Translator::engineFailureIsAnError_data() {
    QTest::addColumn<QString>("pair");
    QTest::addColumn<QString>("broken"); // direction folder whose model is damaged

    QTest::newRow("only direction") << "de>en"
                                    << "de_en";
    QTest::newRow("first of two") << "de>fr"
                                  << "de_en";
    QTest::newRow("second of two") << "fr>de"
                                   << "en_de";
}

// A direction that cannot load fails the translation instead of handing the
// text back partly or wholly untranslated.
void tst_Translator::engineFailureIsAnError() {
    QFETCH(QString, pair);
    QFETCH(QString, broken);

    const Package german = packageFor("de");
    // Overwrites the model file of that direction in the installed de package with bytes that are
    // not a model.
    QFile model(packagesFolder() + '/' + german.folderName() + '/' + broken + "/1/model.bin");
    QVERIFY(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
    model.write("not a model");
    model.close();
    QVERIFY(german.isValid()); // every file is still there

    // The failure leaves a trace once its category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("quorindel.offline.warning=true"));
    // Clears the rules on every exit so later tests keep default logging.
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // The warning must appear, and it is then not reported as a test failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Offline engine: cannot load"));
    Translator translator;
    // The set-up itself is accepted; the broken model only shows when translating.
    QVERIFY(!translator.setup(packageFor(pair.section('>', 0, 0)),
                              pair.endsWith(">en") ? Package::english()
                                                   : packageFor(pair.section('>', 1))));
    const TranslateOutcome outcome = translateAndWait(translator, kSentence);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!outcome.text);
    // Code 2 even when only the second of two directions fails, so no half-translated text comes
    // back.
    QVERIFY(outcome.error && sameError(*outcome.error, 2, "Translation Engine Failed"));
}

// Registers the class with the shared test main.
QUORINDEL_TEST(tst_Translator)
// Requests that a newer one under the same key replaced while they waited
// end with "Translation Replaced" without reaching the engine; a request
// under another key, or none, is not touched.
void tst_Translator::replacedWaitingRequestIsDropped() {
    Translator translator;
    QVERIFY(!translator.setup(packageFor("de"), Package::english()));
    const QString expected = throughDirections({"de_en"}, kSentence);
    QStringList order;
    std::vector<std::shared_ptr<TranslateOutcome>> typed;
    std::shared_ptr<TranslateOutcome> other, unkeyed;
    {
        // While the gate holds the engine queue, all twelve requests are queued in this order.
        EngineQueueGate gate;
        for (int i = 0; i < 9; ++i)
            typed.push_back(ask(translator, "typing", longText(), &order, QString::number(i)));
        other = ask(translator, "popup", kSentence, &order, "popup");
        unkeyed = ask(translator, {}, kSentence, &order, "unkeyed");
        // The tenth "typing" request replaces the ninth and is the only one of them to run.
        typed.push_back(ask(translator, "typing", kSentence, &order, "9"));
    }
    // Waits only for the last request; its completion comes after all the others.
    QTRY_VERIFY_WITH_TIMEOUT(typed.back()->calls == 1, 60000);
    // Replaced requests complete first in request order, then the three that ran, in their order.
    QCOMPARE(order, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "popup", "unkeyed",
                                 "9"}));
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(typed[i]->calls, 1);
        QVERIFY(typed[i]->error && sameError(*typed[i]->error, 3, "Translation Replaced"));
    }
    QCOMPARE(typed.back()->text.value_or("<none>"), expected);
    QCOMPARE(other->text.value_or("<none>"), expected);
    QCOMPARE(unkeyed->text.value_or("<none>"), expected);
    // Only the three that were not replaced ran the engine.
    QCOMPARE(translator.engineRuns(), 3);
    // Zero because no replaced request had started, so none was stopped.
    QCOMPARE(translator.stoppedRuns(), 0);
}

void tst_Translator::replacedRunningRequestStops_data() {
    QTest::addColumn<QString>("pair");
    QTest::newRow("one direction") << "de>en";
    QTest::newRow("through English") << "de>fr";
}

// A running translation that a newer one replaces stops at its next batch:
// the newer result follows at once, not after the whole older text.
void tst_Translator::replacedRunningRequestStops() {
    QFETCH(QString, pair);
    // "de>fr" runs de_en then en_fr, so the stop is also checked in a two-direction run.
    const bool pivot = pair == "de>fr";
    Translator translator;
    QVERIFY(!translator.setup(packageFor("de"), pivot ? packageFor("fr") : Package::english()));
    QStringList order;
    const auto first = ask(translator, "typing", longText(), &order, "first");
    // Waits until the long request is on the engine, so the next one replaces a running request,
    // not a waiting one.
    QTRY_COMPARE(translator.engineRuns(), 1);
    const auto second = ask(translator, "typing", kSentence, &order, "second");
    QTRY_VERIFY_WITH_TIMEOUT(second->calls == 1, 60000);
    QCOMPARE(order, (QStringList{"first", "second"}));
    QVERIFY(first->error && sameError(*first->error, 3, "Translation Replaced"));
    // One run stopped part way instead of finishing its text.
    QCOMPARE(translator.stoppedRuns(), 1);
    QCOMPARE(second->text.value_or("<none>"),
             throughDirections(pivot ? QStringList{"de_en", "en_fr"} : QStringList{"de_en"},
                               kSentence));
}

// Installing and removing packages runs beside a long translation, not
// behind it.
void tst_Translator::packageWorkDoesNotWaitForTranslations() {
    Translator translator;
    QVERIFY(!translator.setup(packageFor("de"), Package::english()));
    const auto running = ask(translator, "typing", longText());
    // Waits until the long translation is running before touching packages.
    QTRY_COMPARE(translator.engineRuns(), 1);

    // The outer optional shows whether the completion ran, the inner one holds its error.
    std::optional<std::optional<Error>> removed;
    // fr is not in use by this pair, so it can be removed while de translates.
    PackageManager::uninstall("fr", mainQueue(),
                              [&removed](std::optional<Error> error) { removed = error; });
    QTRY_VERIFY(removed);
    QVERIFY(!*removed);
    QVERIFY(!PackageManager::packageWithId("fr"));
    QCOMPARE(running->calls, 0); // still translating

    // The translation still ends well: its files were loaded before.
    ask(translator, "typing", kSentence);
    QTRY_VERIFY_WITH_TIMEOUT(running->calls == 1, 60000);
}

#include "tst_Translator.moc"
