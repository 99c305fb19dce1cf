/*
 * Tests the on-device dictation of TextCaptureServiceImpl against a fake recogniser and a fake
 * microphone, plus the MonoBufferer and Resampler16k it relies on. init builds fresh fakes and a
 * service for every test, and makeService wires them in through closures that read the test's
 * current members. Dictation collects what the handlers report. Because start, recognition and
 * finish run asynchronously, tests feed audio with microphone->feed, call start and stop on the
 * service, and wait with QTRY for partials, finals, sounds and analytics events.
 */
#include "CaptureTestDoubles.h"
#include "platform/Microphone.h"
#include "services/audio/AudioTestDoubles.h"
#include "services/capture/LocalDictation.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/RecordingAnalytics.h"
#include "support/TestMain.h"

#include <QTest>
#include <QtEndian>

using capturetest::FakeRecognizer;
using capturetest::MicrophoneState;

namespace {

// What one dictation reported.
struct Dictation {
    // Each partial text in arrival order; a repeated text would show up twice.
    QStringList partials;
    // Each call of the finish handler; nullopt means the dictation ended with no text.
    QList<std::optional<QString>> finishes;

    // The lambdas capture this, so a Dictation must live as long as the service may call them.
    TextCaptureService::PartialResult partial() {
        return [this](const QString& text) { partials << text; };
    }
    TextCaptureService::FinishResult finish() {
        return [this](std::optional<QString> text) { finishes << text; };
    }
};

// Builds a catalogue item whose only mode, "Speech recognition", is set to the given flag; the
// availability rows depend on it.
LanguageItem recognisable(const QString& code, bool recognition) {
    LanguageItem item(code, code);
    item.setModes(QList<LanguageMode>{{QStringLiteral("Speech recognition"), recognition}});
    return item;
}

// Four 1024-sample pieces of constant signal, 0.256 s at 16 kHz.
const std::vector<float> kSpeech(1024 * 4, 0.25f);

} // namespace

class LocalDictationTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeRecognizer> recognizer;
    std::shared_ptr<MicrophoneState> microphone;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    std::shared_ptr<LanguageStore> store;
    int sounds = 0;
    std::unique_ptr<TextCaptureServiceImpl> service;

    // Each closure reads the member when called, and sounds counts start and end sounds.
    void makeService() {
        TextCaptureDependencies deps;
        deps.permissions = std::make_shared<capturetest::FakePermissions>();
        deps.languageStore = [this] { return store; };
        deps.analytics = [this] { return analytics; };
        deps.recognizer = recognizer;
        deps.microphone = [this] { return std::make_unique<capturetest::FakeMicrophone>(microphone); };
        deps.playDictationSound = [this] { ++sounds; };
        deps.recordingsFolder = [] { return std::nullopt; };
        service = std::make_unique<TextCaptureServiceImpl>(deps);
    }
    // Waits for the asynchronous start, then requires the microphone to be running.
    void startRunning(Dictation& dictation) {
        service->startDictation(QLocale(QStringLiteral("en")), dictation.partial(), dictation.finish());
        QTRY_VERIFY(service->isDictating());
        QVERIFY(microphone->isRunning());
    }

