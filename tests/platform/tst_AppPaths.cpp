/*
 * Checks where the application keeps its data, caches, settings and temporary files, using the XDG
 * folders of a scratch home. It covers which locations are refused: relative ones, and any but an
 * explicitly named folder when there is no home. It checks which paths removeAppFolder agrees to
 * delete, and that makePrivateFolder, AtomicFile::write and restrictAppFolders leave folders at
 * 0700 and files at 0600 without adding owner bits. It also checks how the data folder of an
 * installed program is found from its bin folder. Most tests start from a fresh TempHome, and
 * those that move the working directory or umask put it back through a scope guard.
 */
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateTemp.h"
#include "platform/UserDefaults.h"
#include "support/Environment.h"
#include "support/FileMode.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

#include <sys/stat.h>

namespace AppPaths = platform::AppPaths;

class AppPathsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void locationsFollowXdgFolders();
    void relativeLocationsAreRefused();
    void withoutAHomeOnlyNamedFoldersAreUsed();
    void removeAppFolder_data();
    void removeAppFolder();
    void privateFoldersAndFiles();
    void restrictAppFoldersNarrowsWhatIsThere();
    void temporaryFilesFollowTheSettingsFolder();
    void installedDataFolderFollowsTheProgram();
};

using testsupport::modeOf;

