#include "WindowFixture.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "resources/Localized.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "shell/MainWindow.h"
#include "support/FileSizeLimit.h"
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
        defaults.setString(QStringLiteral("test.fullDisk"), QStringLiteral("before ") + longText);
        defaults.flush();
        history->flush();

        const QString settingsPath = platform::UserDefaults::standardFilePath();
        const QString settingsFolder = QFileInfo(settingsPath).absolutePath();
        const QString dataFolder = *platform::AppPaths::appSupportFolder();
        const QString historyPath = dataFolder + "/translationHistory.json";
        const QByteArray settingsBefore = contentsOf(settingsPath);
        const QByteArray historyBefore = contentsOf(historyPath);
        QVERIFY(settingsBefore.contains("before") && settingsBefore.size() > 512);
        QVERIFY(historyBefore.size() > 2000);
        const QStringList settingsFiles = QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden);
        const QStringList dataFiles = QDir(dataFolder).entryList(QDir::Files | QDir::Hidden);

        MainWindow* window = MainWindow::makeMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(diskFullNotices(window), 0);

        {
            // The disk fills up: every save after this fails part-way.
            testsupport::FileSizeLimit full(512);
            QVERIFY(full.isActive());
            history->add(*german, *english, QStringLiteral("One more ") + longText,
                         QStringLiteral("Noch eins"));
            defaults.setString(QStringLiteral("test.fullDisk"), QStringLiteral("after ") + longText);
            defaults.flush();
            history->add(*german, *english, QStringLiteral("And another ") + longText,
                         QStringLiteral("Und noch eins"));
            history->flush();
        }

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

        // Room is made again. The next translation's entry is saved; so are
        // the settings that could not be, and the line goes.
        history->add(*german, *english, QStringLiteral("Room again"), QStringLiteral("Wieder Platz"));
        QTRY_COMPARE(diskFullNotices(window), 0);
        QCOMPARE(TranslationHistoryFactory::make({})->records().size(), 15);
        QTRY_VERIFY(contentsOf(settingsPath).contains("after"));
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
        // Only the history is saved while the disk is full.
        platform::UserDefaults::standard().flush();
        {
            testsupport::FileSizeLimit full(16);
            QVERIFY(full.isActive());
            history->add(*german, *english, QStringLiteral("Hello"), QStringLiteral("Hallo"));
            history->flush();
        }
        QTRY_COMPARE(diskFullNotices(window), 1);

        history->wipe();
        QTRY_COMPARE(diskFullNotices(window), 0);
        platform::UserDefaults::standard().setBool(QStringLiteral("test.saved"), true);
        platform::UserDefaults::standard().flush();
        const QString historyPath =
            *platform::AppPaths::appSupportFolder() + "/translationHistory.json";
        QVERIFY(QFile::exists(platform::UserDefaults::standardFilePath()));
        QVERIFY(!QFile::exists(historyPath));
    }
};

QUORINDEL_TEST(FullDiskTest)
#include "tst_FullDisk.moc"
