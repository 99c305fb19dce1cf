/*
 * Exercises local transcription against a fake speech recogniser: AudioChunker's planning and
 * cutting of audio into WAV chunks, LocalAudioTranscriber's ordering of progress, completion,
 * cancellation and refusals, and the service factory that hands local jobs to it. init gives each
 * test a fresh temporary home, file folder, FakeSpeech and transcriber, and cleanup drops them
 * again. Inputs are tones from the shared fixtures or Matroska, MP3 and WAV bytes built by the
 * helpers in the anonymous namespace. The tests that call the transcriber directly all end by
 * checking that no job folder is left in the private disk temp folder.
 */
#include "AudioTestDoubles.h"
#include "platform/Leftovers.h"
#include "platform/PrivateTemp.h"
#include "services/audio/AudioChunker.h"
#include "services/audio/LocalAudioTranscriber.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fx = testsupport::AudioFixtures;

namespace {

// Collects what one transcription reports: each phase as text (a fraction with three decimals, or
// "indeterminate" for any other phase), the last outcome, and how often completion ran, so tests
// can wait for it and check it ran exactly once. The handlers capture this, so an Outcome must
// outlive the job it is passed to.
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

// Lists job folders: directories in the private disk temp folder whose name is the job prefix
// followed by the leftover mark, so a folder that only has the prefix is not counted. Gives an
// empty list when there is no disk folder.
QStringList jobFolders() {
    const auto base = platform::PrivateTemp::diskFolder();
    return base ? QDir(*base).entryList({"LocalAudioTranscribe-" +
                                         QString(platform::Leftovers::kMark) + "*"},
                                        QDir::Dirs | QDir::NoDotAndDotDot)
                : QStringList{};
}

// The peak of this process's resident memory so far, in bytes.
qint64 peakResidentBytes() {
    // Reads the VmHWM line, which the kernel gives in kB, hence the multiplication by 1024; any
    // failure gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// Matroska elements, written by hand: an ID, its size as an 8-byte
// number, its content.
QByteArray element(quint32 id, const QByteArray& content) {
    // The ID is written without its leading zero bytes, so a one-byte ID takes one byte and a
    // four-byte ID four. The 0x01 byte plus seven big-endian size bytes form the eight-byte size
    // field; for a 3-byte content that is 01 00 00 00 00 00 00 03 after the ID.
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0)
            out += char((id >> shift) & 0xFF);
    out += char(0x01);
    for (int shift = 48; shift >= 0; shift -= 8)
        out += char((quint64(content.size()) >> shift) & 0xFF);
    return out + content;
}
QByteArray uintElement(quint32 id, quint64 value) {
    // Every unsigned value takes eight big-endian bytes, even 1, so each such element has a
    // content size of 8.
    QByteArray bytes(8, 0);
    qToBigEndian(value, bytes.data());
    return element(id, bytes);
}
QByteArray floatElement(quint32 id, double value) {
    // The double's bit pattern is copied unchanged and written like an eight-byte unsigned value.
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return uintElement(id, bits);
}

// A Matroska file with one track of 16 kHz mono PCM holding `seconds` of
// silence, whose header claims `claimedMs` milliseconds.
QByteArray matroska(double claimedMs, double seconds) {
    const QByteArray header = element(0x1A45DFA3, uintElement(0x4286, 1) + uintElement(0x42F7, 1) +
                                                      uintElement(0x42F2, 4) + uintElement(0x42F3, 8) +
                                                      element(0x4282, "matroska") +
                                                      uintElement(0x4287, 4) + uintElement(0x4285, 2));
    // The duration written here comes from claimedMs alone and does not depend on the samples in
    // the cluster, which is what lets the tests make it disagree with them.
    const QByteArray info = element(0x1549A966, uintElement(0x2AD7B1, 1000000) +
                                                    floatElement(0x4489, claimedMs) +
                                                    element(0x4D80, "q") + element(0x5741, "q"));
    const QByteArray audio =
        element(0xE1, floatElement(0xB5, 16000.0) + uintElement(0x9F, 1) + uintElement(0x6264, 16));
    const QByteArray tracks = element(
        0x1654AE6B, element(0xAE, uintElement(0xD7, 1) + uintElement(0x73C5, 1) + uintElement(0x83, 2) +
                                      element(0x86, "A_PCM/INT/LIT") + audio));
    // Samples go in blocks of at most 1600 (0.1 s at 16 kHz). Each block's two-byte timecode is
    // done / 16, the sample offset at 16 kHz in milliseconds: the block at sample 16000 gets 1000.
    // Its payload is count * 2 zero bytes of 16-bit silence, so 0.5 s makes five blocks.
    QByteArray cluster = uintElement(0xE7, 0);
    const int samples = int(seconds * 16000);
    for (int done = 0; done < samples; done += 1600) {
        const int count = std::min(1600, samples - done);
        const QByteArray block = QByteArray("\x81", 1) + char((done / 16 >> 8) & 0xFF) +
                                 char((done / 16) & 0xFF) + char(0x80) + QByteArray(count * 2, 0);
        cluster += element(0xA3, block);
    }
    return header + element(0x18538067, info + tracks + element(0x1F43B675, cluster));
}

// An MP3 of `frames` silent frames (MPEG-1 layer III, 128 kbit/s, 44.1
// kHz) after a Xing frame that claims `claimedFrames`.
QByteArray mp3(quint32 claimedFrames, int frames) {
    // Every frame after the Xing frame is this 4-byte header plus 413 zero bytes, and the Xing
    // frame is padded to the same length, so the file really holds `frames` frames whatever
    // claimedFrames says.
    const QByteArray frameHeader("\xFF\xFB\x90\x64", 4); // 417 bytes a frame
    // The tag follows the header and 32 zero bytes; a flags word and the frame count follow it.
    QByteArray xing = frameHeader + QByteArray(32, 0) + "Xing";
    QByteArray number(4, 0);
    qToBigEndian(quint32(1), number.data()); // the frame count is given
    xing += number;
    qToBigEndian(claimedFrames, number.data());
    xing += number;
    xing += QByteArray(417 - xing.size(), 0);
    QByteArray out = xing;
    for (int i = 0; i < frames; ++i)
        out += frameHeader + QByteArray(413, 0);
    return out;
}

// A 16 kHz mono WAV header announcing `dataBytes` of samples.
QByteArray wavHeader(quint32 dataBytes) {
    // Every field is little-endian: the RIFF size is dataBytes + 36 (the 44-byte header less its
    // first 8), format 1 (PCM), one channel, 16000 Hz, 32000 bytes a second (16000 × 2), 2 bytes a
    // frame, 16 bits. Only the header is built; the caller supplies the data.
    QByteArray h(44, 0);
    std::memcpy(h.data(), "RIFF", 4);
    qToLittleEndian(quint32(dataBytes + 36), h.data() + 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian(quint32(16), h.data() + 16);
    qToLittleEndian(quint16(1), h.data() + 20);
    qToLittleEndian(quint16(1), h.data() + 22);
    qToLittleEndian(quint32(16000), h.data() + 24);
    qToLittleEndian(quint32(32000), h.data() + 28);
    qToLittleEndian(quint16(2), h.data() + 32);
    qToLittleEndian(quint16(16), h.data() + 34);
    std::memcpy(h.data() + 36, "data", 4);
    qToLittleEndian(dataBytes, h.data() + 40);
    return h;
}

} // namespace

class LocalAudioTranscriberTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<QTemporaryDir> files;
    std::shared_ptr<audiotest::FakeSpeech> speech;
    std::shared_ptr<LocalAudioTranscriber> transcriber;
    // Read by the permission callback given to the transcriber in init, so a test can change it
    // after the transcriber exists.
    bool granted = true;

