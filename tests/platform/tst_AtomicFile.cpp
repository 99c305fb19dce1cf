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

    void aLinkedFileIsReplacedAndStaysLinked() {
        QVERIFY(putFile(folder + "/real.json", "old"));
        QVERIFY(QFile::link(folder + "/real.json", folder + "/link.json"));
        QVERIFY(platform::AtomicFile::write(folder + "/link.json", "new").ok());
        QVERIFY(QFileInfo(folder + "/link.json").isSymLink());
        QCOMPARE(atomicFileContents(folder + "/real.json"), QByteArray("new"));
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

    // The window is told once when files start failing for lack of room and
    // once when every one of them was saved again.
    void storageStatusFollowsTheFilesThatFailed() {
        QSignalSpy changes(&StorageStatus::instance(), &StorageStatus::outOfSpaceChanged);
        const QString a = folder + "/a.json";
        const QString b = folder + "/b.json";
        {
            testsupport::FileSizeLimit full(16);
            QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
            QVERIFY(!platform::AtomicFile::write(b, QByteArray(100, 'b')).ok());
            QVERIFY(!platform::AtomicFile::write(a, QByteArray(100, 'a')).ok());
        }
        QVERIFY(StorageStatus::instance().isOutOfSpace());
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), true);

        QVERIFY(platform::AtomicFile::write(a, "saved").ok());
        QVERIFY(StorageStatus::instance().isOutOfSpace());
        QVERIFY(platform::AtomicFile::write(b, "saved").ok());
        QVERIFY(!StorageStatus::instance().isOutOfSpace());
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
    }
};

QUORINDEL_TEST(AtomicFileTest)
#include "tst_AtomicFile.moc"
