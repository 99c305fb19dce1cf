#include "platform/KeyboardTap.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTest>

// The keyboard tap on an X server of its own, beside the one the test runs
// on, so that the tap's server can go while the program lives on.
class KeyboardTapX11Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A server that goes ends the tap that listened to it, and nothing
    // more: the process carries on, the tap reports itself dead, asks of it
    // fail at once, and a tap on the session's display still works.
    void aServerThatGoesEndsOnlyItsTap() {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(10000));
        QByteArray number;
        QTRY_VERIFY_WITH_TIMEOUT((number += server.readAllStandardOutput()).contains('\n'), 20000);
        const QByteArray display = ':' + number.trimmed();

        auto tap = platform::makeKeyboardTap(display);
        QVERIFY(tap->start());
        QVERIFY(tap->isAlive());
        QVERIFY(tap->serverTime());

        server.kill();
        QVERIFY(server.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!tap->isAlive(), 10000);
        QVERIFY(!tap->serverTime());
        QVERIFY(!tap->restartIfDead());
        tap.reset();

        auto session = platform::makeKeyboardTap();
        QVERIFY(session->start());
        QVERIFY(session->isAlive());
        QVERIFY(session->serverTime());
    }
};

QUORINDEL_TEST(KeyboardTapX11Test)
#include "tst_KeyboardTapX11.moc"
