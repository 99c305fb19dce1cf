#include "platform/SingleInstance.h"
#include "support/Environment.h"
#include "support/FileMode.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <future>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;

namespace {

// Runs `launch` on another thread, the way a second launch would, while
// this thread's event loop serves the running copy; what it returns.
template <typename Launch> auto fromAnotherLaunch(Launch launch) {
    auto result = std::async(std::launch::async, std::move(launch));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return result.get();
}

bool notifyFromAnotherLaunch(const QString& path, int timeoutMs = 3000) {
    return fromAnotherLaunch(
        [path, timeoutMs] { return SingleInstance(path).notifyRunningInstance(timeoutMs); });
}

QByteArray lockFileOf(const QString& folder) {
    QFile file(folder + "/" + SingleInstance::kLockFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SingleInstance::Claim claimFromAnotherLaunch(const QString& path, const QStringList& folders,
                                             int patienceMs) {
    return fromAnotherLaunch(
        [path, folders, patienceMs] { return SingleInstance(path, folders).claim(patienceMs); });
}

// With the usual socket paths and folders.
SingleInstance::Claim claimFromAnotherLaunch(int patienceMs) {
    return fromAnotherLaunch([patienceMs] { return SingleInstance().claim(patienceMs); });
}

bool someoneListensAt(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

sockaddr_un localAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min(size_t(encoded.size()), sizeof address.sun_path - 1));
    return address;
}

// A socket file with nobody listening, as a crashed copy leaves behind.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = localAddress(path);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A shared temporary folder as the system's (anyone may write, sticky) of
// `length` characters (11, or more than 12), standing in for TMPDIR while
// it lives. It is made in /tmp whatever TMPDIR says, so that where a socket
// fits does not hang on where the tests run.
class SharedTemp {
public:
    explicit SharedTemp(int length = 11) : m_path(m_dir.path()) {
        if (length > m_path.size() + 1) {
            m_path += "/" + QString(length - m_path.size() - 1, 't');
            QDir().mkdir(m_path);
        }
        for (const QString& folder : {m_dir.path(), m_path})
            ::chmod(QFile::encodeName(folder).constData(), 01777);
        m_variable.emplace("TMPDIR", QFile::encodeName(m_path));
    }
    SharedTemp(const SharedTemp&) = delete;
    SharedTemp& operator=(const SharedTemp&) = delete;
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir{"/tmp/XXXXXX"};
    QString m_path;
    std::optional<testsupport::ScopedEnvironment> m_variable;
};

// The folder of ours in /tmp where a socket goes when no other fits.
QString shortSocketFolder() {
    return QString("/tmp/quorindel-%1").arg(::geteuid());
}

bool isOnBtrfs(const QString& path) {
    struct statfs info {};
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 &&
           info.f_type == BTRFS_SUPER_MAGIC;
}

// Makes `folder` a btrfs subvolume of its own (a plain user may).
bool makeSubvolume(const QString& folder) {
    const int parent = ::open(QFile::encodeName(QFileInfo(folder).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    btrfs_ioctl_vol_args args{};
    const QByteArray name = QFile::encodeName(QFileInfo(folder).fileName());
    std::memcpy(args.name, name.constData(), std::min(size_t(name.size()), sizeof args.name - 1));
    const bool made = ::ioctl(parent, BTRFS_IOC_SUBVOL_CREATE, &args) == 0;
    ::close(parent);
    return made;
}

// Forks a process that takes the lock on `file` (made when missing) and
// keeps it until it is ended; its id once it holds the lock, else -1.
pid_t holdLockInChild(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        ::alarm(30);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && !locked) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return locked ? child : -1;
}

// Our own user, the unprivileged one a forked child turns into.
constexpr uid_t kOtherUser = 65534;

bool isPrivateFolderOfOurs(const QString& folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Waits, serving this thread's events, for a forked child; its exit code,
// or -1 when it did not end normally.
int waitForChild(pid_t child) {
    int status = 0;
    QDeadlineTimer deadline(20000);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QTest::qWait(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    void socketPathFallsBackToTemp_data();
    void socketPathFallsBackToTemp();
    void socketFolderIsOursAlone_data();
    void socketFolderIsOursAlone();
    void listenerOfAnotherUserIsNotAsked();
    void clientOfAnotherUserIsRefused();
    void endlessLineIsCutOff();
    void channelFollowsTheSettingsFolder();
    void theRunningCopyHoldsTheFolders();
    void aWaitingLaunchIsHandedOver_data();
    void aWaitingLaunchIsHandedOver();
    void aCopyThatEndsIsTakenOver();
    void whatALockFileSaysIsOnlyAHint();
    void theHolderIsNamed_data();
    void theHolderIsNamed();
};

void SingleInstanceTest::secondLaunchReachesPrimary() {
    // A home in a short temporary folder: its runtime folder is as short as
    // a session's.
    const SharedTemp shared;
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

// A runtime folder that is relative, so long that the socket's name would
// not fit its address, or where no socket can be made (read-only,
// something standing in the socket's place) is passed over for the
// temporary folder: the copy listens there, and a later launch reaches it.
void SingleInstanceTest::socketPathFallsBackToTemp_data() {
    QTest::addColumn<QString>("runtime");
    QTest::newRow("relative") << "relative";
    QTest::newRow("too long for a socket") << "long";
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("a folder in the socket's place") << "taken";
}

void SingleInstanceTest::socketPathFallsBackToTemp() {
    QFETCH(QString, runtime);
    const SharedTemp shared;
    testsupport::TempHome home;
    const QString cwd = QDir::currentPath();
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
    QDir::setCurrent(home.path());
    const QString name = QFileInfo(SingleInstance::defaultSocketPath()).fileName();
    QVERIFY(name.startsWith(QString("quorindel-%1-").arg(::geteuid())));
    std::optional<testsupport::SmallDisk> disk;
    if (runtime == "long") {
        const QString folder = home.path() + "/" + QString(100, 'r');
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        testsupport::setEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    } else if (runtime == "relative") {
        testsupport::setEnvironment("XDG_RUNTIME_DIR", "relative");
    } else if (runtime == "read-only") {
        disk.emplace(home.runtimeDir(), 1024 * 1024);
        if (!disk->isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk->error()));
        QVERIFY(disk->setReadOnly(true));
    } else {
        QVERIFY(QDir().mkdir(home.runtimeDir() + "/" + name));
    }
    const QString expected = shared.path() + QString("/quorindel-%1/").arg(::geteuid()) + name;
    if (runtime == "relative" || runtime == "long")
        QCOMPARE(SingleInstance::defaultSocketPath(), expected);

    SingleInstance primary;
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QCOMPARE(primary.claim().role, SingleInstance::Role::primary);
    QVERIFY(someoneListensAt(expected));
    QVERIFY(!QFileInfo::exists(home.path() + "/relative"));
    QCOMPARE(claimFromAnotherLaunch(10000).role, SingleInstance::Role::handedOver);
    QCOMPARE(spy.count(), 1);
}

// Without a runtime folder the socket goes to a folder of ours in the
// shared temporary folder; whatever someone else made there first under
// the names a copy might choose is passed over for the user's cache folder.
// Where the socket's path would be too long in those, it goes to a folder
// of ours in /tmp.
void SingleInstanceTest::socketFolderIsOursAlone_data() {
    QTest::addColumn<QString>("planted");     // what waits in the shared folder
    QTest::addColumn<int>("temporaryLength"); // of TMPDIR, which holds the home too
    QTest::addColumn<QString>("expected");    // "temporary", "cache" or "short"
    const QList<std::pair<const char*, QString>> plantings{{"someone else's", "foreign"},
                                                           {"open to others", "open"},
                                                           {"link to a folder of ours", "link"}};
    QTest::newRow("nothing") << "" << 11 << "temporary";
    for (const auto& [name, planted] : plantings)
        QTest::newRow(name) << planted << 11 << "cache";
    // The socket's path in the cache folder is 107 bytes: one too many.
    for (const auto& [name, planted] : plantings)
        QTest::newRow(qPrintable(QString(name) + ", temporary folder of 21 characters"))
            << planted << 21 << "short";
    // Too long in the temporary folder as well.
    QTest::newRow("nothing, temporary folder of 64 characters") << "" << 64 << "short";
}

void SingleInstanceTest::socketFolderIsOursAlone() {
    QFETCH(QString, planted);
    QFETCH(int, temporaryLength);
    QFETCH(QString, expected);
    const SharedTemp shared(temporaryLength);
    QCOMPARE(shared.path().size(), temporaryLength);
    testsupport::TempHome home;
    testsupport::setEnvironment("XDG_RUNTIME_DIR", std::nullopt);
    const QString guess = shared.path() + QString("/quorindel-%1").arg(::geteuid());
    if (planted == "foreign") {
        if (::geteuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        // Every folder a copy could pick in the shared folder (ours, and the
        // runtime folder Qt makes for root without one), taken first.
        const QString runtime = shared.path() + "/runtime-root";
        for (const QString& folder : {guess, runtime}) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser) == 0);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        }
    } else if (planted == "open") {
        QVERIFY(QDir().mkdir(guess));
        QVERIFY(::chmod(QFile::encodeName(guess).constData(), 0777) == 0);
    } else if (planted == "link") {
        const QString target = home.path() + "/elsewhere";
        QVERIFY(QDir().mkdir(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
        QVERIFY(QFile::link(target, guess));
    }

    const QString path = SingleInstance::defaultSocketPath();
    QVERIFY(!path.isEmpty());
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY2(isPrivateFolderOfOurs(folder), qPrintable(folder));
    // The planted folder is never listened in, even when named outright.
    if (!planted.isEmpty())
        QVERIFY(!SingleInstance(guess + "/quorindel.sock").listen());

    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
    if (expected == "temporary")
        QCOMPARE(folder, guess);
    else if (expected == "cache")
        QVERIFY2(folder.startsWith(home.cacheHome() + "/"), qPrintable(folder));
    else
        QCOMPARE(folder, shortSocketFolder());
}

// A socket in our folder that another user's program answers on (it was
// made there while the child still ran as us) is not asked to reopen: the
// launch goes on as the primary copy.
void SingleInstanceTest::listenerOfAnotherUserIsNotAsked() {
    if (::geteuid() != 0)
        QSKIP("needs root to run a child as another user");
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    const sockaddr_un address = localAddress(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        ::alarm(15);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 || ::listen(listener, 1) != 0)
            ::_exit(2);
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            char buffer[64];
            // Asked: answers as a running copy would.
            if (client >= 0 && ::read(client, buffer, sizeof buffer) > 0)
                (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
            ::close(client);
        }
    }
    ::close(listener);
    // Wait until the child listens as the other user.
    QTRY_VERIFY(someoneListensAt(path));
    QVERIFY(!SingleInstance(path).notifyRunningInstance(2000));
    ::kill(child, SIGKILL);
    waitForChild(child);
}

// A program of another user that reaches the socket (here the folder and
// the socket are opened up after listening) is cut off unanswered.
void SingleInstanceTest::clientOfAnotherUserIsRefused() {
    if (::geteuid() != 0)
        QSKIP("needs root to run a child as another user");
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());
    QVERIFY(::chmod(QFile::encodeName(home.runtimeDir()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);

    const sockaddr_un address = localAddress(path);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::alarm(15);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket < 0 ||
            ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::send(socket, "reopen\n", 7, MSG_NOSIGNAL) != 7)
            ::_exit(0); // cut off before it could ask
        char reply[8];
        // 1: the primary answered; 0: it closed the connection unanswered.
        ::_exit(::read(socket, reply, sizeof reply) > 0 ? 1 : 0);
    }
    QCOMPARE(waitForChild(child), 0);
    QCOMPARE(spy.count(), 0);
    // Our own launches still get through (to a folder of ours alone again).
    QVERIFY(::chmod(QFile::encodeName(home.runtimeDir()).constData(), 0700) == 0);
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
}

// A peer that sends without ever ending its line is cut off, not buffered.
void SingleInstanceTest::endlessLineIsCutOff() {
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    SingleInstance primary(path);
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QVERIFY(primary.listen());

    QLocalSocket flood;
    flood.connectToServer(path);
    QVERIFY(flood.waitForConnected(2000));
    flood.write(QByteArray(1 << 20, 'x'));
    QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.count(), 0);
    QVERIFY(notifyFromAnotherLaunch(path));
    QCOMPARE(spy.count(), 1);
}

// A copy started with a settings folder of its own (its own HOME) does not
// reach the user's running copy; the same folder always gives the same
// channel.
void SingleInstanceTest::channelFollowsTheSettingsFolder() {
    const SharedTemp shared; // a runtime folder as short as a session's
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

// The copy that runs holds its folders: it says in its lock files who it is
// and where to ask it. Another launch on the same folders waits while the
// copy neither answers nor ends, then gives up with the copy's process id;
// the same folder reached twice is one lock.
void SingleInstanceTest::theRunningCopyHoldsTheFolders() {
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    const QString settings = home.configHome() + "/Quorindel";
    const QString data = home.dataHome() + "/Quorindel Mac";
    SingleInstance primary(path, {settings, data});
    QCOMPARE(primary.claim().role, SingleInstance::Role::primary);
    QVERIFY(someoneListensAt(path));
    const QByteArray announced =
        QByteArray::number(::getpid()) + "\n" + QFile::encodeName(path) + "\n";
    for (const QString& folder : {settings, data}) {
        QCOMPARE(lockFileOf(folder), announced);
        QCOMPARE(testsupport::modeOf(folder + "/instance.lock"), 0600);
    }

    // Unanswered here: this thread runs no events while the launch waits.
    QElapsedTimer timer;
    timer.start();
    const auto silent = SingleInstance(home.runtimeDir() + "/other.sock", {data}).claim(400);
    QCOMPARE(silent.role, SingleInstance::Role::notAnswering);
    QCOMPARE(silent.otherProcess, std::optional<qint64>(::getpid()));
    QVERIFY(timer.elapsed() >= 400);
    QCOMPARE(lockFileOf(data), announced);

    const auto stopped =
        SingleInstance(path, {settings}).claim(60000, [&timer] { return timer.elapsed() > 600; });
    QCOMPARE(stopped.role, SingleInstance::Role::interrupted);

    // One folder reached by two paths is locked once, not waited for.
    const QString folder = home.path() + "/one";
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::link(folder, home.path() + "/link"));
    QCOMPARE(SingleInstance(home.runtimeDir() + "/own.sock", {folder, home.path() + "/link"})
                 .claim(2000)
                 .role,
             SingleInstance::Role::primary);
}

// However a later launch reaches the running copy's folders, it asks that
// copy, once, at the socket the copy named, and ends.
void SingleInstanceTest::aWaitingLaunchIsHandedOver_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the same folders") << "same";
    QTest::newRow("settings through a link") << "link";
    QTest::newRow("only the data folder shared") << "data";
    QTest::newRow("another runtime folder") << "runtime";
}

void SingleInstanceTest::aWaitingLaunchIsHandedOver() {
    QFETCH(QString, how);
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    const QString settings = home.configHome() + "/Quorindel";
    const QString data = home.dataHome() + "/Quorindel Mac";
    SingleInstance primary(path, {settings, data});
    QSignalSpy spy(&primary, &SingleInstance::reopenRequested);
    QCOMPARE(primary.claim().role, SingleInstance::Role::primary);

    QString laterPath = path;
    QStringList laterFolders{settings, data};
    if (how == "link") {
        QVERIFY(QFile::link(home.configHome(), home.path() + "/config-link"));
        laterFolders = {home.path() + "/config-link/Quorindel", home.path() + "/other-data"};
    } else if (how == "data") {
        laterFolders = {home.path() + "/other-config/Quorindel", data};
    } else if (how == "runtime") {
        const QString runtime = home.path() + "/other-runtime";
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        laterPath = runtime + "/quorindel.sock";
    }
    const auto claim = claimFromAnotherLaunch(laterPath, laterFolders, 10000);
    QCOMPARE(claim.role, SingleInstance::Role::handedOver);
    QCOMPARE(claim.otherProcess, std::optional<qint64>(::getpid()));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!QFileInfo::exists(laterPath) || laterPath == path);
}