    QString path(const QString& name) const { return QDir(files->path()).filePath(name); }

    // Gives an empty string when the fixtures cannot encode the tone; some callers check for that.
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
        // The transcriber goes first, while the fake speech and the folders it may use still
        // exist.
        transcriber.reset();
        speech.reset();
        files.reset();
        home.reset();
    }

    // Ranges are 55 s long and each starts 2 s before the previous one ended: 108 s gives 0-55 and
    // 53-108, 108.1 s adds a 106-108.1 tail, and a zero duration plans nothing.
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
        // The room asked of the disk is what these pieces take.
        double bytes = 0;
        // Each chunk is 16 kHz 16-bit mono, 32000 bytes a second, plus a 44-byte header; for 108 s
        // that is 2 × (55 × 32000 + 44) = 3,520,088, and chunkBytes must match within a byte.
        for (const auto& range : AudioChunker::plan(duration, 55.0))
            bytes += (range.end - range.start) * 32000 + 44;
        QVERIFY2(std::abs(double(AudioChunker::chunkBytes(duration, 55.0)) - bytes) <= 1,
                 qPrintable(QString::number(AudioChunker::chunkBytes(duration, 55.0))));
        // Each further chunk adds 53 s, so an hour needs 68: the last starts at 67 × 53 = 3551 and
        // ends at 3600.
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
        // 55.5 s gives two chunks, 0-55 and 53-55.5.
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
        // The first chunk's data is 55 s × 16000 samples × 2 bytes = 1,760,000 bytes whatever the
        // source rate.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(55 * 16000 * 2));
        // The second chunk covers 2.5 s, 40000 samples at 16 kHz, with a slack of 16 samples.
        const qint64 second = fx::readPcm16(chunks[1]).size();
        QVERIFY2(std::abs(second - 40000) <= 16, qPrintable(QString::number(second)));
    }

    void chunkingFailuresNameTheirReason_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // An image is a readable file with no audio stream; for plain text only the common prefix
        // is checked.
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
        // The message must give some reason inside the parentheses, not leave them empty.
        QVERIFY(outcome.error()->message.size() > QStringLiteral("Unsupported audio ()").size());
        // Exactly one indeterminate phase comes before the failure, and no transcribing fraction.
        QCOMPARE(outcome.phases, QStringList{"indeterminate"});
        QVERIFY(jobFolders().isEmpty());
    }

    // Three chunks are recognised in order and joined; the folder goes.
    void chunksAreRecognisedAndJoined() {
        // 120 s gives three chunks: 0-55, 53-108 and 106-120.
        const QString source = toneFile("long.m4a", 120.0);
        QVERIFY(!source.isEmpty());
        speech->answers = {{"chunk-0.wav", " one two three "}, {"chunk-1.wav", "Three, four five"},
                           {"chunk-2.wav", ""}};
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(), outcome.completion());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.completions, 1, 10000);
        // The first text keeps its own spacing; only the ends are trimmed.
        QCOMPARE(outcome.transcript(), QStringLiteral("one two three  four five"));
        // One progress step follows each finished chunk: 1/3, 2/3, 3/3.
        QCOMPARE(outcome.phases, QStringList({"indeterminate", "0.333", "0.667", "1.000"}));
        QCOMPARE(speech->askedFiles(), QStringList({"chunk-0.wav", "chunk-1.wav", "chunk-2.wav"}));
        QVERIFY(jobFolders().isEmpty());
    }

    // A chunk that cannot be recognised fails the job instead of leaving
    // its audio out.
    void aFailedChunkFailsTheJob() {
        const QString source = toneFile("two.wav", 60.0);
        // 60 s gives two chunks; the answer starting with "!" is expected back as a
        // transcribeFailed error carrying the rest of the text.
        speech->answers = {{"chunk-0.wav", "fine"}, {"chunk-1.wav", "!Recognition failed"}};
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(), outcome.completion());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.completions, 1, 10000);
        QCOMPARE(outcome.error(), AudioTranscribeError::transcribeFailed("Recognition failed"));
        // Only the first chunk finished, so progress stops at one half.
        QCOMPARE(outcome.phases, QStringList({"indeterminate", "0.500"}));
        QVERIFY(jobFolders().isEmpty());
    }

    void cancelDuringRecognitionIsACancel() {
        const QString source = toneFile("cancel.wav", 60.0);
        // The fake blocks on the second chunk and sets holding, giving the test a moment when
        // recognition is under way.
        speech->holdFile = "chunk-1.wav";
        Outcome outcome;
        auto task = transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(),
                                            outcome.completion());
        QTRY_VERIFY_WITH_TIMEOUT(speech->holding.load(), 10000);
        // The chunks are on disk, not in the runtime folder (memory).
        QCOMPARE(jobFolders().size(), 1);
        QDirIterator inMemory(home->runtimeDir(), {"LocalAudioTranscribe-*"}, QDir::Dirs,
                              QDirIterator::Subdirectories);
        QVERIFY(!inMemory.hasNext());
        transcriber->cancel(task);
        QTRY_COMPARE(outcome.completions, 1);
        QCOMPARE(outcome.error(), AudioTranscribeError::cancelled());
        QVERIFY(jobFolders().isEmpty());
    }

    void cancelBeforeTheJobRunsIsACancel() {
        const QString source = toneFile("queued.wav", 20.0);
        speech->holdFile = "chunk-0.wav";
        Outcome first, second;
        // 20 s is a single chunk, so the first job holds on its only chunk while the second waits
        // behind it.
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", first.progress(), first.completion());
        auto task = transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", second.progress(),
                                            second.completion());
        QTRY_VERIFY(speech->holding.load());
        transcriber->cancel(task);
        // Once the first job is released, the cancelled second must end without recognising
        // anything, so chunk-0 is asked for only once.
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
        // The test's pointer is dropped while the job is held in recognition; completion must
        // still come, as a cancel.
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
        // Set before transcribe, so the callback from init answers with it.
        granted = permission;
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(toneFile("r.wav", 1.0)), lang, outcome.progress(),
                                outcome.completion());
        // Even a refusal is not reported from inside transcribe; completion comes only once
        // QTRY_COMPARE lets events run.
        QCOMPARE(outcome.completions, 0);
        QTRY_COMPARE(outcome.completions, 1);
        QCOMPARE(outcome.error(), AudioTranscribeError::transcribeFailed(message));
        // No phase at all, not even indeterminate, because the refusal comes before any work.
        QVERIFY(outcome.phases.isEmpty());
        QVERIFY(jobFolders().isEmpty());
    }

    // A file whose header claims an absurd length ends at once with a clear
    // error, at bounded memory; one that claims more than it holds is cut
    // from what it really holds.
    void claimedLengthIsNotTrusted_data() {
        // The first two rows claim lengths no content backs and must fail; the hour-long claim
        // over 0.5 s of samples must succeed with the fake's single answer.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("Matroska claiming 10^15 ms") << matroska(1e15, 0.5) << "claim.ogg"
                                                   << "Unsupported audio (Invalid duration)";
        QTest::newRow("MP3 claiming 2^31 frames") << mp3(0x80000000u, 90) << "claim.mp3"
                                                 << "Unsupported audio (Invalid duration)";
        QTest::newRow("Matroska claiming an hour") << matroska(3600e3, 0.5) << "hour.mka"
                                                  << "short words";
        // Eight bits a second is below any real recording, silence included.
        const double size = double(matroska(1000, 0.5).size());
        QTest::newRow("Matroska claiming three seconds a byte")
            << matroska(3 * size * 1000, 0.5) << "dense.mka"
            << "Unsupported audio (Invalid duration)";
    }
    void claimedLengthIsNotTrusted() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        speech->answers = {{"chunk-0.wav", "short words"}};
        // Peak resident memory only rises, so the growth from here bounds what this job allocated,
        // which must stay under 64 MiB.
        const qint64 peakBefore = peakResidentBytes();
        Outcome result;
        transcriber->transcribe(QUrl::fromLocalFile(file.fileName()), "en_US", result.progress(),
                                result.completion());
        QTRY_COMPARE_WITH_TIMEOUT(result.completions, 1, 10000);
        if (result.error())
            QCOMPARE(result.error()->message, outcome);
        else
            QCOMPARE(result.transcript(), outcome);
        QVERIFY(peakResidentBytes() - peakBefore < 64 * 1024 * 1024);
        // Even the hour-long claim is cut from 0.5 s of real audio, so at most one chunk reaches
        // the recogniser.
        QVERIFY(speech->askedFiles().size() <= 1);
        QVERIFY(jobFolders().isEmpty());
    }

    // A cancel stops the cutting of a long file part-way, not at its end.
    void cancelStopsTheCutting() {
        // Nine hours of (sparse) silence: 300 chunks if nothing stopped it.
        constexpr quint32 dataBytes = 512u * 1024 * 1024;
        // Resizing after the header leaves the data a zero-filled hole, so the 512 MiB take little
        // real disk.
        QFile file(path("nine hours.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wavHeader(dataBytes));
        QVERIFY(file.resize(44 + qint64(dataBytes)));
        file.close();
        const QString folder = path("cut");
        QVERIFY(QDir().mkpath(folder));
        std::atomic<bool> cancelled{false};
        std::atomic<bool> ended{false};
        std::variant<QStringList, AudioTranscribeError> result;
        // makeChunks runs on its own thread so the test can set the cancel flag while it is
        // cutting.
        std::thread worker([&] {
            result = AudioChunker::makeChunks(file.fileName(), folder, 55.0, &cancelled);
            ended = true;
        });
        // Waits until a second chunk exists, or the cut ended by itself, before cancelling.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/chunk-1.wav") || ended, 20000);
        cancelled = true;
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 20000);
        worker.join();
        QVERIFY(std::holds_alternative<QStringList>(result));
        // A cancelled cut returns an empty list rather than an error, and the chunks already
        // written stay in the folder.
        QVERIFY(std::get<QStringList>(result).isEmpty());
        const int written = int(QDir(folder).entryList({"chunk-*.wav"}, QDir::Files).size());
        // However late the cancel lands on a busy machine, most of the file
        // is never cut.
        QVERIFY2(written >= 2 && written < 150, qPrintable(QString::number(written)));
    }

    // Chunks that cannot be written (here a file size limit, as a full disk
    // does) say so, and nothing is left behind.
    void aFullDiskSaysSo() {
        const QString source = toneFile("roomy.wav", 20.0);
        QVERIFY(!source.isEmpty());
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // A write past the size limit would otherwise raise SIGXFSZ and end the process; ignored,
        // the write fails instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // 200 KiB is below one 20 s chunk, 20 × 32000 + 44 = 640,044 bytes.
        small.rlim_cur = 200 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        Outcome outcome;
        transcriber->transcribe(QUrl::fromLocalFile(source), "en_US", outcome.progress(),
                                outcome.completion());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.completions, 1, 10000);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(outcome.error(),
                 AudioTranscribeError::transcribeFailed("Not enough disk space to prepare the file."));
        // No chunk was completed, so the recogniser is never asked.
        QVERIFY(speech->askedFiles().isEmpty());
        QVERIFY(jobFolders().isEmpty());
    }

    // Chunks that would eat into the disk's last reserve are refused before
    // the first is written.
    void chunksThatWouldFillTheDiskAreRefusedFirst() {
        const QString source = toneFile("fits.wav", 20.0);
        QVERIFY(!source.isEmpty());
        const QString folder = path("reserve");
        QVERIFY(QDir().mkpath(folder));
        // The fifth argument is a reserve so large no free space can meet it; the refusal must
        // come before any chunk file is created.
        const auto result = AudioChunker::makeChunks(source, folder, 55.0, nullptr,
                                                     std::numeric_limits<qint64>::max() / 2);
        QVERIFY(std::holds_alternative<AudioTranscribeError>(result));
        QCOMPARE(std::get<AudioTranscribeError>(result),
                 AudioTranscribeError::transcribeFailed(AudioChunker::notEnoughDiskSpaceMessage()));
        QVERIFY(QDir(folder).isEmpty());
    }

    // Through the service: any extension goes to the device, jobs count as
    // active without taking upload slots, and an earlier run's job folders
    // go at start; a folder only named like one stays.
    void serviceHandsLocalJobsOver() {
        const auto base = platform::PrivateTemp::diskFolder();
        QVERIFY(base);
        // A marked folder whose access and modification times are set an hour back, like a
        // leftover of an earlier run. The -STALE folder beside it has the prefix but not the mark,
        // so jobFolders counts only the first.
        const QString stale =
            *base + "/" + platform::Leftovers::newMarkedName(u"LocalAudioTranscribe-");
        QVERIFY(QDir().mkpath(stale + "/chunk-0"));
        timespec hourAgo[2];
        ::clock_gettime(CLOCK_REALTIME, &hourAgo[0]);
        hourAgo[0].tv_sec -= 3600;
        hourAgo[1] = hourAgo[0];
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), hourAgo, 0), 0);
        QVERIFY(QDir().mkpath(*base + "/LocalAudioTranscribe-STALE"));
        QCOMPARE(jobFolders().size(), 1);
        TranscribeAudioFactory::Dependencies deps;
        deps.languageStore = [] { return std::make_shared<audiotest::FakeLanguageStore>(QList<LanguageItem>{}); };
        deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
        deps.speech = speech;
        deps.localTranscriber = transcriber;
        // Making the service is what removes the marked leftover, before any transcription runs.
        const auto service = TranscribeAudioFactory::make(deps);
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(QFileInfo(*base + "/LocalAudioTranscribe-STALE").isDir());
        speech->answers = {{"chunk-0.wav", "local words"}};
        const QString source = toneFile("odd.wav", 3.0);
        QVERIFY(QFile::rename(source, path("odd.xyz")));
        std::optional<TranscribeAudioService::Result> result;
        service->transcribe(QUrl::fromLocalFile(path("odd.xyz")), "en_US", TranscriptionOutputFormat::srt,
                            TranscribeEngine::local, {}, [&](const auto& r) { result = r; });
        // The job counts as active right after the call, before its result comes back.
        QCOMPARE(service->activeTaskCount(), 1);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(std::get<AudioTranscribeResult>(*result).transcript, QStringLiteral("local words"));
        QCOMPARE(service->activeTaskCount(), 0);
    }
};

QUORINDEL_TEST(LocalAudioTranscriberTest)
#include "tst_LocalAudioTranscriber.moc"
