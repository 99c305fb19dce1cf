/*
 * Tests the feedback mail: the exact text of the message, the choice of recipient, how the mail
 * tool is run with the login and the message file, and the rating form that sends it. Most sending
 * tests set toolPath to a shell script from writeFakeTool, which records what it receives and
 * exits with whatever status the test has written beside it. Two tests run the real curl against a
 * local SMTPS server instead. TMPDIR points at m_tmp during each test, so a test can check that
 * every message file was written there and removed afterwards.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "services/gatewright/RemoteConfig.h"
#include "services/text/TextTranslatorServiceImpl.h"
#include "support/Environment.h"
#include "support/FakeSmtpsServer.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "shell/RootViewController.h"
#include "flows/rating/FeedbackMail.h"
#include "flows/rating/RatingViewController.h"
#include "shell/RatingWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <sys/stat.h>

namespace {

// Yields an empty array when the file cannot be opened, so an output the script never wrote
// compares as empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in for the mail tool: it writes its arguments (one per line), its
// standard input, a copy of the message file and that file's mode next to
// itself, prints the server's reply code in "reply" (when there is one),
// then ends with the status in "status" (0 when missing).
QString writeFakeTool(const QString& directory) {
    const QString path = QDir(directory).filePath(QStringLiteral("curl"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The script finds the message file as the argument that follows --upload-file, copies it, and
    // records its octal permission bits with stat -c %a (for example 600). It prints the contents
    // of "reply" on standard output the way curl's --write-out prints a response code.
    script.write("#!/bin/sh\n"
                 "dir=$(dirname \"$0\")\n"
                 ": > \"$dir/args\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/args\"; done\n"
                 "cat > \"$dir/stdin\"\n"
                 "file=\"\"; prev=\"\"\n"
                 "for a in \"$@\"; do [ \"$prev\" = \"--upload-file\" ] && file=\"$a\"; prev=\"$a\"; "
                 "done\n"
                 "cp \"$file\" \"$dir/message\"\n"
                 "stat -c %a \"$file\" > \"$dir/mode\"\n"
                 "[ -f \"$dir/reply\" ] && cat \"$dir/reply\"\n"
                 "[ -f \"$dir/status\" ] && exit $(cat \"$dir/status\")\n"
                 "exit 0\n");
    script.close();
    // Only the owner may read, write and run the script; without ExeOwner it could not be started.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Settings with a server, sender, password and default recipient all filled in; individual tests
// then change single fields, such as the password or the server.
FeedbackMail::Settings fakeSettings(const QString& toolPath) {
    FeedbackMail::Settings settings;
    settings.toolPath = toolPath;
    settings.server = QStringLiteral("mail.quorindel.test");
    settings.sender = QStringLiteral("feedback@quorindel.test");
    settings.password = QStringLiteral("Pw0rdPw0rdPw0rd1");
    settings.defaultRecipient = QStringLiteral("support@quorindel.test");
    return settings;
}

// Lists the message files left in a directory; every sending test expects this list to be empty
// afterwards.
QStringList emlFiles(const QString& directory) {
    return QDir(directory).entryList({QStringLiteral("*.eml")}, QDir::Files);
}

// The Base64 body of a message, decoded.
QByteArray decodedBody(const QByteArray& message) {
    // Headers end at the first blank line (CRLF CRLF), so the body starts 4 bytes after it. The
    // CRLFs that wrap the Base64 into lines are removed before decoding.
    const qsizetype start = message.indexOf("\r\n\r\n");
    return QByteArray::fromBase64(message.mid(start + 4).replace("\r\n", ""));
}

// Runs sendMail off the main thread and waits for its answer, serving the
// main loop meanwhile (the loopback server lives there).
FeedbackMail::SendResult sendOnWorker(const FeedbackMail::Settings& settings,
                                      const QStringList& recipients, const QByteArray& message) {
    // The flag is atomic because the worker thread sets it while the main thread polls it. On the
    // 30-second timeout the caller gets a default-constructed SendResult.
    std::atomic<bool> done{false};
    FeedbackMail::SendResult result;
    QThreadPool::globalInstance()->start([&] {
        result = FeedbackMail::sendMail(settings, recipients, message);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return bool(done); }, 30000))
        return {};
    return result;
}

// True only for Kind::sent; every other kind, including the default result after a timeout, counts
// as not sent.
bool sentOnWorker(const FeedbackMail::Settings& settings, const QStringList& recipients,
                  const QByteArray& message) {
    return sendOnWorker(settings, recipients, message).kind == FeedbackMail::SendResult::Kind::sent;
}

// Does nothing if the file cannot be opened for writing.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

} // namespace

class TestFeedbackMail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // TMPDIR is set anew for each test and restored in cleanup when the ScopedEnvironment is
    // reset.
    void init() {
        QVERIFY(m_tmp.isValid());
        m_temporaryVariable =
            std::make_unique<testsupport::ScopedEnvironment>("TMPDIR", m_tmp.path().toUtf8());
    }
    // Clearing the settings override and closing the rating window keeps one test's form and mail
    // settings out of the next test.
    void cleanup() {
        m_temporaryVariable.reset();
        FeedbackMail::setSettingsOverride(std::nullopt);
        RatingWindowController::closeRatingWindow();
    }

    void theMessageIsExact() {
        // Rating 4 with text that mixes CRLF, CR and LF line ends; the expected text shows each of
        // them becoming CRLF. The kernel release "6.1.0-18-amd64" appears in the message as "Linux
        // 6.1.0".
        const QString body = FeedbackMail::body(
            4, QStringLiteral("Sehr gut\r\nzwei\rdrei\nvier"),
            FeedbackMail::details(QStringLiteral("0.1.0"), QStringLiteral("6.1.0-18-amd64"),
                                  QStringLiteral("UUID-1")));
        const QByteArray message =
            FeedbackMail::buildMessage(QStringLiteral("feedback@quorindel.test"),
                                       {QStringLiteral("support@quorindel.test")},
                                       FeedbackMail::subject(4), body);
        const QByteArray text = "Rating: 4/5\r\n\r\nSehr gut\r\nzwei\r\ndrei\r\nvier\r\n\r\n"
                                "-------\r\nApp version: 0.1.0\r\nPlatform: Linux 6.1.0\r\n"
                                "UUID: UUID-1\r\n-------";
        QByteArray encoded;
        const QByteArray base64 = text.toBase64();
        // Cuts the Base64 into lines of 76 characters joined by CRLF, with no break before the
        // first line.
        for (qsizetype at = 0; at < base64.size(); at += 76)
            encoded += (at ? "\r\n" : "") + base64.mid(at, 76);
        // The subject contains an em dash, so it is sent as a UTF-8 Base64 encoded-word; the From
        // line adds a display name in front of the sender address.
        const QByteArray expected =
            "From: Quorindel macOS <feedback@quorindel.test>\r\n"
            "To: support@quorindel.test\r\n"
            "Subject: =?UTF-8?B?" +
            QStringLiteral("Quorindel macOS Feedback \u2014 4 stars").toUtf8().toBase64() +
            "?=\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "MIME-Version: 1.0\r\n"
            "\r\n" +
            encoded;
        QCOMPARE(message, expected);
    }

    void bodyAndSubjectCases_data() {
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subjectEnd");
        QTest::addColumn<QString>("bodyStart");
        // With no text, the separator follows straight after the rating line and one blank line.
        // The body here uses plain LF; theMessageIsExact shows that buildMessage turns these into
        // CRLF.
        QTest::newRow("one star, no text") << 1 << QString() << "1 star" << "Rating: 1/5\n\n---";
        QTest::newRow("five stars") << 5 << "Great" << "5 stars" << "Rating: 5/5\n\nGreat\n\n---";
    }
    void bodyAndSubjectCases() {
        QFETCH(int, rating);
        QFETCH(QString, text);
        QFETCH(QString, subjectEnd);
        QFETCH(QString, bodyStart);
        // Checks the subject ending, which is an em dash and a space followed by "1 star" for one
        // star or "N stars" otherwise.
        QVERIFY(FeedbackMail::subject(rating).endsWith(QStringLiteral("\u2014 ") + subjectEnd));
        QVERIFY(FeedbackMail::body(rating, text, QStringLiteral("-------"))
                    .startsWith(bodyStart));
    }

    void longTextKeepsEveryCharacterInShortLines() {
        // Each family emoji is three emoji joined by two zero-width joiners, 18 bytes in UTF-8, so
        // 750 of them make 13500 bytes of text. That is far longer than one Base64 line, which
        // tests the line wrapping.
        const QString text = QString(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"))
                                 .repeated(750);
        const QByteArray message = FeedbackMail::buildMessage(
            QStringLiteral("a@b.c"), {QStringLiteral("d@e.f")}, FeedbackMail::subject(3),
            FeedbackMail::body(3, text, QStringLiteral("-------")));
        // Splitting on '\n' leaves the '\r' on each line, so a full 76-character Base64 line
        // measures 77. The limit of 78 applies to the header lines as well.
        for (const QByteArray& line : message.split('\n'))
            QVERIFY(line.size() <= 78);
        // Decoding the whole body and finding the text in it shows that no character was lost at
        // the line breaks.
        QVERIFY(QString::fromUtf8(decodedBody(message)).contains(text));
    }

    void kernelVersionAlwaysHasThreeParts_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("version");
        // The expected values: up to three leading numeric parts are kept, anything after them
        // (such as "-18-amd64" or "-rc1") is dropped, missing parts become 0, and an empty release
        // gives "0.0.0".
        QTest::newRow("distribution") << "6.1.0-18-amd64" << "6.1.0";
        QTest::newRow("two parts") << "5.15" << "5.15.0";
        QTest::newRow("one part") << "6" << "6.0.0";
        QTest::newRow("suffix") << "6.8.12-rc1" << "6.8.12";
        QTest::newRow("empty") << "" << "0.0.0";
    }
    void kernelVersionAlwaysHasThreeParts() {
        QFETCH(QString, release);
        QFETCH(QString, version);
        QCOMPARE(FeedbackMail::kernelVersion(release), version);
    }

    // Only a single bare address from the configuration is used. Every other row expects the
    // fallback: no configuration, an empty value, a line break followed by an extra header, two
    // addresses, angle brackets, a space, no '@' or two, a trailing NUL, and a 300-character local
    // part.
    void onlyOnePlainAddressFromTheConfigurationIsUsed_data() {
        QTest::addColumn<bool>("hasConfig");
        QTest::addColumn<QString>("supportEmail");
        QTest::addColumn<QString>("recipient");
        const QString fallback = QStringLiteral("default@quorindel.test");
        QTest::newRow("no configuration") << false << QString() << fallback;
        QTest::newRow("plain") << true << "help@quorindel.test" << "help@quorindel.test";
        QTest::newRow("empty") << true << "" << fallback;
        QTest::newRow("header injection") << true << "a@b.c\r\nBcc: x@y.z" << fallback;
        QTest::newRow("two addresses") << true << "a@b.c, d@e.f" << fallback;
        QTest::newRow("angle brackets") << true << "<a@b.c>" << fallback;
        QTest::newRow("space") << true << "a b@c.d" << fallback;
        QTest::newRow("no at") << true << "abc.d" << fallback;
        QTest::newRow("two ats") << true << "a@b@c.d" << fallback;
        QTest::newRow("nul") << true << QString("a@b.c") + QChar(0) << fallback;
        QTest::newRow("too long") << true << QString(300, u'a') + "@b.c" << fallback;
    }
    void onlyOnePlainAddressFromTheConfigurationIsUsed() {
        QFETCH(bool, hasConfig);
        QFETCH(QString, supportEmail);
        QFETCH(QString, recipient);
        std::optional<RemoteConfig> config;
        if (hasConfig) {
            config = RemoteConfig{};
            config->supportEmail = supportEmail;
        }
        QCOMPARE(FeedbackMail::chooseRecipient(config, QStringLiteral("default@quorindel.test")),
                 recipient);
    }

    void theToolGetsTheLoginOnItsInputAndAPrivateFile() {
        QTemporaryDir toolDir;
        FeedbackMail::Settings settings = fakeSettings(writeFakeTool(toolDir.path()));
        // Quotes and backslashes are escaped in curl's quoted config value.
        settings.password = QStringLiteral("Pw\"0rd\\Pw0rd");
        const QByteArray message = "From: x\r\n\r\nbody";
        QVERIFY(sentOnWorker(settings, {QStringLiteral("support@quorindel.test")}, message));

        // The script writes one argument per line, each followed by a newline, so splitting leaves
        // an empty last item, which is removed.
        QStringList args = QString::fromUtf8(readAll(toolDir.filePath("args"))).split(u'\n');
        args.removeLast();
        // 19 is the 18 fixed arguments compared below plus the path of the message file, which
        // varies and so is taken off first.
        QCOMPARE(args.size(), 19);
        const QString file = args.takeLast();
        // The login is not among the arguments: "--config -" makes curl read it from standard
        // input, which the stdin compare below checks.
        QCOMPARE(args, (QStringList{"--silent", "--show-error", "--connect-timeout", "10",
                                    "--max-time", "20", "--url", "smtps://mail.quorindel.test:465",
                                    "--config", "-", "--ssl-reqd", "--mail-from",
                                    "feedback@quorindel.test", "--mail-rcpt",
                                    "support@quorindel.test", "--write-out", "%{response_code}",
                                    "--upload-file"}));
        QVERIFY(QFileInfo(file).fileName().endsWith(".eml"));
        // The message file is created in the directory TMPDIR names, which is m_tmp for this test.
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(m_tmp.path()).absolutePath());
        QVERIFY(!args.join(' ').contains(settings.password));
        // The login is written as user = "sender:password", with the quote and the backslash in
        // the password each escaped by a backslash.
        QCOMPARE(readAll(toolDir.filePath("stdin")),
                 QByteArray("user = \"feedback@quorindel.test:Pw\\\"0rd\\\\Pw0rd\"\n"));
        QCOMPARE(readAll(toolDir.filePath("message")), message);
        // Mode 600: only the owner can read or write the message file while the tool runs.
        QCOMPARE(readAll(toolDir.filePath("mode")).trimmed(), QByteArray("600"));
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());
    }

    // Status 67 makes the script fail after it has run, which the args file shows; a path with no
    // tool behind it makes the start fail; either way no message file is left.
    void failuresLeaveNoFileBehind() {
        QTemporaryDir toolDir;
        FeedbackMail::Settings settings = fakeSettings(writeFakeTool(toolDir.path()));
        QFile status(toolDir.filePath("status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write("67");
        status.close();
        QVERIFY(!sentOnWorker(settings, {"a@b.c"}, "x"));
        QVERIFY(QFile::exists(toolDir.filePath("args")));
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());

        settings.toolPath = toolDir.filePath("missing-tool");
        QVERIFY(!sentOnWorker(settings, {"a@b.c"}, "x"));
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());

        // Without a mail server nothing is written and nothing runs.
        QFile::remove(toolDir.filePath("args"));
        settings = fakeSettings(writeFakeTool(toolDir.path()));
        settings.server.clear();
        QVERIFY(!sentOnWorker(settings, {"a@b.c"}, "x"));
        QVERIFY(!QFile::exists(toolDir.filePath("args")));
    }

    void theRealToolDeliversToALoopbackServer() {
        if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
            QSKIP("curl is not installed");
        QTemporaryDir certDir;
        // The server keeps its certificate in certDir and records each delivery in messages.
        testsupport::FakeSmtpsServer server(certDir.path());
        QVERIFY(server.isListening());
        // Only this test trusts the throw-away certificate.
        std::optional<testsupport::ScopedEnvironment> trust(
            std::in_place, "CURL_CA_BUNDLE", server.certificatePath().toUtf8());
        FeedbackMail::Settings settings = fakeSettings(QStringLiteral("/usr/bin/curl"));
        // The server field carries host and port, here the loopback server's own port.
        settings.server = QStringLiteral("localhost:%1").arg(server.port());
        // curl reads the password back whole from its quoted config value.
        settings.password = QStringLiteral("Pw\"0rd\\Pw0rd");
        const QByteArray message = FeedbackMail::buildMessage(
            settings.sender, {QStringLiteral("support@quorindel.test")}, FeedbackMail::subject(5),
            FeedbackMail::body(5, QStringLiteral(".\nA line that is only a dot above"),
                               QStringLiteral("-------")));
        const bool sent = sentOnWorker(settings, {QStringLiteral("support@quorindel.test")}, message);
        // Restores CURL_CA_BUNDLE as soon as the send has finished, before the checks.
        trust.reset();
        QVERIFY(sent);
        QCOMPARE(server.messages.size(), 1);
        const auto& received = server.messages.first();
        QCOMPARE(received.user, settings.sender);
        QCOMPARE(received.password, settings.password);
        QCOMPARE(received.mailFrom, settings.sender);
        QCOMPARE(received.recipients, QStringList{"support@quorindel.test"});
        // curl ends the data with its own line break.
        QCOMPARE(received.data, message);
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());
    }

    // --- The form and its window ---

    void aFreshFormAndItsStars() {
        // Registry gives the test its own home and an analytics recorder whose events can be read.
        Registry registry;
        RatingWindowController::show();
        // Showing the form records in the app state that the rating was shown and logs the pop-up
        // event.
        QVERIFY(quorl::app::appStateReadable()->ratingShown());
        QCOMPARE(registry.analytics->events.last().first, QStringLiteral("Pop-Up: Rate Us"));
        RatingViewController* form = RatingWindowController::form();
        QVERIFY(form);
        QWidget* panel = RatingWindowController::panel();
        QCOMPARE(panel->size(), QSize(440, 460));
        // The counter starts at 0 of the 750 allowed characters, and Send stays disabled until a
        // star is chosen.
        QCOMPARE(form->charCountLabel()->text(), QStringLiteral("0 / 750"));
        QVERIFY(!form->errorLabel()->isVisibleTo(panel));
        QVERIFY(!form->sendButton()->isEnabled());
        // Star buttons are indexed from 0 but named from 1, so index 2 is "Star 3".
        QCOMPARE(form->starButtons().at(2)->accessibleName(), QStringLiteral("Star 3"));

        // Index 3 gives rating 4 and enables Send; a later click on index 1 replaces the rating
        // with 2.
        form->starButtons().at(3)->click();
        QCOMPARE(form->selectedRating(), 4);
        QVERIFY(form->sendButton()->isEnabled());
        form->starButtons().at(1)->click();
        QCOMPARE(form->selectedRating(), 2);

        // A second show raises the same panel.
        RatingWindowController::show();
        QCOMPARE(RatingWindowController::panel(), panel);
        QCOMPARE(RatingWindowController::form()->selectedRating(), 2);
        QCOMPARE(registry.analytics->events.size(), 2);

        // The close button logs the skip event and removes the panel, so panel() returns null
        // afterwards.
        form->closeButton()->click();
        QCOMPARE(registry.analytics->events.last().first,
                 QStringLiteral("Skipped Rate and Feedback"));
        QVERIFY(!RatingWindowController::panel());
        RatingWindowController::closeRatingWindow(); // nothing left: no effect
    }

    // Of 1000 typed characters, only the first 750 are kept.
    void theCommentKeepsItsFirst750Characters() {
        Registry registry;
        RatingWindowController::show();
        RatingViewController* form = RatingWindowController::form();
        QPlainTextEdit* box = form->feedbackTextView();
        box->insertPlainText(QString(1000, u'x'));
        QCOMPARE(box->toPlainText(), QString(750, u'x'));
        QCOMPARE(form->charCountLabel()->text(), QStringLiteral("750 / 750"));

        // Pasting at the start keeps the pasted text and the old beginning.
        box->setPlainText(QString(700, u'o'));
        QTextCursor start = box->textCursor();
        start.setPosition(0);
        box->setTextCursor(start);
        box->insertPlainText(QString(100, u'n'));
        // 100 pasted plus 700 old characters make 800, so the last 50 old ones are dropped: 100 n
        // and 650 o.
        QCOMPARE(box->toPlainText(), QString(100, u'n') + QString(650, u'o'));

        // A family emoji of five code points counts once.
        box->setPlainText(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ok"));
        // The family emoji, a space and "ok" count as 4.
        QCOMPARE(form->charCountLabel()->text(), QStringLiteral("4 / 750"));
    }

    void sendMailsTheRatingAndClosesOrShowsTheError() {
        Registry registry;
        QTemporaryDir toolDir;
        FeedbackMail::setSettingsOverride(fakeSettings(writeFakeTool(toolDir.path())));
        RatingWindowController::show();
        RatingViewController* form = RatingWindowController::form();
        form->starButtons().at(0)->click();
        // The star at index 0 gives rating 1. The body checked at the end shows the surrounding
        // spaces and the newline trimmed away, leaving "fine".
        form->feedbackTextView()->setPlainText(QStringLiteral("  fine  \n"));

        // A failure brings the button back and shows the error line.
        QFile status(toolDir.filePath("status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        // Status 28 is curl's timeout code, which gives the connection message below.
        status.write("28");
        status.close();
        form->sendButton()->click();
        // The send runs in the background: right after the click the form is sending and Send is
        // disabled.
        QVERIFY(form->isSending());
        QVERIFY(!form->sendButton()->isEnabled());
        // Index 2 sets the rating to 3 during the send. That is the rating the successful send
        // below records, because it is the rating when Send is pressed again.
        form->starButtons().at(2)->click(); // changes the stars, not the button
        QVERIFY(!form->sendButton()->isEnabled());
        // Waits for the background send to finish before checking the error line.
        QTRY_VERIFY(!form->isSending());
        QVERIFY(form->errorLabel()->isVisibleTo(RatingWindowController::panel()));
        QCOMPARE(form->errorLabel()->text(),
                 QStringLiteral(
                     "Your feedback could not be sent. Check your connection and try again."));
        QVERIFY(form->sendButton()->isEnabled());
        QCOMPARE(form->sendButton()->title(), QStringLiteral("Send"));
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());

        // Sent: the rating at the press is recorded and the window closes.
        QFile::remove(toolDir.filePath("status"));
        // With the status file removed, the script exits 0 and the send succeeds.
        form->sendButton()->click();
        QVERIFY(!form->errorLabel()->isVisibleTo(RatingWindowController::panel()));
        QTRY_VERIFY(!RatingWindowController::panel());
        QCOMPARE(registry.analytics->events.last().first, QStringLiteral("Rate and Feedback"));
        QCOMPARE(registry.analytics->events.last().second.value("Rating").toInt(), 3);
        const QByteArray body = decodedBody(readAll(toolDir.filePath("message")));
        QVERIFY(body.startsWith("Rating: 3/5\r\n\r\nfine\r\n\r\n-------\r\nApp version: "));
        QVERIFY(body.contains("\r\nPlatform: Linux "));
    }

    // The error line says what happened: only a connection that never came
    // about is blamed on the connection.
    void theErrorLineSaysWhatHappened_data() {
        // Each row gives the exit status and printed reply code the script returns. Statuses 6, 7
        // and 28 with reply 000 give the connection message; 55 with 550 and 67 with 535 name the
        // server's code; 60 with 000 gives the general message.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("said");
        const QString connection =
            QStringLiteral("Your feedback could not be sent. Check your connection and try again.");
        QTest::newRow("host not found") << QByteArray("6") << QByteArray("000") << connection;
        QTest::newRow("connection refused") << QByteArray("7") << QByteArray("000") << connection;
        QTest::newRow("timed out") << QByteArray("28") << QByteArray("000") << connection;
        QTest::newRow("recipient refused")
            << QByteArray("55") << QByteArray("550")
            << QStringLiteral("The mail server refused your feedback (error 550). Please try "
                              "again later.");
        QTest::newRow("login refused")
            << QByteArray("67") << QByteArray("535")
            << QStringLiteral("The mail server refused your feedback (error 535). Please try "
                              "again later.");
        QTest::newRow("certificate not trusted")
            << QByteArray("60") << QByteArray("000")
            << QStringLiteral("Your feedback could not be sent. Please try again later.");
    }
    void theErrorLineSaysWhatHappened() {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, said);
        Registry registry;
        QTemporaryDir toolDir;
        FeedbackMail::setSettingsOverride(fakeSettings(writeFakeTool(toolDir.path())));
        // These two files decide the script's exit status and the reply code it prints.
        writeFile(toolDir.filePath("status"), status);
        writeFile(toolDir.filePath("reply"), reply);
        RatingWindowController::show();
        RatingViewController* form = RatingWindowController::form();
        form->starButtons().at(3)->click();
        form->sendButton()->click();
        QTRY_VERIFY(!form->isSending());
        QVERIFY(form->errorLabel()->isVisibleTo(RatingWindowController::panel()));
        QCOMPARE(form->errorLabel()->text(), said);
    }

    // The real tool against a server that refuses the recipient, and
    // against a port where nothing listens.
    void theRealToolTellsARefusalFromNoConnection() {
        if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
            QSKIP("curl is not installed");
        QTemporaryDir certDir;
        testsupport::FakeSmtpsServer server(certDir.path());
        QVERIFY(server.isListening());
        // The server answers the recipient command with 550, so nothing is delivered.
        server.recipientReply = "550 no such user";
        std::optional<testsupport::ScopedEnvironment> trust(
            std::in_place, "CURL_CA_BUNDLE", server.certificatePath().toUtf8());
        FeedbackMail::Settings settings = fakeSettings(QStringLiteral("/usr/bin/curl"));
        settings.server = QStringLiteral("localhost:%1").arg(server.port());
        const FeedbackMail::SendResult refused =
            sendOnWorker(settings, {QStringLiteral("support@quorindel.test")}, "x");
        // A port that was free a moment ago: nothing answers there.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            // Binding to port 0 gets a free port from the system; the probe closes at the end of
            // the block, so no one listens there any more.
            closedPort = probe.serverPort();
        }
        settings.server = QStringLiteral("localhost:%1").arg(closedPort);
        const FeedbackMail::SendResult unreachable =
            sendOnWorker(settings, {QStringLiteral("support@quorindel.test")}, "x");
        trust.reset();
        // A refusal is reported as serverRefused together with the server's code, while the closed
        // port gives noConnection.
        QCOMPARE(refused.kind, FeedbackMail::SendResult::Kind::serverRefused);
        QCOMPARE(refused.replyCode, 550);
        QVERIFY(server.messages.isEmpty());
        QCOMPARE(unreachable.kind, FeedbackMail::SendResult::Kind::noConnection);
        QVERIFY(emlFiles(m_tmp.path()).isEmpty());
    }

    void withoutAMailServerSendFailsAndTheFormStaysUsable() {
        Registry registry;
        // Default Settings have an empty server, so the send fails without running anything, and
        // the form stays open with the error shown and Send enabled again.
        FeedbackMail::Settings none;
        FeedbackMail::setSettingsOverride(none);
        RatingWindowController::show();
        RatingViewController* form = RatingWindowController::form();
        form->starButtons().at(4)->click();
        form->sendButton()->click();
        QTRY_VERIFY(!form->isSending());
        QVERIFY(form->errorLabel()->isVisibleTo(RatingWindowController::panel()));
        QVERIFY(form->sendButton()->isEnabled());
        QVERIFY(RatingWindowController::panel());
    }

    void theThresholdOpensTheRatingWindowOnce() {
        testsupport::TempHome home;
        auto analytics = std::make_shared<testsupport::RecordingAnalytics>();
        auto factories = testsupport::localOnlyFactories();
        factories.analytics = [analytics] { return analytics; };
        factories.apiCache = [] { return nullptr; };
        factories.textTranslator = [] {
            TextTranslatorFactory::Dependencies deps = testsupport::registryTextDependencies();
            deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
            deps.remoteConfig = [] {
                RemoteConfig config;
                // The rating window is to open after 2 recorded translations, according to the
                // remote configuration given here.
                config.ratingTranslationEventCount = 2;
                return std::optional<RemoteConfig>(config);
            };
            return TextTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                               nullptr, deps);
        };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        {
            RootViewController root;
            root.view();
            auto service = std::dynamic_pointer_cast<TextTranslatorServiceImpl>(
                quorl::service::textTranslatorService());
            QVERIFY(service);
            QDateTime now = QDateTime::currentDateTime();
            // Replaces the service's clock with now, which is captured by reference, so the test
            // can move time forward between translations.
            service->setClock([&now] { return now; });
            // One translation is below the threshold; processEvents lets any queued reaction run
            // before checking that no window opened.
            service->recordTranslation();
            QCoreApplication::processEvents();
            QVERIFY(!RatingWindowController::panel());
            now = now.addSecs(6);
            // Six seconds later the second translation reaches the threshold, and the window
            // opens.
            service->recordTranslation();
            QTRY_VERIFY(RatingWindowController::panel());
            RatingWindowController::closeRatingWindow();
            now = now.addSecs(6);
            // A third translation after closing does not reopen the window, and the event count
            // shows the pop-up was logged only once.
            service->recordTranslation();
            QCoreApplication::processEvents();
            QVERIFY(!RatingWindowController::panel());
            const auto rateUs = std::count_if(
                analytics->events.begin(), analytics->events.end(),
                [](const auto& event) { return event.first == QStringLiteral("Pop-Up: Rate Us"); });
            QCOMPARE(rateUs, 1);
        }
        // Runs after the block has destroyed the root view controller and the service pointer.
        quorl::registry::resetRegistry();
    }

private:
    // A temporary home with the local services and recorded analytics.
    struct Registry {
        // Members are built before the constructor body runs, so home already exists when the
        // registry is built. They are destroyed after the destructor body, so the window is closed
        // and the registry reset while that home still exists.
        Registry() {
            analytics = std::make_shared<testsupport::RecordingAnalytics>();
            testsupport::buildLocalRegistry(analytics);
        }
        ~Registry() {
            RatingWindowController::closeRatingWindow();
            quorl::registry::resetRegistry();
        }
        testsupport::TempHome home;
        std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    };

    // Created once with the test object, so it is shared by every test; each test expects to leave
    // no message file in it.
    QTemporaryDir m_tmp;
    std::unique_ptr<testsupport::ScopedEnvironment> m_temporaryVariable;
};

QUORINDEL_TEST(TestFeedbackMail)
#include "tst_FeedbackMail.moc"
