#include "platform/UserDefaults.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>

// The real program, started as a user would start it, inside a temporary
// home and pointed at the fake backend.
class LaunchTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<testsupport::FakeBackend> backend;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORINDEL_REPORT_SHOWN", "1");
        env.insert("QUORINDEL_BACKEND_ORIGIN", backend->origin().toString());
        env.insert("QUORINDEL_SITE_ORIGIN", backend->origin().toString());
        env.remove("APPEARANCE");
        return env;
    }

    bool startAndWaitShown(QProcess& process) {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains("shown\n") && timer.elapsed() < 20000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning)
                return false;
        }
        return out.contains("shown\n");
    }

    static bool terminate(QProcess& process) {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<testsupport::FakeBackend>();
        backend->serveRemoteConfig();
    }
    void cleanup() {
        backend.reset();
        home.reset();
    }

    void firstStartStoresTheDeviceIdentityAndSigtermSaves() {
        QProcess first;
        QVERIFY(startAndWaitShown(first));
        QVERIFY(terminate(first));

        platform::UserDefaults::resetStandard();
        auto& defaults = platform::UserDefaults::standard();
        const auto uuid = defaults.stringValue("app.deviceUUID");
        QVERIFY(uuid);
        QVERIFY(QRegularExpression("^[0-9A-F-]{36}$").match(*uuid).hasMatch());
        // The termination path ran: the layout state was saved.
        QCOMPARE(defaults.stringValue("rootLayout.activeFlowType"),
                 std::optional<QString>("textTranslator"));

        QProcess second;
        QVERIFY(startAndWaitShown(second));
        QVERIFY(terminate(second));
        platform::UserDefaults::resetStandard();
        QCOMPARE(platform::UserDefaults::standard().stringValue("app.deviceUUID"), uuid);
        // Nothing but the language list, the remote configuration and the
        // offline package list went to the backend, and nothing anywhere else.
        const QStringList expectedPaths{testsupport::FakeBackend::languagesPath,
                                        testsupport::FakeBackend::remoteConfigPath,
                                        testsupport::FakeBackend::languageModelsPath};
        for (const auto& request : backend->requests())
            QVERIFY2(expectedPaths.contains(request.path), qPrintable(request.path));
    }

    void aSecondLaunchHandsOverToTheRunningCopy() {
        QProcess first;
        QVERIFY(startAndWaitShown(first));
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("shown"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(terminate(first));
    }
};

QUORINDEL_TEST(LaunchTest)
#include "tst_Launch.moc"