// A copy on its way out no longer answers (its events still run here): the
// launch that waits for it takes over once it has ended.
void SingleInstanceTest::aCopyThatEndsIsTakenOver() {
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    const QString settings = home.configHome() + "/Quorindel";
    const QString data = home.dataHome() + "/Quorindel Mac";
    auto first = std::make_unique<SingleInstance>(path, QStringList{settings, data});
    QSignalSpy spy(first.get(), &SingleInstance::reopenRequested);
    QCOMPARE(first->claim().role, SingleInstance::Role::primary);
    first->stopListening();
    QTimer::singleShot(500, this, [&first] { first.reset(); });

    QElapsedTimer timer;
    timer.start();
    const auto claim = claimFromAnotherLaunch(QString(), {settings, data}, 20000);
    QCOMPARE(claim.role, SingleInstance::Role::primary);
    QVERIFY(!first);
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(spy.count(), 0);
}

// A lock file that says what an earlier copy wrote (the running one could
// not rewrite it) does not outweigh what answers: the usual socket is asked
// when the recorded one does not answer, and the process named is the one
// the system says holds the lock.
void SingleInstanceTest::whatALockFileSaysIsOnlyAHint() {
    testsupport::TempHome home;
    const QString path = home.runtimeDir() + "/quorindel.sock";
    const QString folder = home.configHome() + "/Quorindel";
    QVERIFY(QDir().mkpath(folder));
    const QString lockPath = folder + "/" + SingleInstance::kLockFileName;
    {
        QFile stale(lockPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        QVERIFY(stale.write("4242\n/nonexistent/q.sock\n") > 0);
    }
    // The running copy: it holds the lock and listens, and left the file
    // as it was.
    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
    SingleInstance running(path, {});
    QSignalSpy spy(&running, &SingleInstance::reopenRequested);
    QVERIFY(running.listen());

    const auto asked = claimFromAnotherLaunch(path, {folder}, 10000);
    QCOMPARE(asked.role, SingleInstance::Role::handedOver);
    QCOMPARE(spy.count(), 1);
    // Unanswered here: this thread runs no events while the launch waits.
    const auto silent = SingleInstance(path, {folder}).claim(300);
    QCOMPARE(silent.role, SingleInstance::Role::notAnswering);
    QCOMPARE(silent.otherProcess, std::optional<qint64>(::getpid()));
    QCOMPARE(lockFileOf(folder), QByteArray("4242\n/nonexistent/q.sock\n"));
}

// The process named as holding the folders is the one that holds the lock,
// on any file system: on btrfs the list of locks names another device than
// the file's own, and files in two subvolumes may have one number.
void SingleInstanceTest::theHolderIsNamed_data() {
    QTest::addColumn<bool>("subvolumes");
    QTest::newRow("in the temporary folder") << false;
    QTest::newRow("files of one number in two btrfs subvolumes") << true;
}

void SingleInstanceTest::theHolderIsNamed() {
    QFETCH(bool, subvolumes);
    testsupport::TempHome home;
    const QStringList folders{home.path() + "/one", home.path() + "/two"};
    if (subvolumes && !isOnBtrfs(home.path()))
        QSKIP("the temporary folder is not on btrfs");
    for (const QString& folder : folders)
        QVERIFY2(subvolumes ? makeSubvolume(folder) : QDir().mkdir(folder), qPrintable(folder));
    std::vector<pid_t> holders;
    const auto end = qScopeGuard([&holders] {
        for (const pid_t holder : holders) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    });
    for (const QString& folder : folders) {
        holders.push_back(holdLockInChild(folder + "/" + SingleInstance::kLockFileName));
        QVERIFY(holders.back() > 0);
    }
    if (subvolumes) {
        const auto inode = [](const QString& folder) {
            struct stat info {};
            const QString file = folder + "/" + SingleInstance::kLockFileName;
            return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
        };
        QCOMPARE(inode(folders[0]), inode(folders[1]));
    }

    for (int i = 0; i < folders.size(); ++i) {
        const auto claim =
            SingleInstance(home.runtimeDir() + "/quorindel.sock", {folders[i]}).claim(200);
        QCOMPARE(claim.role, SingleInstance::Role::notAnswering);
        QCOMPARE(claim.otherProcess, std::optional<qint64>(holders[size_t(i)]));
    }
}

#include "support/TestMain.h"
#include "tst_SingleInstance.moc"
QUORINDEL_TEST(SingleInstanceTest)
