/*
 * Ends the real program the way a session ends it and checks that the state a clean quit saves was
 * saved. Each test starts its own Xvfb server and an openbox window manager, with a temporary home
 * and a fake backend serving remote configuration and translation. The program is started on that
 * display, a sentence is typed into it with xdotool, and the files screen is chosen. The program
 * is then ended by SIGTERM, by SIGHUP, or by killing the X server. Afterwards the test checks its
 * exit code, the saved source text and screen, and that no crash report was written.
 */
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>

// The real program on an X server of the test's own, under a window manager,
// ended as a session ends it: the terminal it was started from closes, or
// the display goes. What a clean quit keeps must be kept each time.
class SessionEndTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Records requests, so translated() can tell when typed text has reached the backend.
    std::unique_ptr<testsupport::FakeBackend> backend;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<QProcess> windowManager;
    QString display;

    // Every process started here, the program included, talks to this test's server through xcb.
    QProcessEnvironment xEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("APPEARANCE");
        return env;
    }

    // Runs xdotool on the test's display; its output, or nothing on failure.
    std::optional<QByteArray> xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(xEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        // Twenty seconds at most; a crash or a non-zero exit is treated like a failed start.
        if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
            tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    }

    // True once any request to the translate path carries the text's UTF-8 bytes in its body.
    bool translated(const QString& text) const {
        for (const auto& request : backend->requests(testsupport::FakeBackend::translatePath))
            if (request.body.contains(text.toUtf8()))
                return true;
        return false;
    }

    // An unreadable file or a body that is not a JSON object gives an empty object.
    static QJsonObject readObject(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // defaults.json keeps each key as an object with a "value" field; a missing key gives an
    // undefined value, which matches no expected one.
    QJsonValue setting(const QString& key) const {
        return readObject(home->configHome() + "/Quorindel/defaults.json")
            .value(key)
            .toObject()
            .value("value");
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<testsupport::FakeBackend>();
        backend->serveRemoteConfig();
        backend->serveTranslate();
        server = std::make_unique<QProcess>();
        // With -displayfd 1, Xvfb picks a free display number and writes it on standard output
        // followed by a newline.
        server->start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        QVERIFY(server->waitForStarted(10000));
        QByteArray number;
        // Output is gathered until the newline arrives, since it may come in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((number += server->readAllStandardOutput()).contains('\n'), 20000);
        // Output "42\n", for example, gives ":42".
        display = ':' + QString::fromLatin1(number.trimmed());
        windowManager = std::make_unique<QProcess>();
        windowManager->setProcessEnvironment(xEnvironment());
        windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager->waitForStarted(10000));
        // The manager announces itself on the root window once it runs.
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({"search", "--class", "openbox"}), 20000);
    }
    void cleanup() {
        // The window manager is killed before the server it runs on. Either may already have
        // stopped, as the server has after the display row.
        for (QProcess* process : {windowManager.get(), server.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        windowManager.reset();
        server.reset();
        backend.reset();
        home.reset();
    }

    void whatAQuitKeepsOutlivesTheSession_data() {
        QTest::addColumn<QString>("end");
        // A signal must end the program as a clean quit does. The display going away is expected
        // to give exit code 1.
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM") << "SIGTERM" << 0;
        QTest::newRow("SIGHUP: the terminal closes") << "SIGHUP" << 0;
        QTest::newRow("the X server ends") << "display" << 1;
    }
    void whatAQuitKeepsOutlivesTheSession() {
        QFETCH(QString, end);
        QFETCH(int, exitCode);
        platform::UserDefaults::standard().setBool("appState.onboardingCompleted", true);
        // Flushed so the file is on disk when the separate program process starts and reads it.
        platform::UserDefaults::standard().flush();

        QProcess app;
        // Kills the program when the test leaves early; after a normal exit it only waits on a
        // finished process.
        const auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished(10000);
        });
        QProcessEnvironment env = xEnvironment();
        env.insert("QUORINDEL_REPORT_SHOWN", "1");
        env.insert("QUORINDEL_BACKEND_ORIGIN", backend->origin().toString());
        env.insert("QUORINDEL_SITE_ORIGIN", backend->origin().toString());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(app.waitForStarted(10000));
        QByteArray out;
        // Stdout is gathered across reads until the "shown" line has come.
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("shown\n"), 30000);

        const auto window = xdotool(
            {"search", "--sync", "--onlyvisible", "--pid", QString::number(app.processId())});
        QVERIFY(window && !window->isEmpty());
        const QString id = QString::fromLatin1(window->split('\n').first());
        QVERIFY(xdotool({"windowactivate", "--sync", id}));
        const QString sentence = QStringLiteral("Kept when the session ends");
        // Typed one key every 20 milliseconds into the activated window.
        QVERIFY(xdotool({"type", "--delay", "20", sentence}));
        QTRY_VERIFY_WITH_TIMEOUT(translated(sentence), 20000);

        // To the files screen: the history toggle's setting is written at
        // once, which shows the switch was made; the screen shown is written
        // only when the program ends.
        QVERIFY(xdotool({"key", "ctrl+2"}));
        QTRY_COMPARE_WITH_TIMEOUT(setting("appState.isHistoryToggleVisible"), QJsonValue(false),
                                  10000);

        if (end == "display") {
            // Killing the server takes the display away from the program.
            server->kill();
        } else {
            ::kill(pid_t(app.processId()), end == "SIGHUP" ? SIGHUP : SIGTERM);
        }
        QVERIFY(app.waitForFinished(20000));
        const QByteArray errors = app.readAllStandardError();
        // On failure, the program's standard error is printed with the message.
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(app.exitCode(), exitCode);

        // The support folder is dereferenced without a check; it is read only after the program
        // has exited.
        const QString data = *platform::AppPaths::appSupportFolder();
        QCOMPARE(readObject(data + "/textTranslator.json").value("sourceText").toString(),
                 sentence);
        QCOMPARE(setting("rootLayout.activeFlowType"), QJsonValue("docTranslator"));
        const QDir reports(data + "/Crash Reports");
        // Any report files are listed in the failure message.
        QVERIFY2(reports.isEmpty(QDir::Files), qPrintable(reports.entryList().join(", ")));
    }
};

QUORINDEL_TEST(SessionEndTest)
#include "tst_SessionEnd.moc"
