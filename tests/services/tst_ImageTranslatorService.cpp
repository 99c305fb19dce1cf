/*
 * Checks ImageTranslatorService, which runs text recognition on an image file in the current
 * source language. It keeps the last result and reports each outcome both as an event and to
 * analytics. make() wires a service to a given recognizer; passing nullptr keeps the registry's
 * real recognizer, which is why that slot skips when English Tesseract data is missing.
 * ScriptedRecognizer holds each completion until the test answers it, so call order and late
 * answers can be checked step by step. The remaining slots cover RecognitionLanguageTable, the
 * source language list, swap, and syncing the pair with offline mode. init builds a local registry
 * per slot, and cleanup resets it.
 */
#include "FakeOfflineTranslator.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/TextRecognizer.h"
#include "platform/UserDefaults.h"
#include "services/image/ImageTextRecognizer.h"
#include "services/image/ImageTranslatorService.h"
#include "support/ImageFixtures.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers each call, in order, only when the test says so; remembers the
// languages it was asked for.
class ScriptedRecognizer final : public ImageTextRecognizer {
public:
    // One entry per performOCR call, holding the language the service passed at the moment of the
    // call.
    QStringList languages;
    // Completions in call order; answer() always resolves the oldest one.
    QList<Completion> pending;

    QStringList recognitionLanguages() const override { return {"en-US", "de-DE"}; }
    void performOCR(const QUrl&, const QString& language, Completion completion) override {
        languages << language;
        pending << std::move(completion);
    }
    // Runs the completion synchronously, so the service's state can be read right after this
    // returns.
    void answer(const Outcome& outcome) { pending.takeFirst()(outcome); }
};

// Flattens an event to "completed" or to "failed: " plus its message, so whole event sequences
// compare as string lists.
QString describe(const ImageTranslatorEvent& event) {
    if (std::holds_alternative<ImageTranslatorEvent::ocrCompleted>(event.value))
        return QStringLiteral("completed");
    return QStringLiteral("failed: ") + std::get<ImageTranslatorEvent::ocrFailed>(event.value).message;
}

} // namespace

class ImageTranslatorServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    QStringList events;

    std::shared_ptr<ImageTranslatorService> make(std::shared_ptr<ImageTextRecognizer> recognizer) {
        ImageTranslatorFactory::Dependencies deps = testsupport::registryImageDependencies();
        deps.recognizer = std::move(recognizer);
        // The factory hands out the test's RecordingAnalytics, so every event the service reports
        // lands in analytics->events.
        deps.analytics = [a = analytics] { return a; };
        auto service = ImageTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                                    nullptr, deps);
        // The subscription is made before the service is returned, so the first outcome is always
        // captured.
        service->subscribeEvents([this](const ImageTranslatorEvent& e) { events << describe(e); });
        return service;
    }

    static QString writePng(const QTemporaryDir& dir, const QString& name, const QImage& image) {
        const QString path = dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        events.clear();
        testsupport::buildLocalRegistry();
    }
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    void recognisesImageFiles_data() {
        QTest::addColumn<QString>("name");
        // Rows with "missing" write no file at all.
        QTest::addColumn<QString>("format"); // "" random bytes, "heic" libheif, else Qt's writer
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("event");
        const QStringList three{"HELLO", "BIG", "WORLD"};
        QTest::newRow("png, three lines") << "three.png" << "png" << three << "completed";
        QTest::newRow("jpeg") << "photo.JPG" << "jpg" << QStringList{"HELLO"} << "completed";
        QTest::newRow("tiff") << "scan.tif" << "tiff" << QStringList{"HELLO"} << "completed";
        QTest::newRow("bmp") << "plain.bmp" << "bmp" << QStringList{"HELLO"} << "completed";
        QTest::newRow("heic") << "phone.heic" << "heic" << QStringList{"HELLO"} << "completed";
        QTest::newRow("white page") << "white.png" << "png" << QStringList{}
                                    << "failed: No text found in image.";
        QTest::newRow("random bytes") << "noise.png" << "" << QStringList{}
                                      << "failed: Cannot load image file";
        QTest::newRow("missing file") << "missing.png" << "missing" << QStringList{}
                                      << "failed: Cannot load image file";
    }
    void recognisesImageFiles() {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QStringList, lines);
        QFETCH(QString, event);
        if (!platform::TextRecognizer::installedLanguages().contains("eng"))
            QSKIP("English trained data for Tesseract is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QImage image = testsupport::ImageFixtures::textLines(lines);
        if (format == "heic") {
            QVERIFY(testsupport::ImageFixtures::writeHeic(image, path));
        } else if (format.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray noise(4096, Qt::Uninitialized);
            // The fixed seed gives the same noise on every run; 1024 quint32 values fill all 4096
            // bytes.
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), 1024);
            file.write(noise);
        } else if (format != "missing") {
            QVERIFY(image.save(path, format.toLatin1().constData()));
        }

        const auto service = make(nullptr);
        service->processImage(QUrl::fromLocalFile(path));
        // Recognition may be slow, so this waits up to 60 s for exactly one event.
        QTRY_COMPARE_WITH_TIMEOUT(events, QStringList{event}, 60000);

        if (event == "completed") {
            const std::optional<ImageOCRResult> result = service->lastOCRResult();
            QVERIFY(result);
            // Recognised lines come back joined by newlines, e.g. "HELLO\nBIG\nWORLD" for the
            // three-line image.
            QCOMPARE(result->text, lines.join('\n'));
            QCOMPARE(result->sourceLanguage, LanguageItem::autoDetect());
            QCOMPARE(result->targetLanguage, LanguageItem::en());
            QCOMPARE(analytics->events.size(), 1);
            QCOMPARE(analytics->events[0].first, QStringLiteral("Image Translated"));
            // The pair label is source code, " - ", then target code; here it is "auto - en".
            QCOMPARE(analytics->events[0].second,
                     (QVariantMap{{"Language Pair", QStringLiteral("auto - en")}}));
        } else {
            QVERIFY(!service->lastOCRResult());
            QCOMPARE(analytics->events.size(), 1);
            QCOMPARE(analytics->events[0].first, QStringLiteral("Error"));
            QCOMPARE(analytics->events[0].second,
                     (QVariantMap{{"Type", QStringLiteral("Image OCR")},
                                  {"Error description", event.mid(QStringLiteral("failed: ").size())}}));
        }
    }

    // Each call ends once, in the order of the calls, with the pair of the
    // moment it was made; a failure leaves the last result in place.
    void outcomesFollowTheCallsWithTheirPair() {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        const auto service = make(recognizer);
        const LanguageItem german("de", "German");
        service->processImage(QUrl::fromLocalFile("/a.png"));
        service->selectSource(german);
        service->processImage(QUrl::fromLocalFile("/b.png"));
        service->processImage(QUrl::fromLocalFile("/c.png"));
        service->selectTarget(german);
        // The language is taken when each call is made: a then uses auto, b and c use de, and the
        // later change of target does not touch pending calls.
        QCOMPARE(recognizer->languages, (QStringList{"auto", "de", "de"}));

        recognizer->answer(QStringLiteral("first"));
        const auto first = service->lastOCRResult();
        QVERIFY(first);
        QCOMPARE(first->text, QStringLiteral("first"));
        QCOMPARE(first->sourceLanguage, LanguageItem::autoDetect());
        QCOMPARE(first->targetLanguage, LanguageItem::en());
        // The text is stored verbatim, with no trimming of leading spaces or newlines.
        recognizer->answer(QStringLiteral("  \n second"));
        const auto second = service->lastOCRResult();
        QVERIFY(second);
        QCOMPARE(second->text, QStringLiteral("  \n second"));
        QCOMPARE(second->sourceLanguage, german);
        // The target is en, not German: the result carries the pair from when b was submitted.
        QCOMPARE(second->targetLanguage, LanguageItem::en());
        recognizer->answer(ImageTextRecognizer::Failure{"engine broke"});
        QCOMPARE(events, (QStringList{"completed", "completed", "failed: engine broke"}));
        const auto kept = service->lastOCRResult();
        QVERIFY(kept);
        // The failure for c leaves the result from b in place.
        QCOMPARE(kept->text, QStringLiteral("  \n second"));
        QCOMPARE(analytics->events.size(), 3);
        // The second analytics event carries the pair of the call it answers, "de - en".
        QCOMPARE(analytics->events[1].second.value("Language Pair"), QVariant("de - en"));

        service->clearLastOCRResult();
        QVERIFY(!service->lastOCRResult());
    }

    void aServiceGoneBeforeTheAnswerHearsNothing() {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        auto service = make(recognizer);
        service->processImage(QUrl::fromLocalFile("/a.png"));
        // The test still holds the recognizer, so the pending completion outlives the service it
        // came from.
        service.reset();
        // Answering after the service is gone produces no event and no analytics entry.
        recognizer->answer(QStringLiteral("late"));
        QVERIFY(events.isEmpty());
        QVERIFY(analytics->events.isEmpty());
    }

    void acceptsTheImageFormatsByExtension_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("supported");
        // Matching ignores case ("JPG", "HEIF") and also takes heif and tif, although
        // featuredFormats lists only five formats.
        for (const char* yes : {"jpg", "JPG", "jpeg", "png", "tiff", "tif", "bmp", "heic", "HEIF"})
            QTest::newRow(yes) << QString(yes) << true;
        // A leading dot, a leading space, an empty string and other formats are all rejected; the
        // empty row needs its own name.
        for (const char* no : {".jpg", "gif", "", " png", "pdf"})
            QTest::newRow(no[0] ? no : "empty") << QString(no) << false;
    }
    void acceptsTheImageFormatsByExtension() {
        QFETCH(QString, extension);
        QFETCH(bool, supported);
        const auto service = make(std::make_shared<ScriptedRecognizer>());
        QCOMPARE(service->isSupported(extension), supported);
        QCOMPARE(service->featuredFormats(), (QStringList{"jpg", "png", "tiff", "bmp", "heic"}));
    }

    // Maps a flow language code to Tesseract language names that are installed. A plain code like
    // "de" becomes "deu", and a script code like "zh-Hans" becomes "chi_sim". A code with no
    // entry, or with none installed, yields nothing.
    void mapsFlowCodesToRecognitionLanguages_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("expected"); // "-" for none
        const QStringList some{"chi_sim", "deu", "eng", "jpn"};
        QTest::newRow("language code") << "de" << some << "en-US" << "deu";
        QTest::newRow("script code") << "zh-Hans" << some << "en-US" << "chi_sim";
        QTest::newRow("not installed") << "fr" << some << "en-US" << "-";
        QTest::newRow("unknown") << "xx" << some << "en-US" << "-";
        // For auto or an empty code the result is eng, joined with '+' to the interface language's
        // entry when that is installed. English Tesseract data is dropped when missing, as in
        // "deu" for a German interface. The result is nothing when neither English nor the
        // interface language is installed.
        QTest::newRow("auto, English interface") << "auto" << some << "en-GB" << "eng";
        QTest::newRow("auto, German interface") << "auto" << some << "de-DE" << "eng+deu";
        QTest::newRow("auto, Chinese interface") << "" << some << "zh-Hans-CN" << "eng+chi_sim";
        QTest::newRow("auto, interface not installed") << "auto" << some << "fr-FR" << "eng";
        QTest::newRow("auto, no English") << "auto" << QStringList{"deu"} << "de-DE" << "deu";
        QTest::newRow("auto, nothing usable") << "auto" << QStringList{"deu"} << "fr-FR" << "-";
    }
    void mapsFlowCodesToRecognitionLanguages() {
        QFETCH(QString, code);
        QFETCH(QStringList, installed);
        QFETCH(QString, ui);
        QFETCH(QString, expected);
        QCOMPARE(RecognitionLanguageTable::languagesFor(code, installed, ui).value_or("-"), expected);
    }

    void sourceListHoldsWhatRecognitionReads() {
        // Installed Tesseract names map to recognition identifiers; osd and the unknown xyz are
        // dropped, and the output order is en-US, de-DE, zh-Hans regardless of the input order.
        const QStringList identifiers =
            RecognitionLanguageTable::identifiersOf({"deu", "chi_sim", "eng", "osd", "xyz"});
        QCOMPARE(identifiers, (QStringList{"en-US", "de-DE", "zh-Hans"}));
        ImageTranslatorFactory::Dependencies deps = testsupport::registryImageDependencies();
        // The source list follows deps.recognition, and "pt-BR" yields a single item with code
        // "pt".
        deps.recognition = [] { return QStringList{"pt-BR"}; };
        const auto service = ImageTranslatorFactory::make(LanguageItem::autoDetect(),
                                                          LanguageItem::en(), nullptr, deps);
        QStringList source;
        for (const LanguageItem& item : service->availableLanguagesForRole(LanguageRole::source))
            source << item.code();
        QCOMPARE(source, QStringList{"pt"});
    }

    void swapIsIgnoredWhileTheSourceIsAutomatic() {
        const auto service = make(std::make_shared<ScriptedRecognizer>());
        int pairEvents = 0;
        service->subscribe([&](const LanguagePairEvent&) { ++pairEvents; });
        // While the source is auto a swap changes nothing and emits no pair event.
        service->swap();
        QCOMPARE(service->sourceLanguage(), LanguageItem::autoDetect());
        QCOMPARE(service->targetLanguage(), LanguageItem::en());
        QCOMPARE(pairEvents, 0);
        service->selectSource(LanguageItem("de", "German"));
        // With a concrete source, swap exchanges the two sides.
        service->swap();
        QCOMPARE(service->sourceLanguage().code(), QStringLiteral("en"));
        QCOMPARE(service->targetLanguage().code(), QStringLiteral("de"));
    }

    // Online, any pair is kept with a "corrected" event. Offline, the pair is moved towards
    // English and the offline packages marked ready. For example, auto to de with nothing ready
    // ends as en>en with both sides changed. fr to it with de ready ends as en>de.
    void syncKeepsOrMendsThePair_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        // "source>target changed(side)" with the side(s) moved, or "corrected"
        QTest::addColumn<QString>("expected");
        QTest::newRow("online, automatic source fits") << false << QStringList{} << "auto" << "de"
                                                        << "corrected";
        QTest::newRow("online, both fit") << false << QStringList{} << "fr" << "de" << "corrected";
        QTest::newRow("offline, automatic source to English, then the package")
            << true << QStringList{"de"} << "auto" << "en" << "de>en changed(source)";
        QTest::newRow("offline, target without package")
            << true << QStringList{"de"} << "en" << "fr" << "en>de changed(target)";
        QTest::newRow("offline, no package: English to English")
            << true << QStringList{} << "auto" << "de" << "en>en changed(both)";
        QTest::newRow("offline, neither side has a package")
            << true << QStringList{"de"} << "fr" << "it" << "en>de changed(both)";
        QTest::newRow("offline, fitting pair") << true << QStringList{"de"} << "de" << "en"
                                               << "corrected";
    }
    void syncKeepsOrMendsThePair() {
        QFETCH(bool, offline);
        QFETCH(QStringList, ready);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        auto fake = std::make_shared<testsupport::FakeOfflineTranslator>();
        // The fake reports exactly these codes as having a ready offline package.
        fake->readyCodes = ready;
        auto factories = testsupport::localOnlyFactories();
        factories.analytics = [] { return nullptr; };
        factories.apiCache = [] { return nullptr; };
        factories.offlineTextTranslator = [fake] { return fake; };
        // The registry is rebuilt around the fake translator, with analytics and the API cache
        // disabled, and offline mode is set before the service is created.
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(offline);

        const auto service = make(std::make_shared<ScriptedRecognizer>());
        const auto item = [](const QString& code) {
            return code == "auto" ? LanguageItem::autoDetect() : LanguageItem(code, code);
        };
        service->setLanguages(item(source), item(target), false);
        auto& defaults = platform::UserDefaults::standard();
        // Clears the stored source so the checks below see only what the sync itself writes.
        defaults.remove("imageTranslator.sourceLanguage");
        QStringList pairEvents;
        service->subscribe([&](const LanguagePairEvent& event) {
            const auto* changed = std::get_if<LanguagePairEvent::changed>(&event.value);
            pairEvents << (!changed ? QStringLiteral("corrected")
                           : changed->scope == LanguageChangeScope::source ? "changed(source)"
                           : changed->scope == LanguageChangeScope::target ? "changed(target)"
                                                                           : "changed(both)");
        });
        service->syncLanguagesWithOfflineMode();
        if (expected == "corrected") {
            QCOMPARE(pairEvents, QStringList{"corrected"});
            QCOMPARE(service->sourceLanguage().code(), source);
            // Keeping the pair stores nothing, while any change stores the new source.
            QVERIFY(!defaults.dataValue("imageTranslator.sourceLanguage"));
        } else {
            QCOMPARE(pairEvents.size(), 1);
            QCOMPARE(service->sourceLanguage().code() + ">" + service->targetLanguage().code() +
                         " " + pairEvents.first(),
                     expected);
            QVERIFY(defaults.dataValue("imageTranslator.sourceLanguage"));
        }
    }
};

QUORINDEL_TEST(ImageTranslatorServiceTest)

#include "tst_ImageTranslatorService.moc"
