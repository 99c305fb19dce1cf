#include "platform/AtomicFile.h"
#include "platform/DiskSpace.h"
#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using platform::SaveProblem;
using platform::StorageStatus;
using platform::AtomicFile::Access;
using testsupport::modeOf;

Q_DECLARE_METATYPE(Access)
Q_DECLARE_METATYPE(SaveProblem)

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

qint64 inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
}

// Counts what is made in a folder from now on: any save into it makes a
// file there, even one that fails for lack of room.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                                      IN_CREATE | IN_MOVED_TO) >= 0;
    }
    ~FolderWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_watching; }
    int madeSoFar() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                ++m_made;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_made;
    }

private:
    int m_fd;
    bool m_watching = false;
    int m_made = 0;
};

// The system's free space, each time it is asked counted: how often the
// saves waiting for room looked.
struct CountedFreeSpace {
    // Shared with the answer, which a save being tried again may still be
    // asking when a failing test ends.
    std::shared_ptr<std::atomic<int>> counter = std::make_shared<std::atomic<int>>(0);
    int looks() const { return *counter; }
    CountedFreeSpace() {
        platform::setAvailableDiskBytesForTesting(
            [counter = counter](const QString& path) -> qint64 {
                ++*counter;
                const QFileInfo info(path);
                const QString folder = info.isDir() ? path : info.absolutePath();
                struct statvfs space {};
                if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0)
                    return -1;
                return qint64(space.f_bavail) * qint64(space.f_frsize);
            });
    }
    ~CountedFreeSpace() { platform::setAvailableDiskBytesForTesting({}); }
};