namespace {

// Files and folders made as a program with the usual umask makes them.
bool writeOpenFile(const QString& path) {
    // The new file's mode comes from the umask alone, so under 022 it is 0644; that is the wide
    // starting point the narrowing tests expect.
    QFile file(path);
    // True only when the file opened and exactly the one byte was written.
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

void AppPathsTest::locationsFollowXdgFolders() {
    testsupport::TempHome home;
    // The XDG homes come back unchanged, and each app folder is that home with the application's
    // folder name appended.
    QCOMPARE(AppPaths::applicationSupportDirectory(), home.dataHome());
    QCOMPARE(AppPaths::cachesDirectory(), home.cacheHome());
    QCOMPARE(AppPaths::appSupportFolder(), home.dataHome() + "/Quorindel Mac");
    QCOMPARE(AppPaths::appCachesFolder(), home.cacheHome() + "/Quorindel Mac");

    // The folder must be absent first, so the next check proves ensureAppSupportFolder creates it
    // rather than only naming it.
    QVERIFY(!QFileInfo::exists(home.dataHome() + "/Quorindel Mac"));
    QCOMPARE(AppPaths::ensureAppSupportFolder(), home.dataHome() + "/Quorindel Mac");
    QVERIFY(QFileInfo(home.dataHome() + "/Quorindel Mac").isDir());
}

void AppPathsTest::relativeLocationsAreRefused() {
    testsupport::TempHome home;
    // Both values are relative, so every location built from them must be refused instead of being
    // resolved against the working directory.
    testsupport::setEnvironment("XDG_DATA_HOME", "relative/data");
    testsupport::setEnvironment("XDG_CACHE_HOME", "relative/cache");
    const QString cwd = QDir::currentPath();
    // The guard restores the working directory even when a failing QCOMPARE returns from the test
    // early.
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
    // The working directory is the home, so a folder made from a relative value would appear as
    // home.path()/relative, which is checked at the end.
    QDir::setCurrent(home.path());

    QCOMPARE(AppPaths::applicationSupportDirectory(), std::nullopt);
    QCOMPARE(AppPaths::cachesDirectory(), std::nullopt);
    QCOMPARE(AppPaths::appSupportFolder(), std::nullopt);
    QCOMPARE(AppPaths::appCachesFolder(), std::nullopt);
    QCOMPARE(AppPaths::ensureAppSupportFolder(), std::nullopt);
    QVERIFY(!QFileInfo::exists(home.path() + "/relative"));
}

// Without a home the system answers folders in the file system's root:
// none is taken, except one the environment names itself.
void AppPathsTest::withoutAHomeOnlyNamedFoldersAreUsed() {
    testsupport::TempHome home;
    // An empty HOME and "/" both count as having no home.
    for (const char* missing : {"", "/"}) {
        testsupport::setEnvironment("HOME", missing);
        testsupport::setEnvironment("XDG_DATA_HOME", std::nullopt);
        testsupport::setEnvironment("XDG_CACHE_HOME", std::nullopt);
        testsupport::setEnvironment("XDG_CONFIG_HOME", std::nullopt);
        QCOMPARE(AppPaths::applicationSupportDirectory(), std::nullopt);
        QCOMPARE(AppPaths::cachesDirectory(), std::nullopt);
        QCOMPARE(AppPaths::configDirectory(), std::nullopt);
        QCOMPARE(AppPaths::settingsFolder(), std::nullopt);
        // With no settings folder, standardFilePath answers an empty string rather than an
        // optional.
        QCOMPARE(platform::UserDefaults::standardFilePath(), QString());

        // A folder named in the environment is taken only for its own kind: config and settings
        // follow it, while the data folder stays refused.
        testsupport::setEnvironment("XDG_CONFIG_HOME", QFile::encodeName(home.configHome()));
        QCOMPARE(AppPaths::configDirectory(), home.configHome());
        // The settings folder uses a shorter name than the support and caches folders.
        QCOMPARE(AppPaths::settingsFolder(), home.configHome() + "/Quorindel");
        QCOMPARE(AppPaths::applicationSupportDirectory(), std::nullopt);
    }
}

// "{root}" stands for a scratch folder holding:
//   x/Quorindel Mac/data/file, x/Quorindel Mac Old/file, x/quorindel mac/file,
//   target/keep (pointed at by the link links/Quorindel Mac)
void AppPathsTest::removeAppFolder_data() {
    // The folder column may hold "{root}", which is replaced by the scratch path; "gone" lists
    // paths relative to it that must no longer exist.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("gone");

    const QStringList nothing;
    // Only a path whose final component is exactly the app folder is removed, with a trailing
    // slash or a ".." that leads back into it still accepted.
    QTest::newRow("the folder") << "{root}/x/Quorindel Mac" << true
                                << QStringList{"x/Quorindel Mac"};
    QTest::newRow("trailing slash")
        << "{root}/x/Quorindel Mac/" << true << QStringList{"x/Quorindel Mac"};
    QTest::newRow("dot-dot into it")
        << "{root}/target/../x/Quorindel Mac" << true << QStringList{"x/Quorindel Mac"};
    // ".." after the name leads to its parent, so the last component no longer matches and nothing
    // is removed.
    QTest::newRow("dot-dot out of it") << "{root}/x/Quorindel Mac/.." << false << nothing;
    QTest::newRow("inside it") << "{root}/x/Quorindel Mac/data" << false << nothing;
    QTest::newRow("other name") << "{root}/x" << false << nothing;
    QTest::newRow("longer name") << "{root}/x/Quorindel Mac Old" << false << nothing;
    QTest::newRow("other case") << "{root}/x/quorindel mac" << false << nothing;
    // Relative rows name a folder that exists under the working directory, so refusing them cannot
    // be explained by the folder being missing.
    QTest::newRow("relative") << "x/Quorindel Mac" << false << nothing;
    QTest::newRow("dot relative") << "./x/Quorindel Mac" << false << nothing;
    QTest::newRow("empty") << "" << false << nothing;
    QTest::newRow("missing") << "{root}/y/Quorindel Mac" << false << nothing;
    // A link carrying the folder's name is removed itself, while target/keep survives.
    QTest::newRow("link, not its target")
        << "{root}/links/Quorindel Mac" << true << QStringList{"links/Quorindel Mac"};
}

void AppPathsTest::removeAppFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, removed);
    QFETCH(QStringList, gone);

