#include "WindowFixture.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DiskSpace.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "resources/Localized.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "shell/MainWindow.h"
#include "support/SmallDisk.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names in `folder` other than `keep`: what a failed save left behind.
QStringList strayFiles(const QString& folder, const QStringList& keep) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : keep)
        names.removeAll(name);
    return names;
}

// The visible labels of `window` that say the disk is full.
int diskFullNotices(QWidget* window) {
    const QString text = localized(Localizable::diskFullNotice());
    int count = 0;
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text)
            ++count;
    return count;
}

// A disk far smaller than the space a download keeps free: the saves of a
// few kilobytes that wait for room must not wait for that.
constexpr qint64 kDiskBytes = 16 * 1024 * 1024;
// Room for what waits and a margin beside it.
constexpr qint64 kRoomBytes = 2 * 1024 * 1024;
// Long enough for a few looks at the free space, which come every few
// seconds.
constexpr int kRoomWaitMs = 10000;

} // namespace

// The application on a disk that fills up while it runs.
class FullDiskTest : public QObject {
    Q_OBJECT
    WindowFixture fixture;

private Q_SLOTS:
    void init() {
        fixture.setUp();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
    }
    void cleanup() { fixture.tearDown(); }

    void aFullDiskKeepsSettingsAndHistoryAndTheWindowSaysSoOnce() {
        auto& defaults = platform::UserDefaults::standard();
        const auto history = quorl::service::translationHistoryService();
        QVERIFY(history);
        const auto english = quorl::service::languageStore()->language(QStringLiteral("en"));
        const auto german = quorl::service::languageStore()->language(QStringLiteral("de"));
        QVERIFY(english && german);
        const QString longText = QString(600, QLatin1Char('a'));
        for (int i = 0; i < 12; ++i)
            history->add(*german, *english, QStringLiteral("Text %1 ").arg(i) + longText,
                         QStringLiteral("Translation %1").arg(i));
        const QString settingsPath = platform::UserDefaults::standardFilePath();
        const QString settingsFolder = QFileInfo(settingsPath).absolutePath();
        const QString dataFolder = *platform::AppPaths::appSupportFolder();
        const QString historyPath = dataFolder + "/translationHistory.json";
        // The settings and the data each on a small disk of their own.
        testsupport::SmallDisk settingsDisk(settingsFolder, kDiskBytes);
        testsupport::SmallDisk dataDisk(dataFolder, kDiskBytes);
        if (!settingsDisk.isMounted() || !dataDisk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + settingsDisk.error() +
                             dataDisk.error()));
        defaults.setString(QStringLiteral("test.fullDisk"), QStringLiteral("before ") + longText);
        defaults.flush();
        history->flush();

        const QByteArray settingsBefore = contentsOf(settingsPath);
        const QByteArray historyBefore = contentsOf(historyPath);
        QVERIFY(settingsBefore.contains("before") && settingsBefore.size() > 512);
        QVERIFY(historyBefore.size() > 2000);
        const QStringList settingsFiles =
            QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden) + QStringList{".filler"};
        const QStringList dataFiles =
            QDir(dataFolder).entryList(QDir::Files | QDir::Hidden) + QStringList{".filler"};

        MainWindow* window = MainWindow::makeMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(diskFullNotices(window), 0);

        // The disks fill up: every save after this fails.
        QVERIFY(settingsDisk.fill() && dataDisk.fill());
        history->add(*german, *english, QStringLiteral("One more ") + longText,
                     QStringLiteral("Noch eins"));
        defaults.setString(QStringLiteral("test.fullDisk"), QStringLiteral("after ") + longText);
        defaults.flush();
        history->add(*german, *english, QStringLiteral("And another ") + longText,
                     QStringLiteral("Und noch eins"));
        history->flush();

        // Nothing on disk is shorter or older than before, and no part-written
        // file stays beside them.
        QCOMPARE(contentsOf(settingsPath), settingsBefore);
        QCOMPARE(contentsOf(historyPath), historyBefore);
        QCOMPARE(strayFiles(settingsFolder, settingsFiles), QStringList());
        QCOMPARE(strayFiles(dataFolder, dataFiles), QStringList());
        // The changes are still in memory.
        QCOMPARE(history->records().size(), 14);
        QCOMPARE(defaults.stringValue(QStringLiteral("test.fullDisk")),
                 QStringLiteral("after ") + longText);

        // The window says so, once, however many saves failed.
        QTRY_COMPARE(diskFullNotices(window), 1);

        // The next start finds every record the file held.
        const auto reread = TranslationHistoryFactory::make({});
        QCOMPARE(reread->records().size(), 12);

        // The user deletes what filled the disks and translates once more:
        // the new entry is saved, and so, within seconds, are the settings
        // that could not be saved, with nothing else saved on their disk;
        // the line goes.
        QVERIFY(QFile::remove(settingsDisk.path() + "/.filler"));
        QVERIFY(QFile::remove(dataDisk.path() + "/.filler"));
        history->add(*german, *english, QStringLiteral("Once more"), QStringLiteral("Noch einmal"));
        history->flush();
        QTRY_COMPARE_WITH_TIMEOUT(diskFullNotices(window), 0, kRoomWaitMs);
        QCOMPARE(TranslationHistoryFactory::make({})->records().size(), 15);
        QVERIFY(contentsOf(settingsPath).contains("after"));
        platform::UserDefaults settingsOnDisk(settingsPath);
        QCOMPARE(settingsOnDisk.stringValue(QStringLiteral("test.fullDisk")),
                 QStringLiteral("after ") + longText);
        QCOMPARE(strayFiles(settingsFolder, settingsFiles), QStringList());
        QCOMPARE(strayFiles(dataFolder, dataFiles), QStringList());
    }

    // A file the application removes after its save failed (the history
    // wiped, the token of a signed-out user) no longer counts, and is not
    // brought back once there is room again.
    void aRemovedFileNoLongerCounts() {
        const auto history = quorl::service::translationHistoryService();
        QVERIFY(history);
        const auto english = quorl::service::languageStore()->language(QStringLiteral("en"));
        const auto german = quorl::service::languageStore()->language(QStringLiteral("de"));
        QVERIFY(english && german);
        MainWindow* window = MainWindow::makeMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Only the history is saved while its disk is full.
        platform::UserDefaults::standard().flush();
        testsupport::SmallDisk dataDisk(*platform::AppPaths::appSupportFolder(), kDiskBytes);
        if (!dataDisk.isMounted())
            QSKIP(qPrintable("cannot mount a small file system here: " + dataDisk.error()));
        QVERIFY(dataDisk.fill());
        history->add(*german, *english, QStringLiteral("Hello"), QStringLiteral("Hallo"));
        history->flush();
        QTRY_COMPARE(diskFullNotices(window), 1);

        history->wipe();
        QTRY_COMPARE(diskFullNotices(window), 0);
        QVERIFY(dataDisk.leaveFree(kRoomBytes));
        platform::UserDefaults::standard().setBool(QStringLiteral("test.saved"), true);
        platform::UserDefaults::standard().flush();
        // There is room now: a look for it would save a history still
        // waiting, so one is made before the history is looked for.
        platform::StorageStatus::lookForRoomNowForTesting();
        const QString historyPath =
            *platform::AppPaths::appSupportFolder() + "/translationHistory.json";
        QVERIFY(QFile::exists(platform::UserDefaults::standardFilePath()));
        QVERIFY(!QFile::exists(historyPath));
    }
};

QUORINDEL_TEST(FullDiskTest)
#include "tst_FullDisk.moc"
