/*
 * Tests how FileDialogs chooses and remembers the folder a file dialog opens in, and the dialog it
 * makes. startFolder returns the remembered folder if it still exists, else Documents under the
 * home, else the home. An accepted dialog records its folder, while a rejected one leaves the
 * remembered folder alone. Name filters match file names in any letter case. init and cleanup
 * clear the remembered folder so that no test sees another's pick, and each test works in its own
 * TempHome.
 */
#include "commonui/views/FileDialogs.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QPointer>
#include <QTest>

class FileDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty path forgets any remembered folder.
    void init() { FileDialogs::rememberFolder({}); }
    void cleanup() { FileDialogs::rememberFolder({}); }

    // The last pick, else Documents, else home: never the working folder.
    void startFolder() {
        testsupport::TempHome home;
        // The working folder differs from the home, so a result equal to the home cannot come from
        // the working folder.
        QVERIFY(QDir::currentPath() != home.path());
        // Without a Documents folder the home itself is returned.
        QCOMPARE(FileDialogs::startFolder(), QDir::homePath());
        QVERIFY(QDir(home.path()).mkpath("Documents/picked"));
        const QString documents = home.path() + "/Documents";
        QCOMPARE(FileDialogs::startFolder(), documents);
        FileDialogs::rememberFolder(documents + "/picked");
        QCOMPARE(FileDialogs::startFolder(), documents + "/picked");
        // A picked folder that has gone since.
        QVERIFY(QDir(documents + "/picked").removeRecursively());
        // The remembered folder no longer exists, so Documents is returned.
        QCOMPARE(FileDialogs::startFolder(), documents);
    }

    // A panel opens at the start folder; the folder of an accepted one is
    // where the next opens, a cancelled one changes nothing.
    void panelOpensThereAndRemembersThePick() {
        testsupport::TempHome home;
        QVERIFY(QDir(home.path()).mkpath("Documents"));
        QVERIFY(QDir(home.path()).mkpath("elsewhere"));
        QVERIFY(QDir(home.path()).mkpath("cancelled"));
        // A QPointer, because the dialog deletes itself once closed, as the WA_DeleteOnClose check
        // shows.
        QPointer<QFileDialog> first = FileDialogs::make(nullptr);
        QCOMPARE(first->directory().absolutePath(), home.path() + "/Documents");
        QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
        first->setDirectory(home.path() + "/elsewhere");
        // done() ends the dialog as an accept would, without it ever being shown.
        static_cast<QDialog*>(first.data())->done(QDialog::Accepted);
        QCOMPARE(FileDialogs::startFolder(), home.path() + "/elsewhere");

        QPointer<QFileDialog> second = FileDialogs::make(nullptr);
        QCOMPARE(second->directory().absolutePath(), home.path() + "/elsewhere");
        second->setDirectory(home.path() + "/cancelled");
        static_cast<QDialog*>(second.data())->done(QDialog::Rejected);
        QCOMPARE(FileDialogs::startFolder(), home.path() + "/elsewhere");
        // Deletion on close is deferred to the event loop, so the check waits for it.
        QTRY_VERIFY(!first && !second);
    }

    // The panel matches a plain "*.mp3" in any letter case, so the filter
    // can read as a user writes it.
    void panelMatchesPatternsInAnyCase() {
        testsupport::TempHome home;
        const QString folder = home.path() + "/audio";
        QVERIFY(QDir().mkpath(folder));
        // Empty files are enough; only their names matter.
        for (const char* name : {"talk.mp3", "TALK.MP3", "Talk.Mp3", "talk.txt"}) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FileDialogs::rememberFolder(folder);
        QPointer<QFileDialog> dialog = FileDialogs::make(nullptr);
        // Uses Qt's own dialog, so that its list view can be found by name.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setNameFilters({"Audio files (*.mp3 *.wav)"});
        dialog->show();
        auto* list = dialog->findChild<QListView*>("listView");
        QVERIFY(list);
        const auto shown = [list] {
            QStringList names;
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                names << list->model()->index(row, 0, root).data().toString();
            names.sort();
            return names;
        };
        // talk.txt is filtered out; the sort is case-sensitive, so the upper-case names come
        // first.
        QTRY_COMPARE(shown(), QStringList({"TALK.MP3", "Talk.Mp3", "talk.mp3"}));
        dialog->reject();
    }
};

QUORINDEL_TEST(FileDialogsTest)

#include "tst_FileDialogs.moc"
