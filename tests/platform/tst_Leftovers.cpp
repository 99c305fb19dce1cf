/*
 * Tests the leftover sweep: which names count as an atomic save's temporary file or as a marked
 * temporary name, and what Leftovers::remove deletes from a folder. Each test runs in a fresh
 * temporary home with a kept subfolder made by init. The helpers plant files, backdate entries by
 * an hour so the sweep sees them as left by an earlier run, and check presence without following
 * links. The sweep test also puts files outside the folder and links to them there, to show the
 * sweep does not follow links.
 */
#include "platform/AtomicFile.h"
#include "platform/Leftovers.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Leftovers::Kind;

namespace {

// Creates missing parent folders first, and returns true only when every byte was written.
bool plant(const QString& path, const QByteArray& bytes = "left") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes `path` (a link itself, not what it names) look an hour old: left by
// a run before this one.
bool backdate(const QString& path) {
    // Sets both the access and the modification time to now minus 3600 seconds.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// exists() follows links and is false for a dangling one, so isSymLink() catches a link whatever
// it points at.
bool onDisk(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

class LeftoversTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // The sweep target, home/kept, which init recreates for every test.
    QString folder;

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        folder = home->path() + "/kept";
        QVERIFY(QDir().mkpath(folder));
    }
    void cleanup() { home.reset(); }

    // The temporary file a real atomic save makes carries a name the sweep
    // takes for a leftover: caught as it is created.
    void anAtomicSavesTemporaryNameIsALeftoverName_data() {
        QTest::addColumn<QString>("kept");
        QTest::newRow("settings") << "defaults.json";
        QTest::newRow("token") << "userAccount.token";
        QTest::newRow("settings set aside") << "defaults.json.corrupt.2";
    }
    void anAtomicSavesTemporaryNameIsALeftoverName() {
        QFETCH(QString, kept);
        // Non-blocking, so the read loop below ends with -1 once no events are left instead of
        // waiting.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) >= 0);
        // A real atomic save. Only IN_CREATE is watched, so the rename over the kept name, which
        // is a move, does not show up and only the temporary file is seen.
        QVERIFY(platform::AtomicFile::write(folder + '/' + kept, "{}").ok());
        QStringList created;
        alignas(inotify_event) char buffer[4096];
        ssize_t size;
        while ((size = ::read(watch, buffer, sizeof buffer)) > 0) {
            // Events are packed back to back: each is the fixed header followed by len bytes of
            // padded name.
            for (char* p = buffer; p < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len)
                    created << QFile::decodeName(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        // Exactly one file was created, and that is the temporary one.
        QCOMPARE(created.size(), 1);
        QVERIFY2(created.first().startsWith(kept + '.' + platform::Leftovers::kMark),
                 qPrintable(created.first()));
        QVERIFY2(platform::Leftovers::isSaveLeftoverName(created.first()),
                 qPrintable(created.first()));
    }

    // Only a name with the application's mark is a save's leftover: a copy
    // the user made beside a kept file never is, whatever it is called.
    void leftoverNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        const QString mark = platform::Leftovers::kMark;
        // A leftover name is the kept name, a dot, the mark and exactly six letters or digits.
        QTest::newRow("settings") << "defaults.json." + mark + "Ab12Cd" << true;
        QTest::newRow("history") << "translationHistory.json." + mark + "ZZZZZZ" << true;
        QTest::newRow("token") << "userAccount.token." + mark + "000000" << true;
        QTest::newRow("set-aside settings") << "defaults.json.corrupt.2." + mark + "q1W2e3" << true;
        QTest::newRow("the kept file") << "defaults.json" << false;
        QTest::newRow("five characters") << "defaults.json." + mark + "Ab12C" << false;
        QTest::newRow("seven characters") << "defaults.json." + mark + "Ab12Cde" << false;
        QTest::newRow("not a letter or digit") << "defaults.json." + mark + "Ab-2Cd" << false;
        // The kept part before the dot may not be empty.
        QTest::newRow("nothing before the dot") << "." + mark + "Ab12Cd" << false;
        // A trailing newline must not slip past the match.
        QTest::newRow("a line end after it") << "defaults.json." + mark + "Ab12Cd\n" << false;
        QTest::newRow("a set-aside copy") << "textTranslator.json.too-long" << false;
        // Copies a user might make, including one with six characters after a dot but no mark.
        for (const char* copy :
             {"defaults.json.backup", "notes.json.v2copy", "translationHistory.json.240501",
              "defaults.json.before", "defaults.json.bak", "defaults.json.orig12",
              "defaults.json.Ab12Cd", "userAccount.token.000000"})
            QTest::newRow(copy) << copy << false;
    }
    void leftoverNames() {
        QFETCH(QString, name);
        QFETCH(bool, leftover);
        QCOMPARE(platform::Leftovers::isSaveLeftoverName(name), leftover);
    }

    // The names of temporary files and folders: what newMarkedName makes,
    // and nothing it does not.
    void markedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("marked");
        const QString mark = platform::Leftovers::kMark;
        const QString uuid = "0F8E3C2A-6B1D-4E57-9A0C-3D2B1E4F5A6B";
        // The name newMarkedName itself makes must be recognised.
        QTest::newRow("made") << platform::Leftovers::newMarkedName(u"chunks-", u".wav") << true;
        // Written out in full: the prefix, the mark, an upper-case 36-character UUID and the
        // suffix.
        QTest::newRow("written out") << "chunks-" + mark + uuid + ".wav" << true;
        QTest::newRow("no mark") << "chunks-" + uuid + ".wav" << false;
        QTest::newRow("lower-case UUID") << "chunks-" + mark + uuid.toLower() + ".wav" << false;
        QTest::newRow("short UUID") << "chunks-" + mark + uuid.chopped(1) + ".wav" << false;
        // Position 8 is the UUID's first dash, replaced here with a digit.
        QTest::newRow("no dash") << "chunks-" + mark + QString(uuid).replace(8, 1, "0") + ".wav"
                                 << false;
        QTest::newRow("another prefix") << "chunk-" + mark + uuid + ".wav" << false;
        QTest::newRow("another suffix") << "chunks-" + mark + uuid + ".wav.bak" << false;
    }
    void markedNames() {
        QFETCH(QString, name);
        QFETCH(bool, marked);
        QCOMPARE(platform::Leftovers::isMarkedName(name, u"chunks-", u".wav"), marked);
    }

    // Only entries of the right kind, named as leftovers, no links, and
    // older than this run go; links are never followed.
    void removesOnlyWhatEarlierRunsLeft() {
        const QString outside = home->path() + "/user";
        const QString saveLeftover =
            "defaults.json." + QString(platform::Leftovers::kMark) + "Ab12Cd";
        QVERIFY(plant(outside + "/" + saveLeftover, "the user's"));
        QVERIFY(plant(outside + "/notes.txt", "the user's"));
        // The sweep's name test for this folder: anything ending in .left.
        const auto leftover = [](const QString& name) { return name.endsWith(".left"); };

        QVERIFY(plant(folder + "/a.left"));              // goes
        QVERIFY(plant(folder + "/b.kept"));              // another name
        // Not backdated, so it counts as this run's file and stays.
        QVERIFY(plant(folder + "/new.left"));            // written by this run
        QVERIFY(QDir().mkpath(folder + "/folder.left")); // not a file
        QVERIFY(QFile::link(outside + "/notes.txt", folder + "/link.left"));
        QVERIFY(QFile::link(outside, folder + "/linked-folder.left"));
        for (const char* name :
             {"a.left", "b.kept", "folder.left", "link.left", "linked-folder.left"})
            QVERIFY(backdate(folder + "/" + name));

        // Of all the .left entries, only a.left is an old plain file; the folder, both links and
        // the new file stay.
        QCOMPARE(platform::Leftovers::remove(folder, Kind::file, leftover), 1);
        QCOMPARE(
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                   QDir::Name),
            (QStringList{"b.kept", "folder.left", "link.left", "linked-folder.left", "new.left"}));

        // Folders go with what is in them, a link inside only as a link.
        QVERIFY(plant(folder + "/folder.left/inner/file"));
        // A link inside the folder that goes with it, leaving notes.txt outside in place.
        QVERIFY(QFile::link(outside + "/notes.txt", folder + "/folder.left/inner/link"));
        QVERIFY(QFile::link(outside, folder + "/folder.left/to-outside"));
        QVERIFY(backdate(folder + "/folder.left"));
        // Removes folder.left with its contents, while linked-folder.left, a link to a folder, is
        // not taken for a folder.
        QCOMPARE(platform::Leftovers::remove(folder, Kind::folder, leftover), 1);
        QVERIFY(!onDisk(folder + "/folder.left"));
        QVERIFY(onDisk(folder + "/linked-folder.left"));
        // The files outside are untouched: neither link's target was removed.
        QCOMPARE(QDir(outside).entryList(QDir::Files, QDir::Name),
                 (QStringList{saveLeftover, "notes.txt"}));

        // A folder that is a link is not swept through.
        const QString linked = home->path() + "/linked";
        QVERIFY(QFile::link(outside, linked));
        // Backdated so that age and name would both let it go; only the linked path it is reached
        // through keeps it.
        QVERIFY(backdate(outside + "/" + saveLeftover));
        // Sweeping through a path that is itself a link removes nothing.
        QCOMPARE(platform::Leftovers::remove(linked, Kind::file,
                                             platform::Leftovers::isSaveLeftoverName),
                 0);
        QVERIFY(onDisk(outside + "/" + saveLeftover));
    }
};

QUORINDEL_TEST(LeftoversTest)
#include "tst_Leftovers.moc"
