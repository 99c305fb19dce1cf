#include "platform/AppPaths.h"
#include "platform/Leftovers.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "support/FakeBackend.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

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

    // Waits until the program prints `line`; false when it ends first.
    static bool waitForLine(QProcess& process, const QByteArray& line, QByteArray& out,
                            int timeoutMs = 20000) {
        const QByteArray whole = line + '\n';
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(whole) && timer.elapsed() < timeoutMs) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return out.contains(whole);
    }

    static bool terminate(QProcess& process) {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString settingsFolder() const { return home->configHome() + "/Quorindel"; }
    static QString dataFolder() { return *platform::AppPaths::appSupportFolder(); }

    // Starts `count` launches at once and waits until each has shown its
    // window or ended; the number that showed a window. Those that ended
    // must have ended well (handed over); those running stay in `launches`.
    int releaseTogether(std::vector<std::unique_ptr<QProcess>>& launches, int count,
                        bool asPlainUser) const {
        launches.clear();
        for (int i = 0; i < count; ++i) {
            auto launch = std::make_unique<QProcess>();
            launch->setProcessEnvironment(environment());
            if (asPlainUser)
                launch->setChildProcessModifier([] { testsupport::dropFileOverridesForChild(); });
            launches.push_back(std::move(launch));
        }
        // Each waits at a line of its input, so that all go at once.
        for (auto& launch : launches)
            launch->start(QStringLiteral("/bin/sh"),
                          {"-c", "read go && exec \"$0\"", QStringLiteral(QUORINDEL_EXECUTABLE)});
        for (auto& launch : launches)
            if (!launch->waitForStarted(10000))
                return -1;
        for (auto& launch : launches)
            launch->write("go\n");
        std::vector<QByteArray> out(launches.size());
        const auto settled = [&] {
            bool all = true;
            for (size_t i = 0; i < launches.size(); ++i) {
                out[i] += launches[i]->readAllStandardOutput();
                all = all && (out[i].contains("shown\n") ||
                              launches[i]->state() == QProcess::NotRunning);
            }
            return all;
        };
        QElapsedTimer timer;
        timer.start();
        while (!settled() && timer.elapsed() < 60000)
            QTest::qWait(20); // reads every launch's output and sees it end
        int shown = 0;
        for (size_t i = 0; i < launches.size(); ++i) {
            if (out[i].contains("shown\n")) {
                ++shown;
            } else if (launches[i]->state() != QProcess::NotRunning ||
                       launches[i]->exitStatus() != QProcess::NormalExit ||
                       launches[i]->exitCode() != 0) {
                qWarning("A launch neither came up nor handed over (%s): %s %s",
                         launches[i]->state() == QProcess::NotRunning ? "ended" : "running",
                         out[i].constData(), launches[i]->readAllStandardError().constData());
                return -1;
            }
        }
        return shown;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Whether the process has `path` open (a launch holds its lock files
    // open from the moment it looks for a running copy).
    static bool holdsOpen(qint64 process, const QString& path) {
        const QString target = QFileInfo(path).canonicalFilePath();
        const QDir descriptors(QString("/proc/%1/fd").arg(process));
        for (const QString& fd :
             descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(descriptors.filePath(fd)) == target)
                return true;
        }
        return false;
    }

    // Reads what a launch prints until it ends, shows its window or, with
    // `orWaiting`, waits for the running copy (it holds its lock file open).
    QByteArray watchLaunch(QProcess& process, bool orWaiting) const {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            process.waitForReadyRead(20);
            out += process.readAllStandardOutput();
            if (out.contains("shown\n") || process.state() == QProcess::NotRunning ||
                (orWaiting && holdsOpen(process.processId(), settingsFolder() + "/instance.lock")))
                break;
        }
        return out;
    }

    // Starts a launch beside a first copy that does not answer: it waits,
    // with no window of its own, and leaves the first copy's save in
    // progress (`save`) alone. What it printed is left in `out`.
    void startWaitingLaunch(QProcess& second, const QString& save, QByteArray& out) const {
        startWaitingLaunch(second, save, out, environment());
    }
    void startWaitingLaunch(QProcess& second, const QString& save, QByteArray& out,
                            const QProcessEnvironment& env) const {
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(second.waitForStarted(10000));
        out = watchLaunch(second, true);
        QVERIFY(!second.waitForFinished(1500));
        out += second.readAllStandardOutput();
        QVERIFY2(!out.contains("shown"), "a second copy came up");
        QVERIFY(QFileInfo::exists(save));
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

    // A saved text of a few megabytes on one line never holds the window
    // up: the snapshot is set aside whole and the screen starts empty.
    void aHugeOneLineSnapshotNeitherHoldsStartNorIsLost() {
        const QString folder = home->dataHome() + "/Quorindel Mac";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/textTranslator.json";
        const QByteArray snapshot =
            "{\"sourceText\":\"" + QByteArray(5 * 1024 * 1024, 'a') + "\",\"targetText\":\"\"}";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(snapshot), snapshot.size());
        }
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(startAndWaitShown(process));
        qInfo("start-up with a 5 MB one-line snapshot: window shown after %lld ms",
              static_cast<long long>(timer.elapsed()));
        QVERIFY(terminate(process));

        QFile aside(path + ".too-long");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), snapshot);

        // What the program keeps is its user's alone, the file it found too.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        for (const QString& kept : QStringList{folder, home->configHome() + "/Quorindel"}) {
            QVERIFY2(!(QFileInfo(kept).permissions() & others), qPrintable(kept));
            QVERIFY(QFileInfo(kept).permissions() & QFile::ExeOwner);
        }
        for (const QString& file :
             QStringList{path + ".too-long", home->configHome() + "/Quorindel/defaults.json"}) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(QFileInfo(file).permissions() & (ownerOnly | others), ownerOnly);
        }
    }

    // SIGTERM at any moment of start-up, from the first instruction of the
    // program on, ends it normally, with or without the window shown.
    void sigtermDuringStartUpQuits_data() {
        QTest::addColumn<int>("delayMs");
        for (int delay : {0, 5, 20, 50, 100, 200, 400, 800})
            QTest::newRow(qPrintable(QString("%1 ms").arg(delay))) << delay;
    }
    void sigtermDuringStartUpQuits() {
        QFETCH(int, delayMs);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        QVERIFY(waitForLine(process, "started", out));
        if (delayMs > 0)
            QTest::qSleep(delayMs); // the moment of start-up under test
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // Under a largest file size ("ulimit -f 1") a write past it fails like a
    // full disk instead of ending the program: it shows its window, keeps
    // running and quits normally.
    void aFileSizeLimitDoesNotEndTheProgram() {
        QProcess process;
        process.setChildProcessModifier([] {
            // As a shell would leave it: the limit set, the signal's default
            // action in place.
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY2(startAndWaitShown(process), qPrintable(QStringLiteral("exit status %1, code %2")
                                                            .arg(int(process.exitStatus()))
                                                            .arg(process.exitCode())));
        // A settings file larger than the limit cannot be saved; the program
        // lives on past that attempt (made within half a second of a change).
        QVERIFY(!process.waitForFinished(2000));
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(terminate(process));
    }

    // What a killed run left (a save's temporary file, a partial package
    // download and its unpacked folder, an audio job's chunks, a dictation's
    // recording) is gone after the next start. A copy the user made beside a
    // kept file, and anything else that only looks like a leftover, stays
    // byte for byte; no link is followed.
    void leftoversOfAKilledRunAreSweptAtStart() {
        const QString settings = home->configHome() + "/Quorindel";
        const QString data = home->dataHome() + "/Quorindel Mac";
        const QString packages = home->cacheHome() + "/Quorindel Mac/Packages";
        const QString temporary = home->cacheHome() + "/Quorindel Mac/Temporary";
        const QString user = home->path() + "/Documents";
        const QString mark = platform::Leftovers::kMark;
        const auto plant = [](const QString& path) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) &&
                   file.write(path.toUtf8()) == path.toUtf8().size();
        };
        const QString uuid = "0F8E3C2A-6B1D-4E57-9A0C-3D2B1E4F5A6B";
        const QStringList leftovers{
            settings + "/defaults.json." + mark + "Ab12Cd",
            data + "/translationHistory.json." + mark + "Qw3Er5",
            data + "/userAccount.token." + mark + "ZZ0000",
            data + "/" + mark + uuid + ".wav",
            packages + "/offline_de_" + mark + uuid + ".zip",
            packages + "/" + mark + uuid,
            temporary + "/LocalAudioTranscribe-" + mark + uuid,
        };
        QStringList lookAlikes{
            data + "/" + uuid + ".wav",
            packages + "/offline_de_" + uuid + ".zip",
            packages + "/offline_de_notes.zip",
            packages + "/" + uuid + "/en_de/1/model.bin",
            packages + "/de+1.0.0+de/en_de/1/model.bin",
            temporary + "/LocalAudioTranscribe-" + uuid + "/chunk-0.wav",
            user + "/defaults.json." + mark + "Ab12Cd",
            user + "/notes.txt",
        };
        for (const QString& folder : {settings, data}) {
            for (const char* copy :
                 {"defaults.json.backup", "notes.json.v2copy", "translationHistory.json.240501",
                  "defaults.json.before", "defaults.json.bak", "defaults.json.orig12",
                  "defaults.json.Ab12Cd", "userAccount.token.000000"})
                lookAlikes << folder + "/" + copy;
            // A save's temporary name with a line end after it: never ours.
            lookAlikes << folder + "/defaults.json." + mark + "Ab12Cd\n";
        }
        for (const QString& path : leftovers.mid(0, 5) + lookAlikes)
            QVERIFY2(plant(path), qPrintable(path));
        QVERIFY(plant(packages + "/" + mark + uuid + "/en_de/1/model.bin"));
        QVERIFY(plant(temporary + "/LocalAudioTranscribe-" + mark + uuid + "/chunk-0.wav"));
        QVERIFY(QFile::link(user + "/notes.txt", packages + "/" + mark + uuid + "/en_de/1/vocab"));
        QVERIFY(QFile::link(user, packages + "/" + mark + uuid + "/outside"));
        const QStringList links{settings + "/defaults.json." + mark + "Zz99Yy",
                                packages + "/" + mark + "1A2B3C4D-0000-4000-8000-000000000000"};
        QVERIFY(QFile::link(user + "/notes.txt", links[0]));
        QVERIFY(QFile::link(user, links[1]));

        QProcess process;
        QVERIFY(startAndWaitShown(process));
        for (const QString& path : leftovers)
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(),
                                      qPrintable(path), 10000);
        QVERIFY(terminate(process));
        for (const QString& path : lookAlikes) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            QCOMPARE(file.readAll(), path.toUtf8());
        }
        for (const QString& path : links)
            QVERIFY2(QFileInfo(path).isSymLink(), qPrintable(path));
        QCOMPARE(QDir(user).entryList(QDir::Files, QDir::Name),
                 (QStringList{"defaults.json." + mark + "Ab12Cd", "notes.txt"}));
    }

    void aSecondLaunchHandsOverToTheRunningCopy() {
        QProcess first;
        QVERIFY(startAndWaitShown(first));
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        // A whole start and end of the program: slow on a loaded machine
        // or in the sanitizer build.
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("shown"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(terminate(first));
    }

    // With the running copy stopped, a second start shows no window and
    // removes nothing, not even what looks like the stopped copy's save in
    // progress; it waits. Once the first goes on, it comes forward, the
    // second ends, and the first is whole.
    void aStoppedCopyIsWaitedForAndComesForward() {
        QProcess first;
        QVERIFY(startAndWaitShown(first));
        const pid_t firstId = pid_t(first.processId());
        const QString save =
            settingsFolder() + "/defaults.json." + QString(platform::Leftovers::kMark) + "Sv1234";
        QVERIFY(QDir().mkpath(settingsFolder()));
        QVERIFY(writeFile(save, "the first copy's save"));
        ::kill(firstId, SIGSTOP);
        const auto resume = qScopeGuard([firstId] { ::kill(firstId, SIGCONT); });

        QProcess second;
        QByteArray out;
        startWaitingLaunch(second, save, out);
        if (QTest::currentTestFailed())
            return;

        ::kill(firstId, SIGCONT);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("shown"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(QFileInfo::exists(save));
        QVERIFY(terminate(first));
        platform::UserDefaults::resetStandard();
        QCOMPARE(platform::UserDefaults::standard().stringValue("rootLayout.activeFlowType"),
                 std::optional<QString>("textTranslator"));
    }

    // A copy that holds the folders but cannot be reached (its socket gone)
    // is waited for; once it has quit, the waiting start takes over: it
    // shows its window and sweeps what the first left. So too when locking
    // fails for another reason than being held once the lock was seen held
    // (a network file system's lock service gone): that is no sign the
    // first copy has gone, and no window comes up beside it.
    void aSilentCopyHandsOverWhenItQuits_data() {
        QTest::addColumn<bool>("lockingFails");
        QTest::newRow("its socket gone") << false;
        QTest::newRow("locking then fails (ENOLCK)") << true;
    }
    void aSilentCopyHandsOverWhenItQuits() {
        QFETCH(bool, lockingFails);
        QProcess first;
        QVERIFY(startAndWaitShown(first));
        // The environment of this test is the program's: the same socket.
        QVERIFY(QFile::remove(platform::SingleInstance::defaultSocketPath()));
        const QString save =
            settingsFolder() + "/defaults.json." + QString(platform::Leftovers::kMark) + "Sv1234";
        QVERIFY(QDir().mkpath(settingsFolder()));
        QVERIFY(writeFile(save, "the first copy's save"));

        QProcessEnvironment env = environment();
        const QString failures = home->path() + "/flock-failures";
        if (lockingFails) {
            env.insert("LD_PRELOAD", QStringLiteral(QUORINDEL_FLOCK_FAILURE_SHIM));
            env.insert("QUORINDEL_FLOCK_FAILURES", "80");
            env.insert("QUORINDEL_FLOCK_LOG", failures);
            // The shim is loaded before the sanitizer's runtime (in that build).
            env.insert("ASAN_OPTIONS",
                       env.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        }
        QProcess second;
        QByteArray out;
        startWaitingLaunch(second, save, out, env);
        if (QTest::currentTestFailed())
            return;
        if (lockingFails) {
            // A copy that took the failure for a free lock would run and ask
            // no more; this one keeps asking while the first copy runs.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(failures).size() >= 6, 20000);
            QCOMPARE(second.state(), QProcess::Running);
            out += second.readAllStandardOutput();
            QVERIFY2(!out.contains("shown"), "a second copy came up");
            QVERIFY(QFileInfo::exists(save));
        }

        QVERIFY(terminate(first));
        QVERIFY(waitForLine(second, "shown", out));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(save), 10000);
        QCOMPARE(readFile(settingsFolder() + "/instance.lock").split('\n').value(0),
                 QByteArray::number(second.processId()));
        QVERIFY(terminate(second));
    }

    // A copy that answers on the socket but holds no lock (one started by
    // an earlier build) is the one running: a start that takes the locks
    // asks it to come forward and ends, with no window of its own.
    void aCopyThatAnswersWithoutALockIsBroughtForward() {
        QLocalServer earlier;
        earlier.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(earlier.listen(platform::SingleInstance::defaultSocketPath()));
        int requests = 0;
        connect(&earlier, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* client = earlier.nextPendingConnection()) {
                connect(client, &QLocalSocket::readyRead, client, [&requests, client] {
                    while (client->canReadLine()) {
                        if (client->readLine() == "reopen\n") {
                            ++requests;
                            client->write("ok\n");
                        }
                    }
                });
            }
        });

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(second.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += second.readAllStandardOutput(),
                                  out.contains("shown") || second.state() == QProcess::NotRunning),
                                 60000);
        QVERIFY2(!out.contains("shown"), "a second copy came up");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(requests, 1);
    }

    // Starts released together leave one copy, also where neither folder
    // lends a lock file: both read-only with none there yet, something
    // else standing where the lock files go. No start waits on what stands
    // there (a FIFO would hold an open for good), and the copy that runs
    // hears SIGTERM.
    void startsReleasedTogetherLeaveOneCopy_data() {
        QTest::addColumn<QString>("folders");
        QTest::addColumn<int>("rounds");
        QTest::newRow("read-only folders, no lock file yet") << "read-only" << 20;
        QTest::newRow("a folder where each lock file goes") << "folder" << 20;
        QTest::newRow("a FIFO where the settings lock file goes") << "fifo" << 3;
        QTest::newRow("a FIFO where each lock file goes") << "fifos" << 3;
    }
    void startsReleasedTogetherLeaveOneCopy() {
        QFETCH(QString, folders);
        QFETCH(int, rounds);
        // Met as a plain user meets them: root would open a FIFO for
        // writing, which never waits.
        if (!testsupport::canDropFileOverrides())
            QSKIP("cannot drop the right to pass over file modes here");
        std::optional<testsupport::SmallDisk> settingsDisk;
        std::optional<testsupport::SmallDisk> dataDisk;
        const QStringList lockFiles{settingsFolder() + "/instance.lock",
                                    dataFolder() + "/instance.lock"};
        if (folders == "read-only") {
            settingsDisk.emplace(settingsFolder(), 1024 * 1024);
            dataDisk.emplace(dataFolder(), 1024 * 1024);
            if (!settingsDisk->isMounted() || !dataDisk->isMounted())
                QSKIP(qPrintable("cannot mount a small file system here: " +
                                 settingsDisk->error() + dataDisk->error()));
            QVERIFY(settingsDisk->setReadOnly(true) && dataDisk->setReadOnly(true));
        } else {
            for (const QString& file : lockFiles) {
                QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
                if (folders == "folder")
                    QVERIFY(QDir().mkdir(file));
                else if (folders == "fifos" || file == lockFiles.front())
                    QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0400) == 0);
            }
        }

        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QProcess>> launches;
            const int shown = releaseTogether(launches, 3, true);
            QVERIFY2(shown == 1, qPrintable(QString("round %1: %2 copies came up")
                                                .arg(round + 1)
                                                .arg(shown)));
            for (auto& launch : launches)
                if (launch->state() != QProcess::NotRunning)
                    QVERIFY(terminate(*launch));
        }
    }

    // A lock file the running copy cannot rewrite keeps what an earlier run
    // wrote there (a process and a socket long gone): a second start that
    // finds nobody at that socket asks the usual one and hands over at once.
    void aStaleLockFileDoesNotOutweighTheRunningCopy() {
        testsupport::SmallDisk settingsDisk(settingsFolder(), 1024 * 1024);
        if (!settingsDisk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + settingsDisk.error()));
        QVERIFY(writeFile(settingsFolder() + "/instance.lock", "4242\n/nonexistent/q.sock\n"));
        QVERIFY(settingsDisk.setReadOnly(true));
        QProcess first;
        QVERIFY(startAndWaitShown(first));

        QProcess second;
        second.setProcessEnvironment(environment());
        QElapsedTimer timer;
        timer.start();
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(20000));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardOutput().contains("shown"));
        QVERIFY(!second.readAllStandardError().contains("4242"));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(terminate(first));
    }

    // However the second start reaches the same folders, it brings the
    // running copy forward and ends without a window of its own: the copy
    // that runs listens somewhere, whatever its folders' lengths and a
    // runtime folder where no socket can be made.
    void startsThatSeeTheFoldersDifferentlyNeverBothRun_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("another runtime folder") << "runtime";
        QTest::newRow("no runtime folder") << "no runtime";
        QTest::newRow("other temporary folders, no runtime folder") << "tmpdir";
        QTest::newRow("config folder through a link") << "link";
        QTest::newRow("only the data folder shared") << "data";
        QTest::newRow("runtime folder too long for a socket") << "long";
        QTest::newRow("long temporary and cache folders, no runtime folder") << "long tmpdir";
        QTest::newRow("a read-only runtime folder") << "read-only runtime";
    }
    void startsThatSeeTheFoldersDifferentlyNeverBothRun() {
        QFETCH(QString, how);
        const auto privateFolder = [this](const QString& name) {
            const QString folder = home->path() + "/" + name;
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return folder;
        };
        QProcessEnvironment firstEnvironment = environment();
        QProcessEnvironment secondEnvironment = environment();
        std::optional<QTemporaryDir> shortRuntime;
        std::optional<testsupport::SmallDisk> runtimeDisk;
        if (how == "runtime") {
            secondEnvironment.insert("XDG_RUNTIME_DIR", privateFolder("other-runtime"));
        } else if (how == "no runtime") {
            secondEnvironment.remove("XDG_RUNTIME_DIR");
        } else if (how == "tmpdir") {
            firstEnvironment.remove("XDG_RUNTIME_DIR");
            secondEnvironment.remove("XDG_RUNTIME_DIR");
            firstEnvironment.insert("TMPDIR", privateFolder("tmp-1"));
            secondEnvironment.insert("TMPDIR", privateFolder("tmp-2"));
        } else if (how == "link") {
            QVERIFY(QFile::link(home->configHome(), home->path() + "/config-link"));
            secondEnvironment.insert("XDG_CONFIG_HOME", home->path() + "/config-link");
        } else if (how == "data") {
            secondEnvironment.insert("XDG_CONFIG_HOME", privateFolder("other-config"));
        } else if (how == "long") {
            const QString runtime = privateFolder(QString(110, 'r'));
            firstEnvironment.insert("XDG_RUNTIME_DIR", runtime);
            secondEnvironment.insert("XDG_RUNTIME_DIR", runtime);
        } else if (how == "long tmpdir") {
            for (QProcessEnvironment* env : {&firstEnvironment, &secondEnvironment}) {
                env->remove("XDG_RUNTIME_DIR");
                env->insert("TMPDIR", privateFolder(QString(64, 't')));
                env->insert("XDG_CACHE_HOME", privateFolder(QString(64, 'c')));
            }
        } else if (how == "read-only runtime") {
            // As short as a session's: only its being read-only turns the
            // socket away.
            shortRuntime.emplace("/tmp/XXXXXX");
            runtimeDisk.emplace(shortRuntime->path(), 1024 * 1024);
            if (!runtimeDisk->isMounted())
                QSKIP(qPrintable("cannot mount a small file system here: " + runtimeDisk->error()));
            QVERIFY(runtimeDisk->setReadOnly(true));
            firstEnvironment.insert("XDG_RUNTIME_DIR", shortRuntime->path());
            secondEnvironment.insert("XDG_RUNTIME_DIR", shortRuntime->path());
        }

        QProcess first;
        first.setProcessEnvironment(firstEnvironment);
        first.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QByteArray out;
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(waitForLine(first, "shown", out));

        QProcess second;
        second.setProcessEnvironment(secondEnvironment);
        second.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        QVERIFY(second.waitForStarted(10000));
        QVERIFY2(!watchLaunch(second, false).contains("shown"), "a second copy came up");
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(terminate(first));
    }
};

QUORINDEL_TEST(LaunchTest)
#include "tst_Launch.moc"
