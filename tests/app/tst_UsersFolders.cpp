/*
 * Runs the built program as a separate process in a temporary home with a fake backend. Each data
 * row sets up something a user might have: read-only or unreadable settings, a read-only data
 * folder, dangling settings links, or no HOME at all. After a start and a quit, the test checks
 * that the set-up is unchanged. The helpers describe each kept path as one string, so a QCOMPARE
 * of the before and after lists catches a changed mode, changed bytes or a replaced file. Rows
 * without a home swap /etc/passwd for the run only. Folders the program may have made in the file
 * system's root are removed before any verdict is given.
 */
#include "support/FakeBackend.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What is at `path` as its user would compare it: nothing, a link and the
// text it holds, a folder and its mode, or a file (which one), its mode and
// its bytes.
QString describe(const QString& path) {
    // lstat rather than stat, so a link is described as itself and not followed; a path that
    // cannot be examined reads as "nothing".
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return QStringLiteral("nothing");
    // Keeps only the permission and special bits, in octal: a folder set to 0500 reads "500".
    const QString mode = QString::number(info.st_mode & 07777, 8);
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // readlink writes no terminating NUL and returns -1 on failure; the clamp to 0 on the next
        // line turns a failed read into an empty target instead of a negative size.
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        return QStringLiteral("link to ") +
               QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0))));
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder ") + mode;
    // The inode is part of the description, so a file replaced by a new one with the same bytes
    // and mode still counts as changed; a file that cannot be opened hashes as empty bytes.
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QStringLiteral("file %1, mode %2, %3")
        .arg(info.st_ino)
        .arg(mode, QString::fromLatin1(
                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// Prefixes each description with its path, so a failing comparison shows which entry differs.
QStringList describeAll(const QStringList& paths) {
    QStringList described;
    for (const QString& path : paths)
        described << path + ": " + describe(path);
    return described;
}

// The folders a program with no home would make in the file system's root.
const QStringList kRootFolders{"/.config", "/.local", "/.cache"};

// Lists only the folders that exist, in kRootFolders' order, so equal lists before and after mean
// nothing new appeared there.
QStringList inTheRoot() {
    QStringList there;
    for (const QString& folder : kRootFolders)
        if (QFileInfo::exists(folder))
            there << folder;
    return there;
}

// /etc/passwd with this user's home replaced by `home`.
QByteArray passwordsWithHome(const QString& home) {
    // An unreadable database yields an empty array.
    QFile file(QStringLiteral("/etc/passwd"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = file.readAll().split('\n');
    for (QByteArray& line : lines) {
        QByteArrayList fields = line.split(':');
        // Only a line with exactly seven colon-separated fields whose third field, the uid, equals
        // the running user's is changed; the sixth field is the home, so
        // "u:x:1000:1000::/home/u:/bin/sh" with home "/tmp/h/account" becomes
        // "u:x:1000:1000::/tmp/h/account:/bin/sh".
        if (fields.size() == 7 && fields[2].toUInt() == ::getuid()) {
            fields[5] = QFile::encodeName(home);
            line = fields.join(':');
        }
    }
    // Splitting and joining on the same separator keeps a trailing newline as an empty last entry.
    return lines.join('\n');
}

// True only when the file opens and parses to a JSON object with a top-level "app.deviceUUID" key;
// text that does not parse gives an empty object, hence false.
bool hasDeviceIdentity(const QString& settingsFile) {
    QFile file(settingsFile);
    return file.open(QIODevice::ReadOnly) &&
           QJsonDocument::fromJson(file.readAll()).object().contains("app.deviceUUID");
}

} // namespace

// The real program, started and quit as its user would, among folders, files
// and links the user set up: what they set up stays as it is.
class UsersFoldersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<testsupport::FakeBackend> backend;

    QProcessEnvironment environment(bool withHome) const {
        // Starts from the runner's own environment, so everything not set or removed below is
        // inherited by the program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window be created without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORINDEL_REPORT_SHOWN", "1");
        // Both origins point at the fake backend made in init.
        env.insert("QUORINDEL_BACKEND_ORIGIN", backend->origin().toString());
        env.insert("QUORINDEL_SITE_ORIGIN", backend->origin().toString());
        env.remove("APPEARANCE");
        // Without a home nor the folders' variables; the runtime folder
        // stays the temporary home's, where the program's sockets go.
        if (!withHome)
            for (const char* name :
                 {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
                env.remove(name);
        return env;
    }

    // Starts the program as a user without root's pass over file modes,
    // waits for its window and quits it as the desktop does.
    static QString startAndQuit(const QProcessEnvironment& env) {
        // Standard output and standard error are separate channels; standard error is read only
        // for the failure text.
        QProcess process;
        process.setProcessEnvironment(env);
        // The modifier runs in the child after the fork, so only the program loses root's pass
        // over file modes, not the test.
        process.setChildProcessModifier([] { testsupport::dropFileOverridesForChild(); });
        process.start(QStringLiteral(QUORINDEL_EXECUTABLE), {});
        // Each failure returns a message instead of failing the test, so the caller can still
        // restore the password database and clear the root folders first.
        if (!process.waitForStarted(10000))
            return QStringLiteral("did not start");
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Polls in 100 ms steps until "shown\n" has arrived, 30 s have passed or the process has
        // exited; output is accumulated because the line may come split across reads.
        while (!out.contains("shown\n") && timer.elapsed() < 30000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        if (!out.contains("shown\n"))
            return QStringLiteral("no window: ") +
                   QString::fromLocal8Bit(process.readAllStandardError());
        ::kill(pid_t(process.processId()), SIGTERM);
        // Only a normal exit with code 0 within 20 s counts, so a crash while writing to a
        // read-only folder fails the row.
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return QStringLiteral("did not quit normally: ") +
                   QString::fromLocal8Bit(process.readAllStandardError());
        // An empty string means the program started, showed its window and quit cleanly.
        return {};
    }

private Q_SLOTS:
    void init() {
        // A fresh home and backend for each row, so one row's files never reach the next.
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<testsupport::FakeBackend>();
        backend->serveRemoteConfig();
    }
    void cleanup() {
        // Torn down in the reverse order of creation.
        backend.reset();
        home.reset();
    }

    // Each row's string selects a branch in the test; in the "settings …" rows the third
    // space-separated word is an octal mode.
    void whatTheUserSetUpStaysAsItIs_data() {
        QTest::addColumn<QString>("setUp");
        QTest::newRow("settings folder read-only") << "settings folder 500";
        QTest::newRow("settings folder read-only, open to its group") << "settings folder 550";
        QTest::newRow("settings file read-only") << "settings file 400";
        QTest::newRow("settings file unreadable") << "settings file 0";
        QTest::newRow("data folder read-only") << "data folder 500";
        QTest::newRow("settings link to a file not there yet") << "link to a new file";
        QTest::newRow("settings link into a missing folder") << "link into a missing folder";
        QTest::newRow("no HOME, a home in the password database") << "home from passwords";
        QTest::newRow("no HOME, no home to be found") << "no home";
    }
    void whatTheUserSetUpStaysAsItIs() {
        QFETCH(QString, setUp);
        if (!testsupport::canDropFileOverrides())
            QSKIP("cannot run the program without root's pass over file modes");
        const QString settings = home->configHome() + "/Quorindel";
        const QString defaults = settings + "/defaults.json";
        const QString data = home->dataHome() + "/Quorindel Mac";
        const QString dotfiles = home->path() + "/dotfiles";
        const QString account = home->path() + "/account";
        // A home the password database names but which is not there. (The
        // sound library makes its own folder in it all the same.)
        const QString nowhere = home->path() + "/gone";
        // Makes the parent folders, writes every byte, then sets the mode; the chmod comes last so
        // that modes such as 0400 or 0 cannot block the write.
        const auto put = [](const QString& path, const QByteArray& bytes, int mode) {
            QFile file(path);
            return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
                   file.write(bytes) == bytes.size() &&
                   ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
        };
        const auto chmodTo = [](const QString& path, int mode) {
            return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
        };
        // A setting of the user's own, which must survive byte for byte.
        const QByteArray mine = R"({"user.kept": {"type": "string", "value": "mine"}})";

        // What the user set up, and what must be as it was after a quit.
        QStringList kept;
        // Set only in the no-home rows and reset straight after startAndQuit, before any check can
        // return early.
        std::unique_ptr<testsupport::ReplacedFile> passwords;
        bool withHome = true;
        if (setUp.startsWith("settings")) {
            const bool folder = setUp.startsWith("settings folder");
            // Example: "settings folder 550".section(' ', 2) is "550", read in base 8 as 0550;
            // "settings file 0" gives 0.
            const int mode = setUp.section(' ', 2).toInt(nullptr, 8);
            // Folder rows keep the file at 0600 and give the folder the row's mode; file rows keep
            // the folder at 0700 and give the file the row's mode.
            QVERIFY(put(defaults, mine, folder ? 0600 : mode));
            QVERIFY(chmodTo(settings, folder ? mode : 0700));
            kept << defaults;
            // At 0550 the folder itself is left out of kept, because it is expected to end as 500
            // (checked at the end); the file inside must still be unchanged.
            if (mode != 0550)
                kept << settings;
        } else if (setUp == "data folder 500") {
            QVERIFY(put(data + "/translationHistory.json", "[]", 0600));
            QVERIFY(chmodTo(data, 0500));
            kept << data << data + "/translationHistory.json";
        } else if (setUp == "link to a new file") {
            QVERIFY(QDir().mkpath(dotfiles) && QDir().mkpath(settings));
            QVERIFY(chmodTo(dotfiles, 0755));
            // A relative link, resolved from the settings folder, to a file that does not exist
            // yet: the program is expected to write through it.
            QVERIFY(QFile::link("../../dotfiles/quorindel.json", defaults));
            // The link and the dotfiles folder must stay as they are; the check at the end
            // requires the device identity to have been written into the link's target.
            kept << defaults << dotfiles;
        } else if (setUp == "link into a missing folder") {
            QVERIFY(QDir().mkpath(settings));
            QVERIFY(QFile::link(home->path() + "/missing/quorindel.json", defaults));
            // The missing folder and a ".corrupt" copy both read "nothing" before, and must still
            // read "nothing" after.
            kept << defaults << home->path() + "/missing" << defaults + ".corrupt";
        } else {
            // The two rows without HOME; the program must find its home through the password
            // database.
            withHome = false;
            if (setUp == "home from passwords") {
                QVERIFY(QDir().mkpath(account) && chmodTo(account, 0700));
                kept << account;
            }
            passwords = std::make_unique<testsupport::ReplacedFile>(
                "/etc/passwd", passwordsWithHome(setUp == "no home" ? nowhere : account));
            if (!passwords->isActive())
                QSKIP(
                    qPrintable("cannot replace the password database here: " + passwords->error()));
        }
        // Snapshot taken after the set-up and before the run.
        const QStringList before = describeAll(kept);
        const QStringList rootBefore = inTheRoot();

        const QString failure = startAndQuit(environment(withHome));
        // The real password database comes back before any check.
        passwords.reset();
        // Should the program have made folders in the root, they go again:
        // they were not there before.
        const QStringList rootAfter = inTheRoot();
        // Only folders absent before the run are removed, so anything already in the root is left
        // alone.
        for (const QString& made : rootAfter)
            if (!rootBefore.contains(made))
                QDir(made).removeRecursively();
        // Checked only after the cleanup, so a failed run still restores the root.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QCOMPARE(describeAll(kept), before);
        QCOMPARE(rootAfter, rootBefore);
        // No row may leave a ".corrupt" copy beside the settings file.
        QVERIFY(!QFileInfo::exists(defaults + ".corrupt"));
        if (setUp == "settings folder 550")
            QCOMPARE(describe(settings), QStringLiteral("folder 500"));
        if (setUp == "link to a new file")
            QVERIFY(hasDeviceIdentity(dotfiles + "/quorindel.json"));
        if (setUp == "home from passwords")
            QVERIFY(hasDeviceIdentity(account + "/.config/Quorindel/defaults.json"));
        if (setUp == "no home") {
            // None of the program's own folders may appear in the home that does not exist.
            for (const QString& ours : QStringList{nowhere + "/.config/Quorindel",
                                                   nowhere + "/.local/share/Quorindel Mac",
                                                   nowhere + "/.cache/Quorindel Mac"})
                QVERIFY2(!QFileInfo::exists(ours), qPrintable(ours));
        }
    }
};

QUORINDEL_TEST(UsersFoldersTest)
#include "tst_UsersFolders.moc"
