/*
 * Checks that TempHome, for as long as it exists, points HOME and the XDG folders at a fresh
 * folder under the system temp path, and that QStandardPaths follows those variables. The tests
 * also check that its destructor restores the earlier environment, unsetting variables that were
 * unset before, and deletes the folder. Both construction and destruction must first wait for the
 * global thread pool to finish its work.
 */
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

class TempHomeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fresh home for a test changes the environment only once the worker
    // pool has finished what it was doing, and so does putting it back.
    void aTestHomeWaitsForTheWorkers() {
        std::atomic<bool> finished = false;
        // The task sleeps 200 ms, so it is still running when TempHome is built. Seeing finished
        // already true on the next line shows the constructor waited for the pool.
        QThreadPool::globalInstance()->start([&finished] {
            QThread::msleep(200);
            finished = true;
        });
        auto home = std::make_unique<testsupport::TempHome>();
        QVERIFY(finished);
        finished = false;
        QThreadPool::globalInstance()->start([&finished] {
            QThread::msleep(200);
            finished = true;
        });
        // The same check for destruction: the reset returns only after the second task has
        // finished.
        home.reset();
        QVERIFY(finished);
    }

    void pointsHomeAtATemporaryFolderAndRestores() {
        const QByteArray previousHome = qgetenv("HOME");
        const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
        // A variable that was unset before must be unset again afterwards.
        const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        const QByteArray previousState = qgetenv("XDG_STATE_HOME");
        // XDG_STATE_HOME is unset first to check that a variable absent before stays absent
        // afterwards. Its earlier value is put back at the end of the test.
        qunsetenv("XDG_STATE_HOME");

        QString root;
        {
            testsupport::TempHome home;
            root = home.path();
            QVERIFY(QFileInfo(root).isDir());
            QVERIFY(root.startsWith(QDir::tempPath() + '/'));
            QVERIFY(root != QString::fromLocal8Bit(previousHome));

            QCOMPARE(qEnvironmentVariable("HOME"), root);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
                const QString value = qEnvironmentVariable(name);
                QVERIFY2(value.startsWith(root + '/'), name);
                QVERIFY2(QFileInfo(value).isDir(), name);
            }

            // QStandardPaths reads the new variables within the same process. AppDataLocation
            // falls under dataHome, in a subfolder named for the application.
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::HomeLocation), root);
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                     home.configHome());
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                     home.dataHome());
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                     home.cacheHome());
            QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                        .startsWith(home.dataHome() + '/'));
        }

        QCOMPARE(qgetenv("HOME"), previousHome);
        QCOMPARE(qgetenv("XDG_CONFIG_HOME"), previousConfig);
        QVERIFY(!qEnvironmentVariableIsSet("XDG_STATE_HOME"));
        // Leaving the scope deletes the whole temporary folder.
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                 QString::fromLocal8Bit(previousHome));

        if (hadState)
            qputenv("XDG_STATE_HOME", previousState);
    }
};

QUORINDEL_TEST(TempHomeTest)
#include "tst_TempHome.moc"
