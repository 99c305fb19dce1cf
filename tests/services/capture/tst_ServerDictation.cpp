/*
 * Drives TextCaptureServiceImpl's server dictation against a FakeBackend speech endpoint and a
 * fake microphone whose shared MicrophoneState the tests read, feed and configure. Each test gets
 * a fresh temporary home, backend, config, recordings folder and service from init.
 * startServerRecording returns an error text or nullopt, and stopServerRecording hands the
 * recording to an asynchronous upload whose Transcription completion the Outcome helper records.
 * The tests check the exact multipart request and WAV bytes, how each server reply maps to words
 * or an error, and that failed starts, cancels and late replies leave no stray file. They also
 * check that stale marked recordings are removed when a service is made, and that an upload still
 * finishes after its service is destroyed.
 */
#include "CaptureTestDoubles.h"
#include "core/AppConfig.h"
#include "platform/Leftovers.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <sys/stat.h>

using capturetest::MicrophoneState;
using testsupport::FakeBackend;

namespace {

// One stop's outcome as text: the words, or the error's name and message.
struct Outcome {
    // Counts completion runs so a test can tell "not yet" from "exactly once"; a second run would
    // show as 2.
    int calls = 0;
    QString text;

    // The returned callback captures this, so the Outcome must outlive the completion; each test
    // waits with QTRY before its Outcome leaves scope.
    TextCaptureService::Transcription completion() {
        return [this](const std::variant<QString, ServerSTTError>& result) {
            ++calls;
            if (const auto* words = std::get_if<QString>(&result)) {
                text = *words;
                return;
            }
            // Only serverError carries a message, kept after the "serverError:" prefix, so an
            // empty message gives just "serverError:".
            const auto& error = std::get<ServerSTTError>(result).value;
            if (const auto* server = std::get_if<ServerSTTError::serverError>(&error))
                text = QStringLiteral("serverError:") + server->message;
            else if (std::holds_alternative<ServerSTTError::networkError>(error))
                text = QStringLiteral("networkError");
            else
                text = QStringLiteral("emptyResult");
        };
    }
};

// A square wave: 8 samples at 0.5, then 8 at -0.5, repeating every 16. Sample 0 is 0.5 and sample
// 8 is -0.5, so the first uploaded 16-bit sample has a known value.
std::vector<float> tone(int count) {
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = (i % 16 < 8) ? 0.5f : -0.5f;
    return samples;
}

} // namespace

class ServerDictationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<AppConfig> config;
    // Shared with every FakeMicrophone the service creates, so the test sees its starts and feeds
    // samples, permission, format and start errors through it.
    std::shared_ptr<MicrophoneState> microphone;
    // Recordings folder inside the temporary home; recordings() lists it to see which files the
    // service left.
    QString folder;
    std::unique_ptr<TextCaptureServiceImpl> service;

    // Builds a service whose config, microphone and folder come from this test's members. Passing
    // nullopt gives it no recordings folder, which unusableFolderFailsTheStart expects to fail the
    // start.
    std::unique_ptr<TextCaptureServiceImpl> makeService(std::optional<QString> recordings) {
        TextCaptureDependencies deps;
        deps.permissions = std::make_shared<capturetest::FakePermissions>();
        deps.languageStore = [] { return nullptr; };
        // Read at call time, so the service sees whatever config init made.
        deps.config = [this] { return config; };
        deps.microphone = [this] { return std::make_unique<capturetest::FakeMicrophone>(microphone); };
        deps.recordingsFolder = [recordings] { return recordings; };
        deps.playDictationSound = [] {};
        return std::make_unique<TextCaptureServiceImpl>(deps);
    }
    QStringList recordings() const {
        // Hidden and system files are listed too, so a dot-named leftover would still count.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private Q_SLOTS:
    void init() {
        // The temporary home comes first so the config and the folder made next live inside it.
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        // The default script answers with the words the tests compare against "hello from the
        // server".
        backend->serveSpeechToText();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                        QStringLiteral("test"), {});
        microphone = std::make_shared<MicrophoneState>();
        // 44.1 kHz stereo input; the upload must still come out as 16-bit mono at 44100 Hz.
        microphone->format = {44100, 2};
        folder = QDir(home->path()).filePath(QStringLiteral("recordings"));
        // The folder must exist before the service is made, which is also when stale recordings in
        // it are removed.
        QDir().mkpath(folder);
        service = makeService(folder);
    }
    void cleanup() {
        // The service goes before the backend it talks to and the home it writes into.
        service.reset();
        backend.reset();
        home.reset();
    }

    // A recording goes up as the exact multipart form, its words come back
    // and the file is gone.
    void recordingIsUploadedExactly() {
        // nullopt means the start succeeded; any text is the error to show.
        QCOMPARE(service->startServerRecording(), std::nullopt);
        QVERIFY(service->isRecordingForServer());
        QCOMPARE(service->startServerRecording(), std::nullopt); // a second start changes nothing
        QCOMPARE(microphone->starts, 1);
        const QStringList files = recordings();
        QCOMPARE(files.size(), 1);
        // The file exists from the start, under a name that Leftovers::isMarkedName accepts with
        // the .wav suffix.
        QVERIFY2(platform::Leftovers::isMarkedName(files[0], {}, u".wav"), qPrintable(files[0]));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(QDir(folder).filePath(files[0])).constData(), &info), 0);
        // Only the owner may read and write the recording (mode 0600).
        QCOMPARE(info.st_mode & 0777, 0600u);

        microphone->feed(tone(4096));
        Outcome outcome;
        // Stopping ends the recording at once; the upload and its completion follow later on the
        // event loop.
        service->stopServerRecording(QStringLiteral("en_US"), outcome.completion());
        QVERIFY(!service->isRecordingForServer());
        // When there is a recording, the completion is not called from inside stop.
        QCOMPARE(outcome.calls, 0);
        QTRY_COMPARE(outcome.calls, 1);
        QCOMPARE(outcome.text, QStringLiteral("hello from the server"));
        // The file is removed once the reply has been delivered.
        QVERIFY(recordings().isEmpty());

        const auto requests = backend->requests(FakeBackend::speechToTextPath);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests[0];
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Authorization"), config->authorizationHeader().toUtf8());
        const QByteArray type = request.header("Content-Type");
        QVERIFY(type.startsWith("multipart/form-data; boundary="));
        // The prefix "multipart/form-data; boundary=" is 30 characters long, so the rest is the
        // boundary, which must be an upper-case UUID.
        const QByteArray boundary = type.mid(30);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(QString::fromLatin1(boundary)).hasMatch());
        const auto parts = FakeBackend::multipartParts(request);
        // Three parts, in order: platform, lang and the WAV file.
        QCOMPARE(parts.size(), 3);
        const QByteArray wav = parts[2].content;
        // 16-bit mono at the input's rate: 44 bytes of header, 2 per frame.
        QCOMPARE(wav.size(), 44 + 4096 * 2);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // WAV header fields: offset 22 holds channels (1, mono though the input is stereo), 24 the
        // sample rate, and 34 the bits per sample.
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(44100));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        // The first frame starts at offset 44: tone()'s 0.5 scaled to 16 bits is 0.5 × 32768 =
        // 16384.
        QCOMPARE(qFromLittleEndian<qint16>(wav.constData() + 44), qint16(16384));
        // Byte-exact body: CRLF line ends, the platform field as "macOS", lang as passed to stop,
        // and the closing boundary followed by CRLF.
        const QByteArray expected =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"platform\"\r\n\r\nmacOS\r\n"
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"lang\"\r\n\r\nen_US\r\n"
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n" + wav + "\r\n"
            "--" + boundary + "--\r\n";
        QCOMPARE(request.body, expected);
    }

    // Each row pairs a scripted reply with the Outcome text it must produce. An "err" string beats
    // "result" even when empty, while a non-string "err" is ignored. A missing or empty result is
    // emptyResult, and a non-200 status is "HTTP <code>" whatever the body. A body that is not a
    // JSON object is "Invalid response", and a dropped connection is networkError.
    void repliesMapToOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << 200 << QByteArray(R"({"result":"guten Tag"})") << false << "guten Tag";
        QTest::newRow("empty result") << 200 << QByteArray(R"({"result":""})") << false << "emptyResult";
        QTest::newRow("no result") << 200 << QByteArray("{}") << false << "emptyResult";
        QTest::newRow("empty err") << 200 << QByteArray(R"({"err":""})") << false << "serverError:";
        QTest::newRow("err wins") << 200 << QByteArray(R"({"err":"busy","result":"x"})") << false
                                  << "serverError:busy";
        QTest::newRow("err not a string") << 200 << QByteArray(R"({"err":5,"result":"x"})") << false
                                          << "x";
        QTest::newRow("500") << 500 << QByteArray(R"({"result":"x"})") << false << "serverError:HTTP 500";
        QTest::newRow("array") << 200 << QByteArray("[1]") << false << "serverError:Invalid response";
        QTest::newRow("not json") << 200 << QByteArray("oops") << false
                                  << "serverError:Invalid response";
        QTest::newRow("connection lost") << 200 << QByteArray("{}") << true << "networkError";
    }
    void repliesMapToOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, expected);
        FakeBackend::SpeechScript script;
        script.status = status;
        script.body = body;
        script.drop = drop;
        // Replaces init's default script for this row's single upload.
        backend->serveSpeechToText(script);
        QCOMPARE(service->startServerRecording(), std::nullopt);
        microphone->feed(tone(1024));
        Outcome outcome;
        service->stopServerRecording(QStringLiteral("de"), outcome.completion());
        // Waits up to 10 s; every row must still end in exactly one completion.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
        QCOMPARE(outcome.text, expected);
        // The file goes whatever the reply, words or error.
        QVERIFY(recordings().isEmpty());
    }

    // Each row makes the start fail one way. Denied and restricted permission share one message,
    // zero input channels means no device, and a microphone startError is passed through as the
    // message.
    void failedStartsLeaveNothing_data() {
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QString>("expected");
        const auto authorized = int(platform::Microphone::Permission::authorized);
        // Only what a Linux desktop has: no macOS settings pane is named.
        const QString kDenied = QStringLiteral("Microphone access denied. Allow microphone access "
                                               "in your desktop's privacy or sound settings.");
        QTest::newRow("denied") << int(platform::Microphone::Permission::denied) << 1 << ""
                                << kDenied;
        QTest::newRow("restricted") << int(platform::Microphone::Permission::restricted) << 1 << ""
                                    << kDenied;
        QTest::newRow("no input") << authorized << 0 << "" << "No audio input available";
        QTest::newRow("input fails to open") << authorized << 1 << "device busy" << "device busy";
    }
    void failedStartsLeaveNothing() {
        QFETCH(int, permission);
        QFETCH(int, channels);
        QFETCH(QString, startError);
        QFETCH(QString, expected);
        microphone->permission = platform::Microphone::Permission(permission);
        microphone->format.channels = channels;
        // An empty startError leaves the microphone opening normally.
        if (!startError.isEmpty())
            microphone->startError = startError;
        // Wrapped in std::optional so that a success (nullopt) fails the compare.
        QCOMPARE(service->startServerRecording(), std::optional(expected));
        QVERIFY(!service->isRecordingForServer());
        QVERIFY(recordings().isEmpty());
        // A stop then has nothing to upload.
        Outcome outcome;
        service->stopServerRecording(QStringLiteral("de"), outcome.completion());
        // With nothing recorded, the completion runs at once, inside stop, with emptyResult and no
        // request sent.
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.text, QStringLiteral("emptyResult"));
        QVERIFY(backend->requests().isEmpty());
    }

    void unusableFolderFailsTheStart() {
        // Replacing the service destroys init's one; the new one has no recordings folder.
        service = makeService(std::nullopt);
        QVERIFY(service->startServerRecording().has_value());
        QVERIFY(!service->isRecordingForServer());
        // The folder fails the start before the microphone is ever started.
        QCOMPARE(microphone->starts, 0);
    }

    void cancelLeavesNoFileInEveryState() {
        // Cancel while idle must do nothing.
        service->cancelServerRecording(); // idle
        QCOMPARE(service->startServerRecording(), std::nullopt);
        microphone->feed(tone(1024));
        // Cancel while recording stops the microphone and deletes the file, and nothing is
        // uploaded.
        service->cancelServerRecording(); // recording
        QVERIFY(!service->isRecordingForServer());
        QVERIFY(!microphone->isRunning());
        QVERIFY(recordings().isEmpty());

        FakeBackend::SpeechScript slow;
        // A 2 s reply keeps the upload in flight while it is cancelled.
        slow.delayMs = 2000;
        backend->serveSpeechToText(slow);
        QCOMPARE(service->startServerRecording(), std::nullopt);
        Outcome outcome;
        service->stopServerRecording(QStringLiteral("de"), outcome.completion());
        // Waits until the backend holds the request, so the cancel hits the upload and not the
        // recording.
        QVERIFY(backend->waitForRequests(1));
        service->cancelServerRecording(); // uploading
        QVERIFY(recordings().isEmpty());
        // The cancelled upload's completion is not called inside cancel; it arrives later, once,
        // as networkError.
        QCOMPARE(outcome.calls, 0);
        QTRY_COMPARE(outcome.calls, 1);
        QCOMPARE(outcome.text, QStringLiteral("networkError"));
    }

    // The reply of an older upload clears only its own file and task: a
    // recording started meanwhile keeps its file and uploads it.
    void lateReplyLeavesANewerRecordingAlone() {
        FakeBackend::SpeechScript slow;
        slow.delayMs = 400;
        slow.transcript = QStringLiteral("first");
        // The first upload is held for 400 ms and answers "first".
        backend->serveSpeechToText(slow);
        QCOMPARE(service->startServerRecording(), std::nullopt);
        Outcome first;
        service->stopServerRecording(QStringLiteral("de"), first.completion());
        QVERIFY(backend->waitForRequests(1));
        // A new recording starts while the first upload is still pending.
        QCOMPARE(service->startServerRecording(), std::nullopt);
        FakeBackend::SpeechScript quick;
        quick.transcript = QStringLiteral("second");
        // The new script affects only later requests; the pending one still answers "first".
        backend->serveSpeechToText(quick);
        QTRY_COMPARE_WITH_TIMEOUT(first.calls, 1, 10000);
        QCOMPARE(first.text, QStringLiteral("first"));
        // The first reply removed only its own file; the second recording's file is still there.
        QCOMPARE(recordings().size(), 1);
        QVERIFY(service->isRecordingForServer());
        microphone->feed(tone(1024));
        Outcome second;
        service->stopServerRecording(QStringLiteral("de"), second.completion());
        QTRY_COMPARE_WITH_TIMEOUT(second.calls, 1, 10000);
        QCOMPARE(second.text, QStringLiteral("second"));
        QVERIFY(recordings().isEmpty());
    }

    // Only a recording named by the program and left by an earlier run
    // goes; a file of the user's that looks like one stays.
    void staleRecordingsAreRemovedAtStart() {
        // A name marked the way the service marks its recordings; the UUID-style name and the
        // other two are not marked.
        const QString stale = platform::Leftovers::newMarkedName({}, u".wav");
        const QStringList names{stale, "0A1B2C3D-0000-4000-8000-00000000000A.wav", "notes.wav",
                                "AudioTranscriberRecords.json"};
        for (const QString& name : names) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Every file is backdated by the same hour, so only the name separates the removed
            // file from the kept ones.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        }
        // The new service sweeps the folder when it is made.
        service = makeService(folder);
        // entryList sorts by name, case-insensitively by default, hence this order.
        QCOMPARE(recordings(), (QStringList{"0A1B2C3D-0000-4000-8000-00000000000A.wav",
                                            "AudioTranscriberRecords.json", "notes.wav"}));
    }

    // The completion still comes when the service itself is gone.
    void uploadOutlivesTheService() {
        FakeBackend::SpeechScript slow;
        // A 300 ms reply leaves time to destroy the service while the upload is pending.
        slow.delayMs = 300;
        backend->serveSpeechToText(slow);
        QCOMPARE(service->startServerRecording(), std::nullopt);
        Outcome outcome;
        service->stopServerRecording(QStringLiteral("de"), outcome.completion());
        // Destroying the service mid-upload neither cancels the request nor drops the completion,
        // and the file is still removed.
        service.reset();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
        QCOMPARE(outcome.text, QStringLiteral("hello from the server"));
        QVERIFY(recordings().isEmpty());
    }
};

QUORINDEL_TEST(ServerDictationTest)
#include "tst_ServerDictation.moc"