    testsupport::TempHome home;
    const QString root = home.path() + "/scratch";
    const QStringList files = {"x/Quorindel Mac/data/file", "x/Quorindel Mac Old/file",
                               "x/quorindel mac/file", "target/keep"};
    for (const QString& file : files) {
        // The parent folders are made first; opening WriteOnly then creates each file empty.
        QVERIFY(QDir().mkpath(QFileInfo(root + "/" + file).absolutePath()));
        QFile f(root + "/" + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(root + "/links"));
    // QFile::link takes the target first and the link's name second.
    QVERIFY(QFile::link(root + "/target", root + "/links/Quorindel Mac"));

    // Relative paths would resolve against the scratch folder.
    const QString cwd = QDir::currentPath();
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
    QDir::setCurrent(root);

    // replace edits the fetched string in place, and rows without "{root}" pass through unchanged.
    QCOMPARE(AppPaths::removeAppFolder(folder.replace("{root}", root)), removed);
    for (const QString& path : gone) {
        const QFileInfo info(root + "/" + path);
        // isSymLink is checked as well, because exists() follows a link and would report a
        // dangling one as absent.
        QVERIFY2(!info.exists() && !info.isSymLink(), qPrintable(path));
    }
    for (const QString& file : files) {
        // A file must survive unless it lies under a removed path; in "the folder" row,
        // x/Quorindel Mac/data/file starts with "x/Quorindel Mac/" and is skipped, while the other
        // three must still exist.
        if (std::none_of(gone.begin(), gone.end(),
                         [&](const QString& g) { return file.startsWith(g + "/"); }))
            QVERIFY2(QFileInfo::exists(root + "/" + file), qPrintable(file));
    }
}

// Two copies with homes of their own under one runtime folder keep their
// temporary files apart, so one's start-up clean-up never clears the other's.
void AppPathsTest::temporaryFilesFollowTheSettingsFolder() {
    testsupport::TempHome home;
    // The base folder sits directly in the runtime folder at 0700, and asking again returns the
    // same path.
    const auto users = platform::PrivateTemp::baseFolder();
    QVERIFY(users);
    QCOMPARE(QFileInfo(*users).absolutePath(), home.runtimeDir());
    QCOMPARE(modeOf(*users), 0700);
    QCOMPARE(platform::PrivateTemp::baseFolder(), users);

    // While another settings folder is in effect, the base folder differs from the first but is
    // still made in the same runtime folder.
    const testsupport::OtherSettingsFolder other;
    const auto own = platform::PrivateTemp::baseFolder();
    QVERIFY(own);
    QVERIFY(*own != *users);
    QCOMPARE(QFileInfo(*own).absolutePath(), home.runtimeDir());
    QCOMPARE(modeOf(*own), 0700);
}

#include "support/TestMain.h"
QUORINDEL_TEST(AppPathsTest)

// Everything the application writes is its user's alone: folders it makes
// (and the missing ones above them) 0700, files 0600, also when a file of
// wider access was there before.
void AppPathsTest::privateFoldersAndFiles() {
    testsupport::TempHome home;
    // With umask 022, anything narrower than 0755/0644 must come from the code under test.
    const mode_t previous = ::umask(022);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });

    const QString support = home.dataHome() + "/Quorindel Mac";
    // The data home is removed so makePrivateFolder has to create it too, and it must be 0700 as
    // well.
    QVERIFY(QDir().rmdir(home.dataHome()));
    QVERIFY(AppPaths::makePrivateFolder(support + "/Sub"));
    for (const QString& folder : QStringList{home.dataHome(), support, support + "/Sub"})
        QCOMPARE(modeOf(folder), 0700);

    QVERIFY(writeOpenFile(support + "/old.json"));
    // Confirms the file starts at 0644, so the 0600 seen after AtomicFile::write narrows an
    // existing file's mode.
    QCOMPARE(modeOf(support + "/old.json"), 0644);
    for (const QString& name : {QString("old.json"), QString("new.json")}) {
        // Both replacing old.json and creating new.json must end at 0600.
        QVERIFY(platform::AtomicFile::write(support + "/" + name, "{}").ok());
        QCOMPARE(modeOf(support + "/" + name), 0600);
    }

    // A folder that was there already is narrowed: the group's and others'
    // bits go, the owner's stay as its user left them.
    const QString caches = home.cacheHome() + "/Quorindel Mac";
    QVERIFY(QDir().mkpath(caches));
    // Only group and other bits are cleared: 0755 becomes 0700, 0550 becomes 0500, and 0500 is
    // left as it is.
    for (const auto& [before, after] : {std::pair{0755, 0700}, {0550, 0500}, {0500, 0500}}) {
        // Each round resets the mode first, so it starts from its own value rather than the
        // previous result.
        QVERIFY(::chmod(QFile::encodeName(caches).constData(), mode_t(before)) == 0);
        QVERIFY(AppPaths::makePrivateFolder(caches));
        QCOMPARE(modeOf(caches), after);
    }
}

