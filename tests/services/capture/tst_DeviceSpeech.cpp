// The real engines: PocketSphinx fed recorded speech through the
// dictation path, espeak-ng rendering speech, and the players ending on a
// machine without a sound device.
#include "CaptureTestDoubles.h"
#include "platform/AudioOutput.h"
#include "platform/SpeechSynthesizer.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "services/voice/VoiceServiceImpl.h"
#include "services/voice/VoiceTestDoubles.h"
#include "services/audio/AudioTestDoubles.h"
#include "support/AudioFixtures.h"
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <cmath>

namespace {

// The recording that the dictation test feeds in. speechAt reads it as 16 kHz samples, and its
// words are expected back as "go forward ten meters".
const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// Reads the bytes as 16-bit samples and returns the root mean square scaled to full scale. For
// example, every sample at 16384 gives 0.5. A trailing odd byte is dropped by the division by 2,
// and an empty array gives 0 instead of dividing by zero.
double rmsOf(const QByteArray& samples) {
    const auto* data = reinterpret_cast<const qint16*>(samples.constData());
    const qsizetype count = samples.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    return count ? std::sqrt(sum / double(count)) / 32768.0 : 0.0;
}

// The recording at `rate`: straight lines between the 16 kHz samples.
std::vector<float> speechAt(const testsupport::AudioFixtures::Samples& samples, int rate) {
    // Step is the distance, in input samples, between two output samples. At 48000 it is 1/3, so
    // each gap between recorded samples yields three outputs. At 16000 it is 1, and the samples
    // come out unchanged.
    const double step = 16000.0 / rate;
    std::vector<float> out;
    // The loop stops while at + 1 is still in range so that samples[i + 1] exists. For example, at
    // = 2.5 gives f = 0.5, the average of samples 2 and 3, divided by 32768 into the float range.
    for (double at = 0; at + 1 < double(samples.size()); at += step) {
        const auto i = qsizetype(at);
        const double f = at - double(i);
        out.push_back(float((samples[i] * (1 - f) + samples[i + 1] * f) / 32768.0));
    }
    return out;
}

} // namespace

class DeviceSpeechTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The same recording is given at the microphone's rate, so the service's conversion for the
    // recogniser is run once with nothing to convert and once from 48 kHz.
    void dictationRecognisesRecordedSpeech_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("16 kHz microphone") << 16000;
        QTest::newRow("48 kHz microphone") << 48000;
    }
    // Unlike the fake-recogniser tests, deps.recognizer is left unset here.
    void dictationRecognisesRecordedSpeech() {
        QFETCH(int, rate);
        const auto samples = testsupport::AudioFixtures::readPcm16(kGoForward);
        QVERIFY2(!samples.isEmpty(), "pocketsphinx-testdata is not installed");
        auto microphone = std::make_shared<capturetest::MicrophoneState>();
        microphone->format = {rate, 1};
        TextCaptureDependencies deps;
        deps.permissions = std::make_shared<capturetest::FakePermissions>();
        // With no language store the service still reports local availability for English.
        deps.languageStore = [] { return nullptr; };
        deps.microphone = [microphone] {
            return std::make_unique<capturetest::FakeMicrophone>(microphone);
        };
        deps.playDictationSound = [] {};
        deps.recordingsFolder = [] { return std::nullopt; };
        // Feeding a recording at once outruns real time: the final text may
        // take longer than a live stop allows.
        deps.stopGraceMs = 60000;
        TextCaptureServiceImpl service(deps);
        QCOMPARE(service.dictationAvailability(QLocale(QStringLiteral("en"))),
                 DictationAvailability::local);

        QStringList partials;
        // The outer optional stays empty until the finish handler runs. The inner one is nullopt
        // when the dictation ended without text.
        std::optional<std::optional<QString>> finished;
        service.startDictation(
            QLocale(QStringLiteral("en")), [&partials](const QString& text) { partials << text; },
            [&finished](std::optional<QString> text) { finished = text; });
        // Starting is asynchronous, so feeding before isDictating() turns true could reach no
        // running microphone. The long wait allows for the model to load.
        QTRY_VERIFY_WITH_TIMEOUT(service.isDictating(), 30000);
        // The whole recording is delivered at once and then stopped right away.
        microphone->feed(speechAt(samples, rate));
        service.stopDictation();
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 60000);
        QCOMPARE(*finished, std::optional<QString>("go forward ten meters"));
        QVERIFY(!partials.isEmpty());
    }

    // The engine must know English and Chinese voices and refuse an unknown one. A higher rate
    // (350 against 175) must give shorter audio, and a raised cancel flag must give no result.
    void espeakRendersAudibleSpeech() {
        const auto synthesizer = platform::makeSpeechSynthesizer();
        QVERIFY(synthesizer->hasVoice(QStringLiteral("en-us")));
        QVERIFY(synthesizer->hasVoice(QStringLiteral("cmn")));
        QVERIFY(!synthesizer->hasVoice(QStringLiteral("xx-none")));
        std::atomic<bool> cancelled{false};
        const auto normal = synthesizer->synthesize(QStringLiteral("Hello world, this is a test."),
                                                    QStringLiteral("en-us"), 175, cancelled);
        QVERIFY(normal.has_value());
        QVERIFY(normal->sampleRate > 8000);
        // Bytes / 2 gives the sample count, and dividing by the rate gives seconds. For example,
        // 44100 bytes at 22050 Hz is one second.
        const double seconds = double(normal->samples.size() / 2) / normal->sampleRate;
        QVERIFY2(seconds > 0.8 && seconds < 6, qPrintable(QString::number(seconds)));
        // Rejects silent or near-silent output that would still have a plausible length.
        QVERIFY2(rmsOf(normal->samples) > 0.02, qPrintable(QString::number(rmsOf(normal->samples))));
        const auto fast = synthesizer->synthesize(QStringLiteral("Hello world, this is a test."),
                                                  QStringLiteral("en-us"), 350, cancelled);
        QVERIFY(fast && fast->samples.size() < normal->samples.size());
        // The flag is raised before the call, so synthesis must return no value.
        cancelled = true;
        QVERIFY(!synthesizer->synthesize(QStringLiteral("Stopped."), QStringLiteral("en-us"), 175,
                                         cancelled));
    }

    // The voice service reads English aloud with the device's engine: what
    // it hands to the output is audible speech.
    void voiceServiceSpeaksWithTheDeviceEngine() {
        // The fake players share this log, which records the number of plays and the last samples
        // and rate.
        auto players = std::make_shared<voicetest::PlayerLog>();
        VoiceFactory::Dependencies deps;
        deps.languageStore = [] {
            return std::make_shared<audiotest::FakeLanguageStore>(
                QList<LanguageItem>{LanguageItem(QStringLiteral("en"), QStringLiteral("English"))});
        };
        deps.analytics = [] { return nullptr; };
        deps.pcmPlayer = [players] { return std::make_unique<voicetest::FakePcmPlayer>(players); };
        auto service = std::make_shared<VoiceServiceImpl>(deps);
        QStringList events;
        // Any event other than started is recorded as "finished".
        service->subscribe([&events](VoiceEvent e) {
            events << (e == VoiceEvent::started ? "started" : "finished");
        });
        QCOMPARE(service->availability(QLocale(QStringLiteral("en"))), VoiceAvailability::local);
        service->speak(QStringLiteral("Good morning, how are you?"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        // Speaking runs off the calling thread, so the test waits until the synthesised audio
        // reaches the player.
        QTRY_COMPARE_WITH_TIMEOUT(players->pcmPlays, 1, 10000);
        QVERIFY(players->lastSampleRate > 8000);
        // Samples (bytes / 2) must exceed half the rate, that is, more than half a second of
        // audio.
        QVERIFY(players->lastSamples.size() / 2 > players->lastSampleRate / 2);
        QVERIFY(rmsOf(players->lastSamples) > 0.02);
        // Ends the fake playback by hand; only then are both events expected.
        players->endPcm();
        QCOMPARE(events, (QStringList{"started", "finished"}));
    }

    // Without a sound device (or with one) every playback comes to an end.
    void playersAlwaysEnd() {
        auto pcm = platform::makePcmPlayer();
        bool pcmEnded = false;
        // A 0.2 s, 440 Hz tone at 22050 Hz on the real player. The end handler must not run inside
        // play(), which the next check asserts.
        pcm->play(platform::toneSamples(22050, 0.2, 440), 22050, [&pcmEnded] { pcmEnded = true; });
        QVERIFY(!pcmEnded);
        QTRY_VERIFY_WITH_TIMEOUT(pcmEnded, 10000);

        auto player = platform::makeAudioDataPlayer();
        std::optional<bool> garbage;
        // 4096 'x' bytes are not decodable audio. Only when an output device exists must the
        // handler report false.
        player->play(QByteArray(4096, 'x'), [&garbage](bool played) { garbage = played; });
        QTRY_VERIFY_WITH_TIMEOUT(garbage.has_value(), 35000);
        // Without an output nothing is decoded: the playback just ends.
        if (!QMediaDevices::defaultAudioOutput().isNull())
            QCOMPARE(*garbage, false);

        std::optional<bool> wav;
        // Only an end is required for a real WAV, whatever the device.
        player->play(testsupport::FakeBackend::sampleSpeechWav(), [&wav](bool played) { wav = played; });
        QTRY_VERIFY_WITH_TIMEOUT(wav.has_value(), 35000);
    }
};

QUORINDEL_TEST(DeviceSpeechTest)
#include "tst_DeviceSpeech.moc"