constexpr qint64 kMiB = 1024 * 1024;
// Long enough for a few looks at the free space, which come every few
// seconds.
constexpr int kRoomWaitMs = 12000;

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
        // Narrowing clears the others' bits and adds none of the owner's.
        QTest::newRow("private, was read-only for all") << Access::ownerOnly << 0444 << 0400;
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

    // A real file system that is full: "No space left on device".
    void aFullFileSystemKeepsTheOldFile() {
        testsupport::SmallDisk disk(folder + "/small", 64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk.error()));
        const QString path = disk.path() + "/settings.json";
        const auto first = platform::AtomicFile::write(path, QByteArray(10000, 'o'));
        QVERIFY2(first.ok(), qPrintable(first.message));
        QVERIFY(disk.fill());
        const auto second = platform::AtomicFile::write(path, QByteArray(20000, 'n'));

        QVERIFY(!second.ok());
        QCOMPARE(second.error, ENOSPC);
        QVERIFY(second.noSpace());
        QCOMPARE(atomicFileContents(path), QByteArray(10000, 'o'));
        QCOMPARE(filesIn(disk.path()), (QStringList{".filler", "settings.json"}));
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::diskFull);
    }

    // A save that waits for room is tried again only once the disk holds
    // its bytes and as much again: the saves that go on meanwhile never
    // write it, so it never takes the last bytes of the disk. Once room is
    // made it lands by itself within seconds, on a small disk too: a file
    // of a few megabytes does not wait for the space a download keeps free.
    void aSaveWaitingForRoomNeitherEatsTheLastBytesNorWaitsForAnotherSave() {
        testsupport::SmallDisk disk(folder + "/small", 16 * kMiB);
        if (!disk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk.error()));
        CountedFreeSpace freeSpace;
        const QString waiting = disk.path() + "/waiting";
        const QString saving = disk.path() + "/saving";
        QVERIFY(QDir().mkpath(waiting) && QDir().mkpath(saving));
        const QString big = waiting + "/records.json";
        QVERIFY(platform::AtomicFile::write(big, "old").ok());
        const qint64 oldInode = inodeOf(big);
        QVERIFY(disk.fill());
        const QByteArray records(4 * kMiB, 'r');
        const auto failed = platform::AtomicFile::write(big, records);
        QCOMPARE(failed.error, ENOSPC);
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::diskFull);

        // Room for the file, not for the file and as much again.
        QVERIFY(disk.leaveFree(records.size() + 2 * kMiB));
        FolderWatch watch(waiting);
        QVERIFY(watch.isWatching());
        for (int i = 0; i < 20; ++i) {
            const auto saved = platform::AtomicFile::write(saving + "/settings.json",
                                                           QByteArray(1000, char('a' + i)));
            QVERIFY2(saved.ok(), qPrintable(saved.message));
            QVERIFY2(disk.available() >= records.size(),
                     qPrintable(QString::number(disk.available())));
        }
        // It has looked at the free space since, twice, and written nothing.
        const int looks = freeSpace.looks();
        const bool looked =
            QTest::qWaitFor([&] { return freeSpace.looks() >= looks + 2; }, kRoomWaitMs);
        QCOMPARE(watch.madeSoFar(), 0);
        QVERIFY2(disk.available() >= records.size(),
                 qPrintable(QString::number(disk.available())));
        QCOMPARE(inodeOf(big), oldInode);
        QCOMPARE(atomicFileContents(big), QByteArray("old"));
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::diskFull);
        QVERIFY(looked);

        // Room is made, and nothing else is saved.
        QVERIFY(disk.leaveFree(2 * records.size() + kMiB));
        QTRY_COMPARE_WITH_TIMEOUT(atomicFileContents(big), records, kRoomWaitMs);
        QTRY_COMPARE(StorageStatus::instance().problem(), SaveProblem::none);
        QVERIFY(disk.available() >= records.size());
        QCOMPARE(filesIn(waiting), QStringList{"records.json"});
    }

    // A small file waits for a small margin only: with a megabyte free
    // beside it, it lands.
    void aSmallSaveLandsOnceAMegabyteIsFree() {
        testsupport::SmallDisk disk(folder + "/small", 16 * kMiB);
        if (!disk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk.error()));
        const QString settings = disk.path() + "/settings.json";
        QVERIFY(platform::AtomicFile::write(settings, "old").ok());
        QVERIFY(disk.fill());
        const QByteArray changed(8000, 's');
        QVERIFY(!platform::AtomicFile::write(settings, changed).ok());
        QVERIFY(disk.leaveFree(kMiB / 2));
        platform::StorageStatus::lookForRoomNowForTesting();
        QCOMPARE(atomicFileContents(settings), QByteArray("old"));
        QVERIFY(disk.leaveFree(kMiB + 64 * 1024));
        QTRY_COMPARE_WITH_TIMEOUT(atomicFileContents(settings), changed, kRoomWaitMs);
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::none);
    }

    // What room cannot mend is not tried again: a folder or file made
    // read-only stays as it is, and so does a link into a missing folder;
    // the status says why until the file's owner saves it.
    void whatRoomCannotMendWaitsForTheOwner_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<SaveProblem>("problem");
        QTest::newRow("folder made read-only") << "folder" << SaveProblem::noPermission;
        QTest::newRow("file made read-only") << "file" << SaveProblem::noPermission;
        QTest::newRow("read-only disk") << "disk" << SaveProblem::readOnly;
        QTest::newRow("link into a missing folder") << "link" << SaveProblem::folderMissing;
        QTest::newRow("file size limit") << "limit" << SaveProblem::fileTooLarge;
    }
    void whatRoomCannotMendWaitsForTheOwner() {
        QFETCH(QString, cause);
        QFETCH(SaveProblem, problem);
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::problemChanged);
        QString own = folder + "/own";
        std::optional<testsupport::SmallDisk> disk;
        if (cause == "disk") {
            disk.emplace(own, 1024 * 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable("cannot mount a small file system here: " + disk->error()));
        }
        QVERIFY(QDir().mkpath(own));
        QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
        const QString a = own + "/a.json";
        const QString missing = folder + "/missing/a.json";
        if (cause == "link")
            QVERIFY(QFile::link(missing, a));
        else
            QVERIFY(putFile(a, "old"));

        std::optional<testsupport::FileSizeLimit> limit;
        if (cause == "folder")
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0500) == 0);
        else if (cause == "file")
            QVERIFY(::chmod(QFile::encodeName(a).constData(), 0400) == 0);
        else if (cause == "disk")
            QVERIFY(disk->setReadOnly(true));
        else if (cause == "limit")
            limit.emplace(16);
        const int ownMode = modeOf(own);
        const int fileMode = modeOf(a);
        const qint64 inode = inodeOf(a);

        platform::AtomicFile::Result failed;
        QVERIFY(testsupport::runAsPlainUser(
            [&] { failed = platform::AtomicFile::write(a, QByteArray(100, 'n')); }));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.problem(), problem);
        QCOMPARE(StorageStatus::instance().problem(), problem);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(modeOf(own), ownMode);
        QCOMPARE(modeOf(a), fileMode);
        QCOMPARE(inodeOf(a), inode);
        if (cause == "link")
            QCOMPARE(QFileInfo(a).symLinkTarget(), missing);
        else
            QCOMPARE(atomicFileContents(a), QByteArray("old"));

        // Other saves succeed (also with room to spare): it is not tried.
        FolderWatch watch(own);
        QVERIFY(watch.isWatching());
        for (int i = 0; i < 20; ++i)
            QVERIFY(platform::AtomicFile::write(folder + "/b.json", QByteArray::number(i)).ok());
        // A look for room, as the next one every few seconds would: it does
        // not try this file either.
        StorageStatus::lookForRoomNowForTesting();
        QCOMPARE(StorageStatus::instance().problem(), problem);
        QCOMPARE(watch.madeSoFar(), 0);
        QCOMPARE(changes.size(), 1);

        // Its owner saves it once it can be written.
        limit.reset();
        if (cause == "folder")
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
        else if (cause == "file")
            QVERIFY(::chmod(QFile::encodeName(a).constData(), 0600) == 0);
        else if (cause == "disk")
            QVERIFY(disk->setReadOnly(false));
        else if (cause == "link")
            QVERIFY(QDir().mkpath(QFileInfo(missing).absolutePath()));
        const auto saved = platform::AtomicFile::write(a, "saved");
        QVERIFY2(saved.ok(), qPrintable(saved.message));
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::none);
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(atomicFileContents(a), QByteArray("saved"));
    }

    void otherFailuresAreNotLackOfRoom() {
        QVERIFY(putFile(folder + "/plain", "a file, not a folder"));
        const QString path = folder + "/plain/settings.json";
        const auto result = platform::AtomicFile::write(path, "{}");
        QVERIFY(!result.ok());
        QVERIFY(!result.noSpace());
        QVERIFY2(result.message.contains(path), qPrintable(result.message));
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::folderMissing);
        QVERIFY(!platform::AtomicFile::write(QStringLiteral("relative.json"), "{}").ok());
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::folderMissing);
    }

    // The window is told once when files start failing for lack of room.
    // Once there is room again, the files that failed are saved again with
    // what they were to hold, and the window is told once that every file
    // is saved.
    void storageStatusFollowsTheFilesThatFailed() {
        testsupport::SmallDisk disk(folder + "/small", 16 * kMiB);
        if (!disk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk.error()));
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::problemChanged);
        const QString a = disk.path() + "/files/a.json";
        const QString b = disk.path() + "/files/b.json";
        const QString c = disk.path() + "/files/c.json";
        QVERIFY(platform::AtomicFile::write(c, "c before").ok());
        QVERIFY(disk.fill());
        QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
        QVERIFY(!platform::AtomicFile::write(b, QByteArray(100, 'b')).ok());
        QVERIFY(!platform::AtomicFile::write(c, QByteArray(90, 'c')).ok());
        QVERIFY(!platform::AtomicFile::write(c, QByteArray(100, 'c')).ok());
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::diskFull);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(atomicFileContents(c), QByteArray("c before"));

        QVERIFY(disk.leaveFree(2 * kMiB));
        QVERIFY(platform::AtomicFile::write(a, "saved").ok());
        QTRY_COMPARE_WITH_TIMEOUT(StorageStatus::instance().problem(), SaveProblem::none,
                                  kRoomWaitMs);
        QCOMPARE(atomicFileContents(a), QByteArray("saved"));
        QCOMPARE(atomicFileContents(b), QByteArray(100, 'b'));
        QCOMPARE(atomicFileContents(c), QByteArray(100, 'c'));
        QCOMPARE(filesIn(disk.path() + "/files"), (QStringList{"a.json", "b.json", "c.json"}));
        QTRY_COMPARE(changes.size(), 2);
    }

    // What happens to a file between its failed save and the moment there
    // is room decides whether it is saved again: a newer save, a removal
    // through the application or another program's change wins (that
    // change is seen at the next look at the free space, room or not).
    void aFailedSaveIsTriedAgainOnlyWhileItStillMatters_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("stillCounted"); // until there is room
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("nothing") << "" << true << QByteArray(100, 'a');
        QTest::newRow("saved by its owner") << "save" << false << QByteArray("newer");
        QTest::newRow("removed through the application")
            << "remove" << false << QByteArray("<missing>");
        QTest::newRow("written by another program") << "other" << false << QByteArray("theirs");
        QTest::newRow("its folder removed") << "folder" << false << QByteArray("<missing>");
    }
    void aFailedSaveIsTriedAgainOnlyWhileItStillMatters() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, stillCounted);
        QFETCH(QByteArray, after);
        testsupport::SmallDisk disk(folder + "/small", 16 * kMiB);
        if (!disk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + disk.error()));
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::problemChanged);
        const QString own = disk.path() + "/own";
        const QString a = own + "/a.json";
        QVERIFY(QDir().mkpath(own));
        QVERIFY(disk.fill());
        QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
        QTRY_COMPARE(changes.size(), 1);

        // A little room: enough for the changes below, not for a retry.
        QVERIFY(disk.leaveFree(64 * 1024));
        if (meanwhile == "save")
            QVERIFY(platform::AtomicFile::write(a, "newer").ok());
        else if (meanwhile == "remove")
            QVERIFY(platform::AtomicFile::remove(a).ok());
        else if (meanwhile == "other")
            QVERIFY(putFile(a, "theirs"));
        else if (meanwhile == "folder")
            QVERIFY(QDir(own).removeRecursively());
        if (stillCounted)
            QCOMPARE(StorageStatus::instance().problem(), SaveProblem::diskFull);
        else
            QTRY_COMPARE_WITH_TIMEOUT(StorageStatus::instance().problem(), SaveProblem::none,
                                      kRoomWaitMs);

        QVERIFY(disk.leaveFree(2 * kMiB));
        QTRY_COMPARE_WITH_TIMEOUT(StorageStatus::instance().problem(), SaveProblem::none,
                                  kRoomWaitMs);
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
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::fileTooLarge);
        const auto removed = platform::AtomicFile::remove(never);
        QVERIFY2(removed.ok(), qPrintable(removed.message));
        QCOMPARE(StorageStatus::instance().problem(), SaveProblem::none);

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
