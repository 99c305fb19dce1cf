/*
 * Drives the updater with a fake HTTP backend and a fake user driver that records each message it
 * would show, so tests inspect the outcome through the driver's list and the checkFinished signal.
 * The updater takes a feed URL, the running version, the display texts and the driver, and
 * startUpdater is called before any check. With an empty feed URL a check finishes at once with a
 * package-manager notice. A real feed is fetched asynchronously, compared with the running version
 * and must produce exactly one message. compareVersions is also tested directly, in both argument
 * orders.
 */
#include "platform/Updater.h"
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using platform::Updater;
using testsupport::FakeBackend;

namespace {

// Records what the updater would show the user.
class FakeUserDriver : public platform::UpdaterUserDriver {
public:
    struct Shown {
        QString kind;   // "information" or "update"
        QString first;  // title, or the new version
        QString second; // text, or the download page
    };
    QList<Shown> shown;

    void showInformation(const QString& title, const QString& text) override {
        shown.append({"information", title, text});
    }
    void showUpdateAvailable(const QString& version, const QUrl& downloadPage) override {
        shown.append({"update", version, downloadPage.toString()});
    }
};

// The application fills these from its string tables.
platform::UpdaterTexts englishTexts() {
    // Designated initializers fill the text fields; two lambdas build the messages that embed a
    // status code or a version.
    return {
        .softwareUpdateTitle = "Software Update",
        .updatesFromPackageManager =
            "Updates for Quorindel come from your system's package manager.",
        .checkFailedTitle = "Update check failed",
        .feedAddressInvalid = "The update feed address is not valid.",
        .feedUnreadable = "The update information could not be read.",
        .serverTimedOut = "The update server did not answer in time.",
        .serverNotFound = "The update server could not be found.",
        .serverUnreachable = "The update server could not be reached.",
        .upToDateTitle = "You're up to date",
        .serverError =
            [](int status) {
                return QString("The update server answered with an error (HTTP %1).").arg(status);
            },
        .newestVersion =
            [](const QString& version) {
                return QString("Quorindel %1 is the newest version available.").arg(version);
            },
    };
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutFeedPointsToThePackageManager() {
        FakeUserDriver driver;
        // An empty QUrl means no feed.
        Updater updater(QUrl(), "1.2.0", englishTexts(), &driver);
        QVERIFY(!updater.isStarted());
        updater.startUpdater();
        QVERIFY(updater.isStarted());
        QVERIFY(updater.canCheckForUpdates());

        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        // The count is read right after the call without waiting, so the check without a feed must
        // finish and emit synchronously.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(driver.shown.size(), 1);
        QCOMPARE(driver.shown[0].kind, QString("information"));
        QCOMPARE(driver.shown[0].first, QString("Software Update"));
        QCOMPARE(driver.shown[0].second,
                 QString("Updates for Quorindel come from your system's package manager."));
    }

    void checksTheFeed_data() {
        QTest::addColumn<int>("status"); // 0: the server refuses connections
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");

        const QString upToDate = "You're up to date";
        const QString newest = "Quorindel 1.2.0 is the newest version available.";
        const QString failed = "Update check failed";
        // Bodies holding "//" are plain literals: moc misreads "//" inside raw strings.
        QTest::newRow("newer") << 200
                               << QByteArray(
                                      "{\"version\":\"1.10\",\"url\":\"https://example.org/get\"}")
                               << "update"
                               << "1.10"
                               << "https://example.org/get";
        // A newer version without a url gives an empty download page string.
        QTest::newRow("newer without page")
            << 200 << QByteArray(R"({"version":"1.2.1"})") << "update"
            << "1.2.1"
            << "";
        // 1.2 equals the running 1.2.0 because the missing component counts as zero, so the url is
        // ignored and the up-to-date notice shows.
        QTest::newRow("same") << 200
                              << QByteArray("{\"version\":\"1.2\",\"url\":\"https://x.org\"}")
                              << "information" << upToDate << newest;
        QTest::newRow("older") << 200 << QByteArray(R"({"version":"1.1.9"})") << "information"
                               << upToDate << newest;
        // A body that is not JSON and JSON that lacks a version both end in the unreadable-feed
        // text.
        QTest::newRow("bad JSON") << 200 << QByteArray("<html>oops</html>") << "information"
                                  << failed << "The update information could not be read.";
        QTest::newRow("no version")
            << 200 << QByteArray("{\"url\":\"https://example.org\"}") << "information" << failed
            << "The update information could not be read.";
        // A 500 status fails the check even though the body holds a valid newer version.
        QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"version":"9.0"})") << "information"
                                  << failed
                                  << "The update server answered with an error (HTTP 500).";
        // Status 0 is never sent: the backend refuses connections, which must map to the
        // unreachable text.
        QTest::newRow("server down") << 0 << QByteArray() << "information" << failed
                                     << "The update server could not be reached.";
    }

    void checksTheFeed() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);

        FakeBackend backend;
        // The reply is registered even for status 0; refuseConnections keeps it from being served.
        backend.setReply("GET", "/feed.json", {.status = status, .body = body});
        if (status == 0)
            backend.refuseConnections();
        FakeUserDriver driver;
        Updater updater(backend.origin().resolved(QUrl("/feed.json")), "1.2.0", englishTexts(),
                        &driver);
        updater.startUpdater();
        QSignalSpy finished(&updater, &Updater::checkFinished);

        updater.checkForUpdates();
        // A check in flight blocks further checks until it finishes.
        QVERIFY(!updater.canCheckForUpdates());
        updater.checkForUpdates(); // ignored while the first one runs
        QVERIFY(finished.wait());
        // The short wait gives a second checkFinished, if one were queued, time to arrive before
        // the count is read.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QVERIFY(updater.canCheckForUpdates());
        // Refused connections leave no request; otherwise exactly one arrives, so the ignored
        // second call sent nothing.
        QCOMPARE(backend.requests().size(), status == 0 ? 0 : 1);

        QCOMPARE(driver.shown.size(), 1);
        QCOMPARE(driver.shown[0].kind, kind);
        QCOMPARE(driver.shown[0].first, first);
        QCOMPARE(driver.shown[0].second, second);
    }

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        // Components compare as numbers, so 10 beats 9; comparing as text would rank 1.10 below
        // 1.9.
        QTest::newRow("numeric not textual") << "1.10"
                                             << "1.9" << 1;
        QTest::newRow("missing component is zero") << "1.0"
                                                   << "1" << 0;
        QTest::newRow("longer is newer") << "1.0.1"
                                         << "1" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
        // The first differing component decides: 2 against 1 settles it before 99 is looked at.
        QTest::newRow("major wins") << "2"
                                    << "1.99.99" << 1;
        QTest::newRow("suffix ignored") << "1.2.3-beta"
                                        << "1.2.3" << 0;
        QTest::newRow("spaces") << " 1.2 "
                                << "1.2" << 0;
    }

    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(platform::compareVersions(a, b), expected);
        // Swapping the arguments must negate the result, and zero stays zero.
        QCOMPARE(platform::compareVersions(b, a), -expected);
    }
};

QUORINDEL_TEST(UpdaterTest)
#include "tst_Updater.moc"
