/*
 * Tests the engine modules from the program's side with two test classes. The first loads each of
 * the build's modules by name and expects no new threads. It expects a missing module to fail with
 * the same message on every lookup. It then reruns this same executable with an empty module
 * folder and a marker variable set. The second class runs only in that child. It asserts that
 * audio decoding, text recognition, speech recognition, speech synthesis and the offline
 * translator handlers all report themselves unavailable, while plain image reading still works.
 * The parent sees only the child's merged output and exit code, so it searches that output for the
 * summary line.
 */
#include "OfflineTranslator/engine/q7l_api.h"
#include "platform/AudioFile.h"
#include "platform/EngineModule.h"
#include "platform/ImageFile.h"
#include "platform/LiveSpeechRecognizer.h"
#include "platform/SpeechRecognition.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/TextRecognizer.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Marker set only in the child's environment; the second class's initTestCase fails without it, so
// that class cannot pass when started on its own.
const char* const kWithoutModules = "QUORINDEL_TEST_WITHOUT_MODULES";
} // namespace

// The engines, each in its module, reached from the program's side.
class EngineModuleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The build's modules (the tests get their folder from CTest; the web
    // engine's is loaded by the web-page screen's test) load without starting
    // threads of their libraries: OpenBLAS, brought by PocketSphinx and the
    // offline engine, would start one per core that spin for a while.
    void theModulesLoadWithoutThreads() {
        // Counts the entries of the per-process task folder, one per thread. Both counts are taken
        // the same way, so any fixed extra entries cancel out in the comparison.
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count(); };
        const uint before = threads();
        // A load that fails stops the test at once, with the module's name and the loader's error
        // text.
        for (const char* name : {"audiofile", "heif", "ocr", "offline", "speech", "voice"}) {
            QString error;
            QVERIFY2(platform::EngineModule::entry(name, &error), qPrintable(name + (": " + error)));
        }
        // The count is taken only after all loads, so threads a module started and left running
        // raise it above the first count.
        QVERIFY2(threads() <= before, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(before)));
    }

    // A module that cannot be found fails on the first lookup and again on the second, with an
    // identical message that names it. The first failure therefore changes neither the result nor
    // the wording.
    void aMissingModuleIsAnErrorEachTime() {
        QString first;
        QVERIFY(!platform::EngineModule::entry("no-such-module", &first));
        QVERIFY2(first.contains(QLatin1String("no-such-module")), qPrintable(first));
        QString again;
        QVERIFY(!platform::EngineModule::entry("no-such-module", &again));
        QCOMPARE(again, first);
    }

    // Where the modules cannot be loaded (a library of theirs missing), every
    // feature says it is unavailable, and nothing crashes. Run in a process
    // of its own whose module folder is empty.
    void everyFeatureWithoutItsModule() {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the child's module lookup at a fresh, empty temporary folder, so none of the
        // modules can be found there.
        environment.insert(QStringLiteral("QUORINDEL_MODULE_DIR"), empty.path());
        environment.insert(QLatin1String(kWithoutModules), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test binary with the second class's name as its only argument; merged
        // channels put its log and errors in one stream for the messages below.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("EnginesWithoutModulesTest")});
        // Gives the child up to two minutes; a hung child fails this test instead of blocking the
        // run.
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // Beyond a zero exit code, the child's summary must show no failed and no skipped test.
        QVERIFY2(output.contains(" passed, 0 failed, 0 skipped"), output.constData());
    }
};
QUORINDEL_TEST(EngineModuleTest)

// Run only by EngineModuleTest, in a process whose module folder is empty.
class EnginesWithoutModulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Started directly, outside the child set up above, the whole class fails here.
    void initTestCase() { QVERIFY(qEnvironmentVariableIsSet(kWithoutModules)); }

    void audioFilesFailToOpen() {
        platform::AudioFile file(QStringLiteral("/nonexistent.wav"));
        // The open fails with its own status, and the error text begins with a fixed phrase that
        // callers can show as is.
        QCOMPARE(file.status(), platform::AudioFile::Status::openFailed);
        QVERIFY2(file.errorString().startsWith(QLatin1String("Audio decoding is unavailable")),
                 qPrintable(file.errorString()));
        // decode() on a file that never opened must return exactly the open error, so callers see
        // one message whether they check status or decode.
        const auto stopped = file.decode([](const std::int16_t*, std::int64_t) { return true; });
        QCOMPARE(stopped, std::optional<QString>(file.errorString()));
    }

    void textRecognitionFails() {
        QVERIFY(platform::TextRecognizer::installedLanguages().isEmpty());
        platform::TextRecognizer recognizer;
        // The picture's content does not matter; any valid image must yield a Failure, not an
        // empty text.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        const auto result = recognizer.recognize(image, QStringLiteral("eng"));
        const auto* failure = std::get_if<platform::TextRecognizer::Failure>(&result);
        QVERIFY(failure);
        QVERIFY2(failure->message.startsWith(QLatin1String("Text recognition is unavailable")),
                 qPrintable(failure->message));
        // A failed recognition must leave no language counted as loaded.
        QVERIFY(recognizer.loadedLanguages().isEmpty());
    }

    void speechRecognitionHasNoLocale() {
        const auto files = platform::makeSpeechRecognition();
        // Authorization still reads as granted; unavailability shows only through the empty locale
        // list, isAvailable and the Failure result.
        QCOMPARE(files->authorizationStatus(), platform::SpeechRecognition::Authorization::authorized);
        QVERIFY(files->supportedLocales().isEmpty());
        QVERIFY(!files->isAvailable(QStringLiteral("en_US")));
        std::atomic<bool> cancelled = false;
        const auto result = files->recognizeFile(QStringLiteral("en_US"), QStringLiteral("/nonexistent.wav"), cancelled);
        QVERIFY(std::holds_alternative<platform::SpeechRecognition::Failure>(result));

        const auto live = platform::makeLiveSpeechRecognizer();
        QVERIFY(!live->isAvailable(QStringLiteral("en_US")));
        QString error;
        // Starting a live stream fails with a message in the same wording as the other features.
        QVERIFY(!live->startStream(QStringLiteral("en_US"), &error));
        QVERIFY2(error.startsWith(QLatin1String("Speech recognition is unavailable")), qPrintable(error));
    }

    void noVoiceSpeaks() {
        const auto synthesizer = platform::makeSpeechSynthesizer();
        QVERIFY(!synthesizer->hasVoice(QStringLiteral("en")));
        std::atomic<bool> cancelled = false;
        QVERIFY(!synthesizer->synthesize(QStringLiteral("Hello"), QStringLiteral("en"), 175, cancelled));
    }

    void theOfflineEngineMakesNoHandler() {
        std::string logged;
        const auto log = [&logged](const std::string& message, q7l::LogLevel) { logged = message; };
        // Empty settings and a logger that keeps the last message. Creation must return nothing
        // and log why, and the other two handlers must fail the same way.
        QVERIFY(!q7l::internal::TranslatorHandler::create({}, log));
        QVERIFY2(logged.find("cannot be loaded") != std::string::npos, logged.c_str());
        QVERIFY(!q7l::internal::SplitHandler::create({}, log));
        QVERIFY(!q7l::internal::RestoreHandler::create({}, log));
    }

    void imagesAreStillReadWithoutHeif() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        // A PNG written here must still read back at its saved 8 by 6 size while the modules are
        // absent.
        QCOMPARE(platform::ImageFile::read(path).size(), QSize(8, 6));
    }
};
QUORINDEL_TEST_WHEN_NAMED(EnginesWithoutModulesTest)

#include "tst_EngineModules.moc"
