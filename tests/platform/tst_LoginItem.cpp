/*
 * Tests the autostart login item, which writes a desktop entry file so that a program starts at
 * login. Each test makes a fresh TempHome, points an AutostartLoginItem at an entry path and a
 * program path, and reads the file back through entryLines. registerItem and unregisterItem return
 * nullopt on success and a description on failure, and isRegistered follows what is on disk. The
 * cases cover escaping of the Exec line, repeated calls, an entry under an earlier name, failure
 * descriptions, and mainApp following the config home.
 */
#include "platform/LoginItem.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using platform::AutostartLoginItem;
using platform::LoginItem;

namespace {

// Reads the entry as UTF-8 and splits it into non-empty lines. A file that cannot be opened gives
// an empty list, so lines.value(0) is an empty string and the comparisons fail instead of
// crashing.
QStringList entryLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class LoginItemTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registerWritesDesktopEntry_data();
    void registerWritesDesktopEntry();
    void unregisterRemovesEntry();
    void previousEntryIsReplaced();
    void failuresAreDescribed();
    void mainAppFollowsConfigHome();
};

// Exec is quoted as an argument ("\"", "`", "$", "\\" escaped), then escaped
// as a desktop-entry string (every backslash doubled), with "%" doubled.
void LoginItemTest::registerWritesDesktopEntry_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/quorindel"
                           << R"(Exec="/usr/bin/quorindel")";
    QTest::newRow("space") << "/opt/My Apps/quorindel"
                           << R"(Exec="/opt/My Apps/quorindel")";
    // Worked example: the quote in a"b is escaped to \" when quoted as an argument. Desktop-entry
    // escaping then doubles that backslash, so the file holds a\\"b.
    QTest::newRow("quote") << R"(/opt/a"b/q)"
                           << R"(Exec="/opt/a\\"b/q")";
    QTest::newRow("backtick and dollar") << "/opt/`x`/$HOME/q"
                                         << R"(Exec="/opt/\\`x\\`/\\$HOME/q")";
    QTest::newRow("backslash") << R"(/opt/a\b/q)"
                               << R"(Exec="/opt/a\\\\b/q")";
    QTest::newRow("percent") << "/opt/100%/q"
                             << R"(Exec="/opt/100%%/q")";
    QTest::newRow("non-ASCII") << "/opt/Übersetzer/q"
                               << R"(Exec="/opt/Übersetzer/q")";
}

// Registers once per data row and checks the fixed keys and the escaped Exec line. It also checks
// that the autostart folder holds only the entry, with hidden files included, so no temporary file
// is left beside it.
void LoginItemTest::registerWritesDesktopEntry() {
    QFETCH(QString, program);
    testsupport::TempHome home;
    const QString path = home.configHome() + "/autostart/com.harbevolde.quorindel.desktop";
    AutostartLoginItem item(path, program);
    // In a fresh home the entry does not exist yet.
    QVERIFY(!item.isRegistered());

    QCOMPARE(item.registerItem(), std::nullopt);
    QVERIFY(item.isRegistered());
    const QStringList lines = entryLines(path);
    QCOMPARE(lines.value(0), "[Desktop Entry]");
    for (const char* line :
         {"Type=Application", "Name=Quorindel", "Icon=com.harbevolde.quorindel", "Terminal=false",
          "X-GNOME-Autostart-enabled=true"})
        QVERIFY2(lines.contains(line), line);
    QFETCH(QString, exec);
    // The filter keeps every line that starts with Exec=, so comparing against a one-item list
    // also proves there is no second Exec line.
    QCOMPARE(lines.filter(QRegularExpression("^Exec=")), QStringList{exec});
    QCOMPARE(QDir(home.configHome() + "/autostart").entryList(QDir::Files | QDir::Hidden),
             QStringList{"com.harbevolde.quorindel.desktop"});
}

// Removing is idempotent: a missing entry counts as success both before the first register and
// after the removal.
void LoginItemTest::unregisterRemovesEntry() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/autostart/quorindel.desktop";
    AutostartLoginItem item(path, "/usr/bin/quorindel");
    QCOMPARE(item.unregisterItem(), std::nullopt); // nothing there yet
    QCOMPARE(item.registerItem(), std::nullopt);
    QCOMPARE(item.registerItem(), std::nullopt); // again: still one entry

    QCOMPARE(item.unregisterItem(), std::nullopt);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!item.isRegistered());
    QCOMPARE(item.unregisterItem(), std::nullopt);
}

