/*
 * Runs real on-device recognition with the platform's speech backend and the test data of the
 * installed pocketsphinx package. One test checks which locales are reported; the other
 * transcribes a two-minute MP3 assembled from the package's recordings, checks its progress steps,
 * scores it by word error rate against the package's own transcription, and checks that no job
 * folder remains.
 */
#include "platform/PrivateTemp.h"
#include "platform/SpeechRecognition.h"
#include "services/audio/LocalAudioTranscriber.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace fx = testsupport::AudioFixtures;

namespace {

const QString kData = QStringLiteral("/usr/share/pocketsphinx/test/data");

// Word error rate of `hypothesis` against `reference` (edit distance over
// words, divided by the reference's length).
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis) {
    // Keeps two rows of the edit-distance table: row i holds the cost of turning the first i
    // reference words into each prefix of the hypothesis, with deletion, insertion and
    // substitution each costing 1. For reference "a b c" and hypothesis "a c" the distance is 1, a
    // rate of 1/3.
    QVector<int> previous(hypothesis.size() + 1), current(hypothesis.size() + 1);
    for (int j = 0; j <= hypothesis.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= reference.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= hypothesis.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
        // After the swap, previous holds the row just computed, which the return reads.
        std::swap(previous, current);
    }
    return double(previous[hypothesis.size()]) / double(reference.size());
}

QString librivox(const QString& id) {
    return kData + QStringLiteral("/librivox/sense_and_sensibility_01_austen_64kb-") + id + ".wav";
}

// The package's transcription of the clips, in order.
QStringList librivoxReference() {
    QFile file(kData + "/librivox/transcription");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QString text = QString::fromUtf8(line);
        // Drops each line's parenthesised part and the <s> and </s> markers, leaving only spoken
        // words.
        text.remove(QRegularExpression(QStringLiteral("\\(.*\\)|</?s>")));
        words << text.split(' ', Qt::SkipEmptyParts);
    }
    return words;
}

} // namespace

// Real speech recognised on the device with the system's US English model.
class OnDeviceSpeechTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<QTemporaryDir> files;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        files = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        files.reset();
        home.reset();
    }

    void installedModelIsListed() {
        const auto speech = platform::makeSpeechRecognition();
        QCOMPARE(speech->supportedLocales(), QStringList{"en_US"});
        QVERIFY(speech->isAvailable("en_US"));
        QVERIFY(!speech->isAvailable("de_DE"));
    }

    // Two minutes of the package's recordings with silences between them,
    // encoded to MP3, come back in three chunks.
    void twoMinutesOfSpeechAreTranscribed() {
        constexpr int rate = 16000;
        fx::Samples audio = fx::silence(1.0, rate);
        // Pads with silence up to `at` seconds, then appends the clip, so each clip starts at its
        // given time as long as the one before it ended earlier.
        auto place = [&](const fx::Samples& clip, double at) {
            audio += fx::silence(at - double(audio.size()) / rate, rate);
            audio += clip;
        };
        const fx::Samples forward = fx::readPcm16(kData + "/goforward.raw");
        QVERIFY(!forward.isEmpty());
        place(forward, 1.0);
        place(fx::readPcm16(librivox("0870")), 8.0);
        place(fx::readPcm16(librivox("0880")), 20.0);
        place(fx::readPcm16(librivox("0890")), 30.0);
        place(fx::readPcm16(librivox("0920")), 62.0);
        place(fx::readPcm16(librivox("0930")), 110.0);
        // Pads the end to exactly 120 s, which plans three chunks: 0-55, 53-108 and 106-120.
        audio += fx::silence(120.0 - double(audio.size()) / rate, rate);
        const QString source = QDir(files->path()).filePath("speech.mp3");
        QVERIFY(fx::encode(source, audio, rate));

        auto transcriber = std::make_shared<LocalAudioTranscriber>(platform::makeSpeechRecognition());
        QStringList phases;
        std::optional<LocalAudioTranscriber::Outcome> outcome;
        transcriber->transcribe(
            QUrl::fromLocalFile(source), "en_US",
            [&](const AudioTranscribePhaseValue& phase) {
                if (const auto* t = std::get_if<AudioTranscribePhase::transcribing>(&phase))
                    phases << QString::number(t->progress, 'f', 2);
            },
            [&](const LocalAudioTranscriber::Outcome& result) { outcome = result; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 240000);
        QVERIFY(std::holds_alternative<AudioTranscribeResult>(*outcome));
        const QString transcript = std::get<AudioTranscribeResult>(*outcome).transcript;
        qInfo("transcript: %s", qPrintable(transcript));
        // One step per chunk, with two decimals.
        QCOMPARE(phases, QStringList({"0.33", "0.67", "1.00"}));

        const QStringList words = transcript.split(' ', Qt::SkipEmptyParts);
        // The first clip's four words lead the transcript; the rest is scored against the librivox
        // reference and must stay under 30 % word error.
        QCOMPARE(words.mid(0, 4).join(' '), QStringLiteral("go forward ten meters"));
        const double wer = wordErrorRate(librivoxReference(), words.mid(4));
        qInfo("word error rate on the librivox clips: %.1f %%", wer * 100);
        QVERIFY2(wer < 0.30, qPrintable(QString::number(wer)));

        const auto base = platform::PrivateTemp::diskFolder();
        QVERIFY(base);
        // The job folder is gone after a successful run as well.
        QVERIFY(QDir(*base).entryList({"LocalAudioTranscribe-*"}, QDir::Dirs).isEmpty());
    }
};

QUORINDEL_TEST(OnDeviceSpeechTest)
#include "tst_OnDeviceSpeech.moc"