private Q_SLOTS:
    void init() {
        recognizer = std::make_shared<FakeRecognizer>();
        microphone = std::make_shared<MicrophoneState>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        // en, tl, pt and zh-Hans can recognise, ckb explicitly cannot, and sw has no modes at all.
        store = std::make_shared<audiotest::FakeLanguageStore>(QList<LanguageItem>{
            recognisable("en", true), recognisable("tl", true), recognisable("ckb", false),
            recognisable("pt", true), recognisable("zh-Hans", true), LanguageItem("sw", "sw")});
        sounds = 0;
        makeService();
    }
    // Destroys the service before the next init replaces the fakes it holds.
    void cleanup() { service.reset(); }

    // Only plain "en" is local. Other regions or catalogue languages with recognition are server,
    // with pt_BR falling back to pt and zh-Hans matched whole. A false mode, no modes or a missing
    // entry is not available.
    void availability_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<DictationAvailability>("expected");
        QTest::newRow("model on the device") << "en" << DictationAvailability::local;
        QTest::newRow("other region, catalogue") << "en_GB" << DictationAvailability::server;
        QTest::newRow("catalogue") << "tl" << DictationAvailability::server;
        QTest::newRow("pt_BR finds pt") << "pt_BR" << DictationAvailability::server;
        QTest::newRow("zh-Hans whole") << "zh-Hans" << DictationAvailability::server;
        QTest::newRow("mode false") << "ckb" << DictationAvailability::notAvailable;
        QTest::newRow("no modes") << "sw" << DictationAvailability::notAvailable;
        QTest::newRow("not in catalogue") << "fi" << DictationAvailability::notAvailable;
    }
    void availability() {
        QFETCH(QString, locale);
        QFETCH(DictationAvailability, expected);
        QCOMPARE(service->dictationAvailability(QLocale(locale)), expected);
        // canDictate is true exactly when availability is not notAvailable.
        QCOMPARE(service->canDictate(QLocale(locale)), expected != DictationAvailability::notAvailable);
    }

    // Partial texts arrive once each; the final text ends the dictation
    // with the sound and the analytics event.
    void dictationRunsFromStartToFinalText() {
        Dictation dictation;
        // By the checks below, the first word is reported as the partial and the second as the
        // final text.
        recognizer->setWords("go", "go forward");
        startRunning(dictation);
        QCOMPARE(sounds, 1);
        microphone->feed(kSpeech);
        // One feed with the same words gives exactly one partial.
        QTRY_COMPARE(dictation.partials, QStringList{"go"});
        recognizer->setWords("go forward", "go forward");
        microphone->feed(kSpeech);
        QTRY_COMPARE(dictation.partials, (QStringList{"go", "go forward"}));

        // A second start while one runs is ignored: its handlers are never called, and the running
        // dictation is the one that stops.
        Dictation ignored;
        service->startDictation(QLocale(QStringLiteral("en")), ignored.partial(), ignored.finish());
        service->stopDictation();
        QVERIFY(!microphone->isRunning());
        QTRY_COMPARE(dictation.finishes.size(), 1);
        QCOMPARE(dictation.finishes[0], std::optional<QString>("go forward"));
        QVERIFY(!service->isDictating());
        // The second sound is played at the end, next to the single analytics event.
        QCOMPARE(sounds, 2);
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events[0].first, QStringLiteral("Speech Recognition"));
        QVERIFY(ignored.finishes.isEmpty() && ignored.partials.isEmpty());
    }

    // Without a final text within the grace period the dictation ends with
    // nothing, and a final text after that is dropped.
    void stopWithoutFinalTextEndsAfterTheGrace() {
        Dictation dictation;
        recognizer->setWords("go", "go forward");
        startRunning(dictation);
        microphone->feed(kSpeech);
        QTRY_COMPARE(dictation.partials.size(), 1);
        // Keeps the fake from delivering its final text, so only the grace period can end the
        // dictation.
        recognizer->holdFinish = true;
        service->stopDictation();
        // At 500 ms the grace period has not run out yet; within 3 s it has, and the ending
        // carries nullopt.
        QTest::qWait(500);
        QVERIFY(dictation.finishes.isEmpty()); // still within the second
        QTRY_COMPARE_WITH_TIMEOUT(dictation.finishes.size(), 1, 3000);
        QCOMPARE(dictation.finishes[0], std::nullopt);
        recognizer->holdFinish = false;
        // The next dictation works, and the late final of the last never
        // reaches anyone.
        Dictation next;
        // No partial and a final of "again".
        recognizer->setWords("", "again");
        startRunning(next);
        service->stopDictation();
        QTRY_COMPARE(next.finishes.size(), 1);
        QCOMPARE(next.finishes[0], std::optional<QString>("again"));
        QCOMPARE(dictation.finishes.size(), 1);
        // The dictation that ended empty by the grace period recorded no analytics event.
        QVERIFY(analytics->events.size() == 1);
    }

    // A recogniser twice as slow as real time falls behind: the buffers
    // that wait go to it together instead of one piece of work each, and a
    // stop still delivers the final text of all the audio received, long
    // after the grace period, since the recogniser keeps making progress.
    void slowRecogniserGetsAllTheAudio() {
        Dictation dictation;
        recognizer->setWords("go", "go forward");
        // At 125 µs per sample, 16000 samples take 2 s per second of audio. The 24 × 1024 = 24576
        // samples take about 3.07 s.
        recognizer->microsPerSample = 125;
        startRunning(dictation);
        constexpr int kBuffers = 24; // 1.5 s at 16 kHz, about 3 s of work
        const std::vector<float> speech(size_t(1024 * kBuffers), 0.25f);
        microphone->feed(speech);
        service->stopDictation();
        QVERIFY(!microphone->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(dictation.finishes.size(), 1, 20000);
        QCOMPARE(dictation.finishes[0], std::optional<QString>("go forward"));
        // Every fed sample reached the recogniser even though stop came right after the feed.
        QCOMPARE(recognizer->samplesReceived.load(), qint64(speech.size()));
        // Fewer than 12 appends and hypotheses for 24 buffers shows that waiting buffers were
        // merged.
        QVERIFY2(recognizer->appends < kBuffers / 2,
                 qPrintable(QString::number(recognizer->appends)));
        QVERIFY2(recognizer->hypotheses < kBuffers / 2,
                 qPrintable(QString::number(recognizer->hypotheses)));
        QCOMPARE(analytics->events.size(), 1);
    }

    // A stop pressed while the speech model still loads is kept: the
    // microphone never opens.
    void stopWhileStartingIsRemembered() {
        // Holds the model load so that stop arrives before the start completes.
        recognizer->holdStart = true;
        Dictation dictation;
        service->startDictation(QLocale(QStringLiteral("en")), dictation.partial(), dictation.finish());
        service->stopDictation();
        recognizer->holdStart = false;
        QTRY_COMPARE(dictation.finishes.size(), 1);
        QCOMPARE(dictation.finishes[0], std::nullopt);
        // No microphone start and no sound, since the dictation never ran.
        QCOMPARE(microphone->starts, 0);
        QVERIFY(!service->isDictating());
        QCOMPARE(sounds, 0);
    }

    void recognitionFailureEndsWithTheLastPartial() {
        Dictation dictation;
        // The final text is empty, so a failure can only end with the last partial.
        recognizer->setWords("go", "");
        startRunning(dictation);
        microphone->feed(kSpeech);
        QTRY_COMPARE(dictation.partials.size(), 1);
        recognizer->failAppend = true;
        microphone->feed(kSpeech);
        QTRY_COMPARE(dictation.finishes.size(), 1);
        QCOMPARE(dictation.finishes[0], std::optional<QString>("go"));
        QVERIFY(!microphone->isRunning());
    }

    // Each row fails in a different way: fr has no catalogue entry, the microphone is denied, the
    // input reports 0 channels, or starting the input returns an error.
    void failedStartsFinishWithNothing_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("startError");
        const int ok = int(platform::Microphone::Permission::authorized);
        QTest::newRow("no model") << "fr" << ok << 1 << "";
        QTest::newRow("microphone refused") << "en" << int(platform::Microphone::Permission::denied)
                                            << 1 << "";
        QTest::newRow("no input") << "en" << ok << 0 << "";
        QTest::newRow("input fails") << "en" << ok << 1 << "busy";
    }
    void failedStartsFinishWithNothing() {
        QFETCH(QString, locale);
        QFETCH(int, permission);
        QFETCH(int, channels);
        QFETCH(QString, startError);
        microphone->permission = platform::Microphone::Permission(permission);
        microphone->format.channels = channels;
        // An empty string means the row sets no start error.
        if (!startError.isEmpty())
            microphone->startError = startError;
        Dictation dictation;
        service->startDictation(QLocale(locale), dictation.partial(), dictation.finish());
        QTRY_COMPARE(dictation.finishes.size(), 1);
        QCOMPARE(dictation.finishes[0], std::nullopt);
        QVERIFY(!service->isDictating());
        QVERIFY(!microphone->isRunning());
        QCOMPARE(sounds, 0);
        // A failed start plays no sound and records no analytics.
        QVERIFY(analytics->events.isEmpty());
    }

    // A service that goes away while dictating calls no handler.
    void teardownWhileDictatingIsSilent() {
        Dictation dictation;
        recognizer->setWords("go", "go");
        startRunning(dictation);
        microphone->feed(kSpeech);
        // Destroying the service stops the microphone immediately. The wait then gives any late
        // handler call time to show up.
        service.reset();
        QVERIFY(!microphone->isRunning());
        QTest::qWait(1500);
        QVERIFY(dictation.finishes.isEmpty());
    }

    // Interleaved input becomes mono buffers of a fixed size, whatever
    // pieces the device hands over, and stops when the input stopped.
    void microphoneFramesBecomeMonoBuffers() {
        // Two channels of 16-bit samples.
        platform::MonoBufferer bufferer(2, 2, 3, [](const char* sample) {
            return float(qFromLittleEndian<qint16>(sample)) / 32768.0f;
        });
        QByteArray bytes;
        // Seven frames, with the left channel at frame × 1024 and the right at 512 more; each
        // frame is 4 bytes, 28 in all.
        for (qint16 frame = 0; frame < 7; ++frame) {
            char pair[4];
            qToLittleEndian<qint16>(qint16(frame * 1024), pair);
            qToLittleEndian<qint16>(qint16(frame * 1024 + 512), pair + 2);
            bytes.append(pair, 4);
        }
        QList<QList<float>> buffers;
        const auto collect = [&buffers](const float* samples, qsizetype frames) {
            buffers << QList<float>(samples, samples + frames);
            return true;
        };
        // Five bytes hold one frame and one spare byte, fewer than three frames, so nothing is
        // delivered.
        bufferer.push(bytes.left(5), collect); // one frame and a byte
        QVERIFY(buffers.isEmpty());
        // The total is now 23 bytes, five frames and three bytes. Frames 0–2 go out, while frames
        // 3 and 4 and part of 5 wait.
        bufferer.push(bytes.mid(5, 18), collect); // up to the middle of frame 6
        QCOMPARE(buffers.size(), 1);
        // All 28 bytes are in: frames 3–5 make the second buffer, and frame 6 stays pending
        // without a full buffer.
        bufferer.push(bytes.mid(23), collect);
        QCOMPARE(buffers.size(), 2);
        // The mono value is the channel average: (2 × frame × 1024 + 512) / 2 = frame × 1024 +
        // 256.
        const auto mean = [](int frame) { return (frame * 1024 + 256) / 32768.0f; };
        QCOMPARE(buffers[0], (QList<float>{mean(0), mean(1), mean(2)}));
        QCOMPARE(buffers[1], (QList<float>{mean(3), mean(4), mean(5)}));

        // One channel, one frame per buffer. Eight bytes make four buffers, but the handler
        // returns false, so delivery stops after the first.
        platform::MonoBufferer stopping(1, 2, 1, [](const char*) { return 0.0f; });
        int delivered = 0;
        stopping.push(QByteArray(8, '\0'), [&delivered](const float*, qsizetype) {
            ++delivered;
            return false;
        });
        QCOMPARE(delivered, 1);
    }

    // Microphone rates become 16 kHz for the recogniser.
    void resamplerKeepsTheDuration_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("48 kHz") << 48000;
        QTest::newRow("44.1 kHz") << 44100;
        QTest::newRow("16 kHz") << 16000;
        QTest::newRow("8 kHz") << 8000;
    }
    void resamplerKeepsTheDuration() {
        QFETCH(int, rate);
        // One second of input at each rate is pushed in 1000-sample pieces and must come out as
        // 16000 ± 2 samples. For example, 44100 does not divide evenly by 1000, so the last piece
        // is 100 samples.
        Resampler16k resampler(rate);
        std::vector<std::int16_t> out;
        const std::vector<float> second(size_t(rate), 0.5f);
        for (size_t at = 0; at < second.size(); at += 1000)
            resampler.push(second.data() + at, qsizetype(std::min<size_t>(1000, second.size() - at)), out);
        QVERIFY2(std::abs(qsizetype(out.size()) - 16000) <= 2, qPrintable(QString::number(out.size())));
        // 0.5 converts to 0.5 × 32768 = 16384 in the middle, away from the edges.
        QCOMPARE(out[out.size() / 2], std::int16_t(16384));
    }
};

QUORINDEL_TEST(LocalDictationTest)
#include "tst_LocalDictation.moc"
