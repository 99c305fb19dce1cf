#include "AudioTestDoubles.h"
#include "platform/PrivateTemp.h"
#include "services/audio/AudioChunker.h"
#include "services/audio/LocalAudioTranscriber.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace fx = testsupport::AudioFixtures;

namespace {

struct Outcome {
    QStringList phases;
    std::optional<LocalAudioTranscriber::Outcome> result;
    int completions = 0;

    LocalAudioTranscriber::ProgressHandler progress() {
        return [this](const AudioTranscribePhaseValue& phase) {
            if (const auto* t = std::get_if<AudioTranscribePhase::transcribing>(&phase))
                phases << QString::number(t->progress, 'f', 3);
            else
                phases << QStringLiteral("indeterminate");
        };
    }
    LocalAudioTranscriber::CompletionHandler completion() {
        return [this](const LocalAudioTranscriber::Outcome& outcome) {
            result = outcome;
            ++completions;
        };
    }
    QString transcript() const { return audiotest::transcriptOf(result); }
    std::optional<AudioTranscribeError> error() const { return audiotest::errorOf(result); }
};

QStringList jobFolders() {
    const auto base = platform::PrivateTemp::baseFolder();
    return base ? QDir(*base).entryList({"LocalAudioTranscribe-*"}, QDir::Dirs | QDir::NoDotAndDotDot)
                : QStringList{};
}

} // namespace

class LocalAudioTranscriberTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<QTemporaryDir> files;
    std::shared_ptr<audiotest::FakeSpeech> speech;
    std::shared_ptr<LocalAudioTranscriber> transcriber;
    bool granted = true;

    QString path(const QString& name) const { return QDir(files->path()).filePath(name); }

    QString toneFile(const QString& name, double seconds, int rate = 16000) {
        const QString file = path(name);
        if (!fx::encode(file, fx::tone(seconds, rate), rate))
            return {};
        return file;
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        files = std::make_unique<QTemporaryDir>();
        speech = std::make_shared<audiotest::FakeSpeech>();
        granted = true;
        transcriber = std::make_shared<LocalAudioTranscriber>(speech, [this] { return granted; });
    }
    void cleanup() {
        transcriber.reset();
        speech.reset();
        files.reset();
        home.reset();
    }

    void chunkPlan_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("ranges");
        QTest::newRow("10") << 10.0 << "0-10";
        QTest::newRow("55") << 55.0 << "0-55";
        QTest::newRow("55.5") << 55.5 << "0-55 53-55.5";
        QTest::newRow("108") << 108.0 << "0-55 53-108";
        QTest::newRow("108.1") << 108.1 << "0-55 53-108 106-108.1";
        QTest::newRow("120") << 120.0 << "0-55 53-108 106-120";
        QTest::newRow("zero") << 0.0 << "";
    }
    void chunkPlan() {
        QFETCH(double, duration);
        QFETCH(QString, ranges);
        QStringList texts;
        for (const auto& range : AudioChunker::plan(duration, 55.0))
            texts << QStringLiteral("%1-%2").arg(range.start).arg(range.end);
        QCOMPARE(texts.join(' '), ranges);
        const auto hour = AudioChunker::plan(3600, 55.0);
        QCOMPARE(hour.size(), 68);
        QCOMPARE(hour.last().start, 3551.0);
    }

    // Chunks are 16 kHz mono 16-bit WAV files holding their ranges, from a
    // 44.1 kHz source as from a 16 kHz one.
    void chunksHoldTheirRanges_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("16 kHz") << 16000;
        QTest::newRow("44.1 kHz") << 44100;
    }
    void chunksHoldTheirRanges() {
        QFETCH(int, rate);
        const QString source = toneFile("tone.wav", 55.5, rate);
        QVERIFY(!source.isEmpty());
        const QString folder = path("chunks");
        QVERIFY(QDir().mkpath(folder));
        const auto result = AudioChunker::makeChunks(source, folder, 55.0, nullptr);
        QVERIFY(std::holds_alternative<QStringList>(result));
        const auto chunks = std::get<QStringList>(result);
        QCOMPARE(chunks, QStringList({folder + "/chunk-0.wav", folder + "/chunk-1.wav"}));
        QFile first(chunks[0]);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray header = first.read(44);
        QCOMPARE(header.mid(0, 4), QByteArray("RIFF"));
        QCOMPARE(header.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), quint32(16000));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 34), quint16(16));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(55 * 16000 * 2));
        const qint64 second = fx::readPcm16(chunks[1]).size();
        QVERIFY2(std::abs(second - 40000) <= 16, qPrintable(QString::number(second)));
    }

    void chunkingFailuresNameTheirReason_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no audio track") << "image" << "Unsupported audio (No audio track)";
        QTest::newRow("not media") << "text" << "Unsupported audio (";
    }
    void chunkingFailuresNameTheirReason() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString file = path("input.mp3");
        if (kind == "image") {
            file = path("picture.png");
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(file));
        } else {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("this is not audio at all\n");
        }
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(file), "en_US", outcome.progress(), outcome.completion());
        QTRY_COMPARE(outcome.completions, 1);
        QVERIFY(outcome.error());
        QVERIFY2(outcome.error()->message.startsWith(message), qPrintable(outcome.error()->message));
        QVERIFY(outcome.error()->message.size() > QStringLiteral("Unsupported audio ()").size());
        QCOMPARE(outcome.phases, QStringList{"indeterminate"});
        QVERIFY(jobFolders().isEmpty());
    }

    // Three chunks are recognised in order and joined; the folder goes.
    void chunksAreRecognisedAndJoined() {
        const QString source = toneFile("long.m4a", 120.0);
        QVERIFY(!source.isEmpty());
        speech->answers = {{"chunk-0.wav", " one two three "}, {"chunk-1.wav", "Three, four five"},
                           {"chunk-2.wav", ""}};
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(), outcome.completion());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.completions, 1, 10000);
        // The first text keeps its own spacing; only the ends are trimmed.
        QCOMPARE(outcome.transcript(), QStringLiteral("one two three  four five"));
        QCOMPARE(outcome.phases, QStringList({"indeterminate", "0.333", "0.667", "1.000"}));
        QCOMPARE(speech->askedFiles(), QStringList({"chunk-0.wav", "chunk-1.wav", "chunk-2.wav"}));
        QVERIFY(jobFolders().isEmpty());
    }

    // A chunk that cannot be recognised fails the job instead of leaving
    // its audio out.
    void aFailedChunkFailsTheJob() {
        const QString source = toneFile("two.wav", 60.0);
        speech->answers = {{"chunk-0.wav", "fine"}, {"chunk-1.wav", "!Recognition failed"}};
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(), outcome.completion());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.completions, 1, 10000);
        QCOMPARE(outcome.error(), AudioTranscribeError::transcribeFailed("Recognition failed"));
        QCOMPARE(outcome.phases, QStringList({"indeterminate", "0.500"}));
        QVERIFY(jobFolders().isEmpty());
    }

    void cancelDuringRecognitionIsACancel() {
        const QString source = toneFile("cancel.wav", 60.0);
        speech->holdFile = "chunk-1.wav";
        Outcome outcome;
        auto task = transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(),
                                            outcome.completion());
        QTRY_VERIFY_WITH_TIMEOUT(speech->holding.load(), 10000);
        transcriber->cancel(task);
        QTRY_COMPARE(outcome.completions, 1);
        QCOMPARE(outcome.error(), AudioTranscribeError::cancelled());
        QVERIFY(jobFolders().isEmpty());
    }

    void cancelBeforeTheJobRunsIsACancel() {
        const QString source = toneFile("queued.wav", 20.0);
        speech->holdFile = "chunk-0.wav";
        Outcome first, second;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", first.progress(), first.completion());
        auto task = transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", second.progress(),
                                            second.completion());
        QTRY_VERIFY(speech->holding.load());
        transcriber->cancel(task);
        speech->release = true;
        QTRY_COMPARE(second.completions, 1);
        QCOMPARE(second.error(), AudioTranscribeError::cancelled());
        QCOMPARE(first.completions, 1);
        QCOMPARE(speech->askedFiles(), QStringList{"chunk-0.wav"});
        QVERIFY(jobFolders().isEmpty());
    }

    // The transcriber going away ends its running job as a cancel, on the
    // thread that owned it.
    void droppingTheTranscriberEndsItsJobs() {
        const QString source = toneFile("dropped.wav", 5.0);
        speech->holdFile = "chunk-0.wav";
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(),
                                outcome.completion());
        QTRY_VERIFY(speech->holding.load());
        transcriber.reset();
        QTRY_COMPARE(outcome.completions, 1);
        QCOMPARE(outcome.error(), AudioTranscribeError::cancelled());
        QVERIFY(jobFolders().isEmpty());
    }

    void refusalsComeBeforeAnyFolder_data() {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::newRow("permission") << false << "en_US" << "Speech recognition not authorized";
        QTest::newRow("locale") << true << "de_DE" << "Locale not supported locally";
    }
    void refusalsComeBeforeAnyFolder() {
        QFETCH(bool, permission);
        QFETCH(QString, lang);
        QFETCH(QString, message);
        granted = permission;
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(toneFile("r.wav", 1.0)), lang, outcome.progress(),
                                outcome.completion());
        QCOMPARE(outcome.completions, 0);
        QTRY_COMPARE(outcome.completions, 1);
        QCOMPARE(outcome.error(), AudioTranscribeError::transcribeFailed(message));
        QVERIFY(outcome.phases.isEmpty());
        QVERIFY(jobFolders().isEmpty());
    }

    // Through the service: any extension goes to the device, jobs count as
    // active without taking upload slots, and stale folders go at start.
    void serviceHandsLocalJobsOver() {
        const auto base = platform::PrivateTemp::baseFolder();
        QVERIFY(base);
        QVERIFY(QDir().mkpath(*base + "/LocalAudioTranscribe-STALE"));
        TranscribeAudioFactory::Dependencies deps;
        deps.languageStore = [] { return std::make_shared<audiotest::FakeLanguageStore>(QList<LanguageItem>{}); };
        deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
        deps.speech = speech;
        deps.localTranscriber = transcriber;
        const auto service = TranscribeAudioFactory::make(deps);
        QVERIFY(jobFolders().isEmpty());
        speech->answers = {{"chunk-0.wav", "local words"}};
        const QString source = toneFile("odd.wav", 3.0);
        QVERIFY(QFile::rename(source, path("odd.xyz")));
        std::optional<TranscribeAudioService::Result> result;
        service->transcribe(QUrl::fromLocalFile(path("odd.xyz")), "en_US", TranscriptionOutputFormat::srt,
                            TranscribeEngine::local, {}, [&](const auto& r) { result = r; });
        QCOMPARE(service->activeTaskCount(), 1);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(std::get<AudioTranscribeResult>(*result).transcript, QStringLiteral("local words"));
        QCOMPARE(service->activeTaskCount(), 0);
    }
};

QUORINDEL_TEST(LocalAudioTranscriberTest)
#include "tst_LocalAudioTranscriber.moc"
