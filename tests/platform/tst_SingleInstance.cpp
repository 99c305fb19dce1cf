#include "platform/SingleInstance.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::SingleInstance;

namespace {

// Asks from another thread, the way a second launch would, while this
// thread's event loop serves the primary copy.
bool notifyFromAnotherLaunch(const QString& path, int timeoutMs = 3000) {
    auto answer = std::async(std::launch::async, [path, timeoutMs] {
        SingleInstance second(path);
        return second.notifyRunningInstance(timeoutMs);
    });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return answer.get();
}

// A socket file with nobody listening, as a crashed copy leaves behind.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondLaunchReachesPrimary();
    void noPrimaryMeansFalse();
    void onlyTheOkReplyCounts_data();
    void onlyTheOkReplyCounts();
    void leftoverSocketIsReplaced_data();
    void leftoverSocketIsReplaced();
    void livePrimaryIsNotTakenOver();
    void socketPathFallsBackToTemp();
    void channelFollowsTheSettingsFolder();
};

void SingleInstanceTest::secondLaunchReachesPrimary() {
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    QCOMPARE(QFileInfo(path).absolutePath(), home.runtimeDir());

    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());
    // Only the user may connect.
    const auto permissions = QFileInfo(path).permissions();
    QVERIFY(!(permissions &
              (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));

    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 2);
}

void SingleInstanceTest::noPrimaryMeansFalse() {
    testsupport::TempHome home;
    SingleInstance first(home.runtimeDir() + "/quorindel.sock");
    QVERIFY(!first.notifyRunningInstance(1000));
}

void SingleInstanceTest::onlyTheOkReplyCounts_data() {
    QTest::addColumn<QByteArray>("reply"); // null: never answers
    QTest::newRow("silent") << QByteArray();
    QTest::newRow("other reply") << QByteArray("no\n");
    QTest::newRow("no line end") << QByteArray("ok");
}

void SingleInstanceTest::onlyTheOkReplyCounts() {
    QFETCH(QByteArray, reply);
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    QLocalServer server;
    QVERIFY(server.listen(path));
    connect(&server, &QLocalServer::newConnection, &server, [&] {
        QLocalSocket* client = server.nextPendingConnection();
        connect(client, &QLocalSocket::readyRead, client, [client, reply] {
            client->readAll();
            if (!reply.isNull())
                client->write(reply);
        });
    });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!notifyFromAnotherLaunch(path, 300));
    QVERIFY(timer.elapsed() < 2000);
}

void SingleInstanceTest::leftoverSocketIsReplaced_data() {
    QTest::addColumn<bool>("socketFile");
    QTest::newRow("dead socket") << true;
    QTest::newRow("plain file") << false;
}

void SingleInstanceTest::leftoverSocketIsReplaced() {
    QFETCH(bool, socketFile);
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    if (socketFile) {
        QVERIFY(makeStaleSocket(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!SingleInstance(path).notifyRunningInstance(500));

    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
}

void SingleInstanceTest::livePrimaryIsNotTakenOver() {
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());

    {
        SingleInstance late(path);
        QVERIFY(!late.listen());
    }
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
}

void SingleInstanceTest::socketPathFallsBackToTemp() {
    testsupport::TempHome home;
    const QString cwd = QDir::currentPath();
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
    QDir::setCurrent(home.path());
    qputenv("XDG_RUNTIME_DIR", "relative");
    const QString path = SingleInstance::defaultSocketPath();
    QCOMPARE(QFileInfo(path).absolutePath(), QDir::tempPath());
    QVERIFY(QFileInfo(path).fileName().startsWith(QString("quorindel-%1-").arg(::getuid())));
    QVERIFY(!QFileInfo::exists(home.path() + "/relative"));
}

// A copy started with a settings folder of its own (its own HOME) does not
// reach the user's running copy; the same folder always gives the same
// channel.
void SingleInstanceTest::channelFollowsTheSettingsFolder() {
    testsupport::TempHome home;
    const QString runtime = home.runtimeDir();
    const QString users = SingleInstance::defaultSocketPath();
    QCOMPARE(SingleInstance::defaultSocketPath(), users);

    const testsupport::OtherSettingsFolder other;
    const QString own = SingleInstance::defaultSocketPath();
    QVERIFY(own != users);
    QCOMPARE(QFileInfo(own).absolutePath(), runtime);

    SingleInstance primary(users);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());
    QVERIFY(!notifyFromAnotherLaunch(own, 500));
    QCOMPARE(spy.count(), 0);
}

#include "support/TestMain.h"
#include "tst_SingleInstance.moc"
QUORINDEL_TEST(SingleInstanceTest)