void AppPathsTest::restrictAppFoldersNarrowsWhatIsThere() {
    testsupport::TempHome home;
    const mode_t previous = ::umask(022);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });

    const QString support = home.dataHome() + "/Quorindel Mac";
    const QString caches = home.cacheHome() + "/Quorindel Mac";
    const QString settings = home.configHome() + "/Quorindel";
    for (const QString& folder :
         QStringList{support + "/Crash Reports", caches + "/DocCache", settings})
        QVERIFY(QDir().mkpath(folder));
    // Files at the top and inside subfolders, all 0644 from writeOpenFile, must each end at 0600.
    const QStringList files = {support + "/translationHistory.json", support + "/Crash Reports/r",
                               caches + "/api_cache.json", caches + "/DocCache/a.pdf",
                               settings + "/defaults.json"};
    for (const QString& file : files)
        QVERIFY(writeOpenFile(file));
    // A link inside points elsewhere: neither it nor its target is touched.
    const QString outside = home.path() + "/outside.txt";
    QVERIFY(writeOpenFile(outside));
    // The link lies inside the support folder but its target is outside, and the target stays
    // 0644.
    QVERIFY(QFile::link(outside, support + "/link"));
    // What its user made read-only stays read-only.
    const QString readOnlyFolder = support + "/kept";
    const QString readOnlyFile = settings + "/kept.json";
    QVERIFY(QDir().mkpath(readOnlyFolder));
    QVERIFY(writeOpenFile(readOnlyFile));
    // 0555 becomes 0500 and 0444 becomes 0400: write bits the user removed are never added back.
    QVERIFY(::chmod(QFile::encodeName(readOnlyFolder).constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(readOnlyFile).constData(), 0444) == 0);

    // A single call narrows nested folders and files as well, as the loops below check.
    AppPaths::restrictAppFolders();

    for (const QString& folder :
         QStringList{support, support + "/Crash Reports", caches, caches + "/DocCache", settings})
        QCOMPARE(modeOf(folder), 0700);
    for (const QString& file : files)
        QCOMPARE(modeOf(file), 0600);
    QCOMPARE(modeOf(outside), 0644);
    QCOMPARE(modeOf(readOnlyFolder), 0500);
    QCOMPARE(modeOf(readOnlyFile), 0400);
}

// The installed layout and the build tree's, found from the program's folder.
void AppPathsTest::installedDataFolderFollowsTheProgram() {
    // This test needs only a scratch tree, not a home; QTemporaryDir deletes it when the test
    // ends.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString prefix = root.path() + "/prefix";
    QVERIFY(QDir().mkpath(prefix + "/bin"));
    QVERIFY(QDir().mkpath(prefix + "/share"));
    QVERIFY(QDir().mkpath(root.path() + "/bare/bin"));
    QVERIFY(QDir().mkpath(root.path() + "/file/bin"));
    // A plain file named "share" must not count as the data folder.
    QVERIFY(writeOpenFile(root.path() + "/file/share"));

    // The result is the share folder beside the given bin folder, with or without a trailing
    // slash. A missing or non-folder share, a relative path or an empty one gives nullopt.
    QCOMPARE(AppPaths::installedDataFolder(prefix + "/bin"), prefix + "/share");
    QCOMPARE(AppPaths::installedDataFolder(prefix + "/bin/"), prefix + "/share");
    QCOMPARE(AppPaths::installedDataFolder(root.path() + "/bare/bin"), std::nullopt);
    QCOMPARE(AppPaths::installedDataFolder(root.path() + "/file/bin"), std::nullopt);
    QCOMPARE(AppPaths::installedDataFolder("prefix/bin"), std::nullopt);
    QCOMPARE(AppPaths::installedDataFolder(QString()), std::nullopt);
}

#include "tst_AppPaths.moc"