// An entry under the name earlier versions used counts as registered, and
// goes when the entry is written again or removed: never two entries.
void LoginItemTest::previousEntryIsReplaced() {
    testsupport::TempHome home;
    const QString folder = home.configHome() + "/autostart/";
    // Recreates an entry under the earlier name. It returns false if the open or the write fails,
    // so the QVERIFY around it catches a broken setup.
    const auto writePrevious = [&] {
        QFile previous(folder + "quorindel.desktop");
        return previous.open(QIODevice::WriteOnly) && previous.write("[Desktop Entry]\n") > 0;
    };
    // The folder has to exist first, because QFile does not create parent folders.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writePrevious());
    // The third argument is the earlier entry path, which makes the old file count as registered.
    AutostartLoginItem item(folder + "new.desktop", "/usr/bin/quorindel",
                            folder + "quorindel.desktop");
    QVERIFY(item.isRegistered());

    QCOMPARE(item.registerItem(), std::nullopt);
    // Writing the new entry removed the old one, so only the new name remains.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"new.desktop"});

    // The old entry is written again so that unregisterItem has to remove it even when the new
    // entry is absent.
    QVERIFY(writePrevious());
    QCOMPARE(item.unregisterItem(), std::nullopt);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
    QVERIFY(!item.isRegistered());
}

// Each failing call must return a description rather than nullopt.
void LoginItemTest::failuresAreDescribed() {
    testsupport::TempHome home;
    // The autostart folder cannot be made: a file sits where it should be.
    QFile blocker(home.path() + "/blocked");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto blocked =
        AutostartLoginItem(home.path() + "/blocked/autostart/quorindel.desktop", "/usr/bin/q")
            .registerItem();
    QVERIFY(blocked.has_value());
    QVERIFY(!blocked->isEmpty());

    // QVERIFY on the optional checks has_value. A relative path, an empty path and an empty
    // program each have to fail registration.
    QVERIFY(AutostartLoginItem("autostart/quorindel.desktop", "/usr/bin/q").registerItem());
    QVERIFY(AutostartLoginItem("", "/usr/bin/q").registerItem());
    QVERIFY(AutostartLoginItem(home.path() + "/a.desktop", "").registerItem());

    // A folder in the entry's place cannot be removed as a file.
    QVERIFY(QDir().mkpath(home.path() + "/dir.desktop/inner"));
    // A directory at the entry path cannot be removed as a file, so unregisterItem reports a
    // failure.
    QVERIFY(AutostartLoginItem(home.path() + "/dir.desktop", "/usr/bin/q").unregisterItem());
}

// mainApp builds its entry path from whichever config home is current and uses the running binary
// as the program. The inner scope ends the first TempHome, so the second one starts from a home
// where nothing was registered.
void LoginItemTest::mainAppFollowsConfigHome() {
    {
        testsupport::TempHome home;
        const QString path = home.configHome() + "/autostart/com.harbevolde.quorindel.desktop";
        QCOMPARE(AutostartLoginItem::defaultEntryPath(), path);
        QCOMPARE(AutostartLoginItem::previousDefaultEntryPath(),
                 home.configHome() + "/autostart/quorindel.desktop");
        QCOMPARE(LoginItem::mainApp().registerItem(), std::nullopt);
        QVERIFY(LoginItem::mainApp().isRegistered());
        // The Exec line is compared against the test binary's own path in quotes.
        const QString exec = "Exec=\"" + QCoreApplication::applicationFilePath() + "\"";
        QVERIFY(entryLines(path).contains(exec));
    }
    testsupport::TempHome other;
    // Under the second home, mainApp finds no entry, and removing the absent entry still succeeds.
    QVERIFY(!LoginItem::mainApp().isRegistered());
    QCOMPARE(LoginItem::mainApp().unregisterItem(), std::nullopt);
}

#include "support/TestMain.h"
#include "tst_LoginItem.moc"
QUORINDEL_TEST(LoginItemTest)
