// The text screen's model over the real capture service: what the
// microphone gives reaches the source text.
#include "CaptureTestDoubles.h"
#include "core/AppConfig.h"
#include "flows/TextModelFakes.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QTest>

using testsupport::FakeBackend;

class ScreenDictationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    // The configuration below points at this backend, which answers speech-to-text requests.
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<capturetest::MicrophoneState> microphone;
    std::shared_ptr<capturetest::FakeRecognizer> recognizer;
    std::unique_ptr<textfakes::ModelFakes> fakes;
    std::shared_ptr<TextTranslatorModel> model;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        // Without a script, the reply carries "hello from the server", as the first test expects.
        backend->serveSpeechToText();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                        QStringLiteral("test"), {});
        microphone = std::make_shared<capturetest::MicrophoneState>();
        recognizer = std::make_shared<capturetest::FakeRecognizer>();
        TextCaptureDependencies deps;
        deps.permissions = std::make_shared<capturetest::FakePermissions>();
        deps.languageStore = [] { return nullptr; };
        deps.analytics = [] { return nullptr; };
        deps.config = [this] { return config; };
        deps.recognizer = recognizer;
        deps.microphone = [this] { return std::make_unique<capturetest::FakeMicrophone>(microphone); };
        deps.playDictationSound = [] {};
        deps.recordingsFolder = [this] { return std::optional(home->path()); };
        fakes = std::make_unique<textfakes::ModelFakes>();
        // The model is handed the capture service built from deps instead of the fake one.
        fakes->capture.reset();
        TextTranslatorModelFactory::Dependencies modelDeps;
        modelDeps.textTranslator = [t = fakes->text] { return t; };
        modelDeps.history = [h = fakes->history] { return h; };
        modelDeps.analytics = [a = fakes->analytics] { return a; };
        modelDeps.imageText = [i = fakes->images] { return i; };
        modelDeps.appStateReadable = [s = fakes->appState] { return s; };
        modelDeps.appStateWritable = [s = fakes->appState] { return s; };
        model = TextTranslatorModelFactory::make(TextCaptureFactory::make(deps), modelDeps);
    }
    // The model goes first, before the fakes and backend it uses, and the home folder last.
    void cleanup() {
        model.reset();
        fakes.reset();
        backend.reset();
        home.reset();
    }

    void serverDictationFillsTheSourceText() {
        // The source code is sent with the upload; the second multipart part of the first request
        // must carry it.
        fakes->text->source.setFullCode(QStringLiteral("de_DE"));
        model->startServerRecording();
        QCOMPARE(model->sourcePhase(), SourcePhase::serverRecording);
        microphone->feed(std::vector<float>(2048, 0.1f));
        model->stopServerRecording();
        QTRY_COMPARE(model->sourceText(), QStringLiteral("hello from the server"));
        QCOMPARE(FakeBackend::multipartParts(backend->requests().value(0)).value(1).content,
                 QByteArray("de_DE"));

        // A 503 reply must surface as a server error reading "HTTP 503", leaving the earlier
        // source text in place.
        FakeBackend::SpeechScript failing;
        failing.status = 503;
        backend->serveSpeechToText(failing);
        model->startServerRecording();
        // Stops straight away without audio; the failure still has to be reported.
        model->stopServerRecording();
        QTRY_VERIFY(model->lastServerSTTError().has_value());
        const ServerSTTError outcome = *model->lastServerSTTError();
        const auto* error = std::get_if<ServerSTTError::serverError>(&outcome.value);
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("HTTP 503"));
        QCOMPARE(model->sourceText(), QStringLiteral("hello from the server"));
    }

    void localDictationFillsTheSourceText() {
        fakes->text->source = LanguageItem::en();
        // English is local with the recogniser given, even though the language store is null.
        QCOMPARE(model->dictationAvailability(), DictationAvailability::local);
        recognizer->setWords("go forward", "go forward ten meters");
        model->startDictation();
        QTRY_VERIFY(microphone->isRunning());
        microphone->feed(std::vector<float>(4096, 0.1f));
        // The partial shows as source text, and the final text replaces it after stop.
        QTRY_COMPARE(model->sourceText(), QStringLiteral("go forward"));
        model->stopDictation();
        QTRY_COMPARE(model->sourceText(), QStringLiteral("go forward ten meters"));
        QVERIFY(!microphone->isRunning());
    }

    // A rate of 0 with no channels means no input, 0 with one channel is an unusable format, and
    // an open error is passed on word for word.
    void localDictationSaysWhyTheMicrophoneGaveNothing_data() {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("startError"); // of the microphone; empty: none
        QTest::addColumn<QString>("said");
        QTest::newRow("no audio input") << 0 << 0 << QString()
                                        << QStringLiteral("No audio input available");
        QTest::newRow("unusable format") << 0 << 1 << QString()
                                         << QStringLiteral("Invalid audio format");
        QTest::newRow("input not opened")
            << 16000 << 1 << QStringLiteral("The audio input could not be opened")
            << QStringLiteral("The audio input could not be opened");
    }
    void localDictationSaysWhyTheMicrophoneGaveNothing() {
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(QString, startError);
        QFETCH(QString, said);
        fakes->text->source = LanguageItem::en();
        microphone->format = {sampleRate, channels};
        if (!startError.isEmpty())
            microphone->startError = startError;
        QList<TextTranslatorModelEvent> events;
        model->setOnEvent([&events](TextTranslatorModelEvent event) { events << event; });
        model->startDictation();
        // The failure comes as an event, with its reason in dictationStartError and the source
        // left empty.
        QTRY_VERIFY(events.contains(TextTranslatorModelEvent::dictationFailed));
        QCOMPARE(model->dictationStartError(), std::optional<QString>(said));
        QCOMPARE(model->sourcePhase(), SourcePhase::empty);

        // A dictation that starts clears it.
        microphone->format = {16000, 1};
        microphone->startError.reset();
        model->startDictation();
        QTRY_VERIFY(microphone->isRunning());
        QCOMPARE(model->dictationStartError(), std::nullopt);
        model->stopDictation();
    }
};

QUORINDEL_TEST(ScreenDictationTest)
#include "tst_ScreenDictation.moc"
