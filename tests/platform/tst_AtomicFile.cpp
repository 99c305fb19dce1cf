#include "platform/AtomicFile.h"
#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using platform::AtomicFile::Access;
using platform::StorageStatus;
using testsupport::modeOf;

Q_DECLARE_METATYPE(Access)

namespace {

QByteArray atomicFileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class AtomicFileTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    QString folder;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        folder = home->path() + "/files";
        QVERIFY(QDir().mkpath(folder));
    }
    void cleanup() { home.reset(); }

    void replacesTheFileWithItsModes_data() {
        QTest::addColumn<Access>("access");
        QTest::addColumn<int>("modeBefore"); // -1: no file yet
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("private, new") << Access::ownerOnly << -1 << 0600;
        QTest::newRow("private, was readable by all") << Access::ownerOnly << 0644 << 0600;
        QTest::newRow("usual, new") << Access::usual << -1 << 0644;
        QTest::newRow("usual, keeps its mode") << Access::usual << 0640 << 0640;
    }
    void replacesTheFileWithItsModes() {
        QFETCH(Access, access);
        QFETCH(int, modeBefore);
        QFETCH(int, modeAfter);
        const mode_t previous = ::umask(022);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        const QString path = folder + "/file.json";
        if (modeBefore >= 0) {
            QVERIFY(putFile(path, QByteArray(5000, 'o')));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(modeBefore)) == 0);
        }

        const auto result = platform::AtomicFile::write(path, "{\"new\": true}", access);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(atomicFileContents(path), QByteArray("{\"new\": true}"));
        QCOMPARE(modeOf(path), modeAfter);
        QCOMPARE(filesIn(folder), QStringList{"file.json"});
    }

    // A link is written through: the new file is made beside the file it
    // names and takes its place. Only the folder of the link, the
    // application's own, is narrowed; the folder it points into keeps its
    // mode, and nothing is left in either.
    void aLinkedFileIsReplacedAndStaysLinked_data() {
        QTest::addColumn<QString>("target"); // relative to the home
        QTest::addColumn<QString>("via");    // a link between, or empty
        QTest::newRow("file beside the link") << "files/real.json" << "";
        QTest::newRow("file in another folder") << "dotfiles/real.json" << "";
        QTest::newRow("link to a link in another folder")
            << "dotfiles/real.json" << "elsewhere/link.json";
    }
    void aLinkedFileIsReplacedAndStaysLinked() {
        QFETCH(QString, target);
        QFETCH(QString, via);
        const QString real = home->path() + "/" + target;
        const QString realFolder = QFileInfo(real).absolutePath();
        QVERIFY(QDir().mkpath(realFolder));
        QVERIFY(putFile(real, "old"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0644) == 0);
        QString linkTarget = real;
        if (!via.isEmpty()) {
            linkTarget = home->path() + "/" + via;
            QVERIFY(QDir().mkpath(QFileInfo(linkTarget).absolutePath()));
            QVERIFY(QFile::link(real, linkTarget));
        }
        const QString link = folder + "/link.json";
        QVERIFY(QFile::link(linkTarget, link));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        if (realFolder != folder)
            QVERIFY(::chmod(QFile::encodeName(realFolder).constData(), 0755) == 0);
        const QStringList realFolderFiles = filesIn(realFolder);

        const auto saved = platform::AtomicFile::write(link, "new");
        QVERIFY2(saved.ok(), qPrintable(saved.message));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), linkTarget);
        QCOMPARE(atomicFileContents(real), QByteArray("new"));
        QCOMPARE(modeOf(real), 0600);
        QCOMPARE(modeOf(folder), 0700);
        if (realFolder != folder)
            QCOMPARE(modeOf(realFolder), 0755);
        QCOMPARE(filesIn(realFolder), realFolderFiles);
    }

    // The disk fills up part-way through a save: the old file (or no file)
    // stays, nothing is left beside it, and the failure says why.
    void aShortWriteKeepsTheOldFile_data() {
        QTest::addColumn<bool>("hadFile");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("saved");
        QTest::newRow("replacing, cut short") << true << 3000 << false;
        QTest::newRow("new file, cut short") << false << 3000 << false;
        QTest::newRow("replacing, fits exactly") << true << 1024 << true;
    }
    void aShortWriteKeepsTheOldFile() {
        QFETCH(bool, hadFile);
        QFETCH(int, size);
        QFETCH(bool, saved);
        const QString path = folder + "/records.json";
        const QByteArray old(2000, 'o');
        if (hadFile)
            QVERIFY(platform::AtomicFile::write(path, old).ok());
        const QStringList before = filesIn(folder);

        platform::AtomicFile::Result result;
        {
            testsupport::FileSizeLimit full(1024);
            QVERIFY(full.isActive());
            result = platform::AtomicFile::write(path, QByteArray(size, 'n'));
        }
        QCOMPARE(result.ok(), saved);
        QCOMPARE(filesIn(folder), hadFile || saved ? QStringList{"records.json"} : QStringList{});
        if (saved) {
            QCOMPARE(atomicFileContents(path), QByteArray(size, 'n'));
            return;
        }
        QVERIFY(result.noSpace());
        QVERIFY2(result.message.contains(path), qPrintable(result.message));
        QCOMPARE(filesIn(folder), before);
        if (hadFile)
            QCOMPARE(atomicFileContents(path), old);
    }

    // A real file system that is full: "No space left on device". Needs the
    // right to mount (a private mount namespace on a thread of its own).
    void aFullFileSystemKeepsTheOldFile() {
        const QString mountPoint = folder + "/small";
        QVERIFY(QDir().mkpath(mountPoint));
        QString skipped;
        platform::AtomicFile::Result first;
        platform::AtomicFile::Result second;
        QByteArray kept;
        QStringList left;
        std::thread([&] {
            const QByteArray point = QFile::encodeName(mountPoint);
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k") != 0) {
                skipped = QString::fromLocal8Bit(strerror(errno));
                return;
            }
            const QString path = mountPoint + "/settings.json";
            first = platform::AtomicFile::write(path, QByteArray(10000, 'o'));
            // The rest of the disk fills up.
            QFile filler(mountPoint + "/filler");
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
                }
            filler.close();
            second = platform::AtomicFile::write(path, QByteArray(20000, 'n'));
            kept = atomicFileContents(path);
            left = filesIn(mountPoint);
            ::umount2(point.constData(), MNT_DETACH);
        }).join();
        if (!skipped.isEmpty())
            QSKIP(qPrintable("cannot mount a small file system here: " + skipped));

        QVERIFY2(first.ok(), qPrintable(first.message));
        QVERIFY(!second.ok());
        QCOMPARE(second.error, ENOSPC);
        QVERIFY(second.noSpace());
        QCOMPARE(kept, QByteArray(10000, 'o'));
        QCOMPARE(left, (QStringList{"filler", "settings.json"}));
        QTRY_VERIFY(StorageStatus::instance().isOutOfSpace());
    }

    void otherFailuresAreNotLackOfRoom() {
        QVERIFY(putFile(folder + "/plain", "a file, not a folder"));
        const QString path = folder + "/plain/settings.json";
        const auto result = platform::AtomicFile::write(path, "{}");
        QVERIFY(!result.ok());
        QVERIFY(!result.noSpace());
        QVERIFY2(result.message.contains(path), qPrintable(result.message));
        QVERIFY(!platform::AtomicFile::write(QStringLiteral("relative.json"), "{}").ok());
        QVERIFY(!StorageStatus::instance().isOutOfSpace());
    }

    // The window is told once when files start failing for lack of room.
    // Once a save succeeds there is room again: the other files that failed
    // are saved again with what they were to hold, and the window is told
    // once that every file is saved.
    void storageStatusFollowsTheFilesThatFailed() {
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::outOfSpaceChanged);
        const QString a = folder + "/a.json";
        const QString b = folder + "/b.json";
        const QString c = folder + "/c.json";
        QVERIFY(platform::AtomicFile::write(c, "c before").ok());
        {
            testsupport::FileSizeLimit full(16);
            QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
            QVERIFY(!platform::AtomicFile::write(b, QByteArray(100, 'b')).ok());
            QVERIFY(!platform::AtomicFile::write(c, QByteArray(90, 'c')).ok());
            QVERIFY(!platform::AtomicFile::write(c, QByteArray(100, 'c')).ok());
        }
        QVERIFY(StorageStatus::instance().isOutOfSpace());
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), true);
        QCOMPARE(atomicFileContents(c), QByteArray("c before"));

        QVERIFY(platform::AtomicFile::write(a, "saved").ok());
        QTRY_VERIFY(!StorageStatus::instance().isOutOfSpace());
        QCOMPARE(atomicFileContents(a), QByteArray("saved"));
        QCOMPARE(atomicFileContents(b), QByteArray(100, 'b'));
        QCOMPARE(atomicFileContents(c), QByteArray(100, 'c'));
        QCOMPARE(filesIn(folder), (QStringList{"a.json", "b.json", "c.json"}));
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
    }

    // What happens to a file between its failed save and the next save that
    // succeeds decides whether it is saved again: a newer save, a removal
    // through the application or another program's change wins.
    void aFailedSaveIsTriedAgainOnlyWhileItStillMatters_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("stillCounted"); // before the next save succeeds
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("nothing") << "" << true << QByteArray(100, 'a');
        QTest::newRow("saved by its owner") << "save" << false << QByteArray("newer");
        QTest::newRow("removed through the application")
            << "remove" << false << QByteArray("<missing>");
        QTest::newRow("written by another program") << "other" << true << QByteArray("theirs");
        QTest::newRow("its folder removed") << "folder" << true << QByteArray("<missing>");
    }
    void aFailedSaveIsTriedAgainOnlyWhileItStillMatters() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, stillCounted);
        QFETCH(QByteArray, after);
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::outOfSpaceChanged);
        const QString own = folder + "/own";
        const QString a = own + "/a.json";
        {
            testsupport::FileSizeLimit full(16);
            QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
        }
        QVERIFY(QFileInfo(own).isDir());
        QTRY_COMPARE(changes.size(), 1);

        if (meanwhile == "save")
            QVERIFY(platform::AtomicFile::write(a, "newer").ok());
        else if (meanwhile == "remove")
            QVERIFY(platform::AtomicFile::remove(a).ok());
        else if (meanwhile == "other")
            QVERIFY(putFile(a, "theirs"));
        else if (meanwhile == "folder")
            QVERIFY(QDir(own).removeRecursively());
        QCOMPARE(StorageStatus::instance().isOutOfSpace(), stillCounted);

        QVERIFY(platform::AtomicFile::write(folder + "/b.json", "b").ok());
        QTRY_VERIFY(!StorageStatus::instance().isOutOfSpace());
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(atomicFileContents(a), after);
        QCOMPARE(QFileInfo(own).isDir(), meanwhile != "folder");
        if (meanwhile != "folder")
            QCOMPARE(filesIn(own), after == "<missing>" ? QStringList{} : QStringList{"a.json"});
    }

    // A file that was never saved is removed all the same: what failed is
    // forgotten, and a link goes while the file it names stays.
    void removeForgetsTheFileAndKeepsWhatALinkNames() {
        const QString never = folder + "/never.json";
        {
            testsupport::FileSizeLimit full(16);
            QVERIFY(!platform::AtomicFile::write(never, QByteArray(100, 'n')).ok());
        }
        QVERIFY(StorageStatus::instance().isOutOfSpace());
        const auto removed = platform::AtomicFile::remove(never);
        QVERIFY2(removed.ok(), qPrintable(removed.message));
        QVERIFY(!StorageStatus::instance().isOutOfSpace());

        QVERIFY(putFile(folder + "/real.json", "kept"));
        QVERIFY(QFile::link(folder + "/real.json", folder + "/link.json"));
        QVERIFY(platform::AtomicFile::remove(folder + "/link.json").ok());
        QCOMPARE(filesIn(folder), QStringList{"real.json"});
        QCOMPARE(atomicFileContents(folder + "/real.json"), QByteArray("kept"));

        QVERIFY(QDir().mkpath(folder + "/sub"));
        const auto notAFile = platform::AtomicFile::remove(folder + "/sub");
        QVERIFY(!notAFile.ok());
        QVERIFY2(notAFile.message.contains(folder + "/sub"), qPrintable(notAFile.message));
        QVERIFY(!platform::AtomicFile::remove(QStringLiteral("relative.json")).ok());
    }
};

QUORINDEL_TEST(AtomicFileTest)
#include "tst_AtomicFile.moc"
