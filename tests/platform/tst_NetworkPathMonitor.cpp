/*
 * Tests the system network path monitor. The callback passed to start gets its first path later,
 * on the main thread and not inside start, and a monitor destroyed before then delivers nothing.
 */
#include "platform/NetworkPathMonitor.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

class NetworkPathMonitorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void systemMonitorDeliversTheFirstPathLater() {
        auto monitor = platform::NetworkPathMonitor::makeSystemMonitor();
        int deliveries = 0;
        QThread* deliveredOn = nullptr;
        monitor->start([&](bool) {
            ++deliveries;
            deliveredOn = QThread::currentThread();
        });
        // A count of zero right after start shows that the delivery is not synchronous.
        // QTRY_COMPARE then runs the event loop until the delivery arrives.
        QCOMPARE(deliveries, 0);
        QTRY_COMPARE(deliveries, 1);
        QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
    }

    void destroyedMonitorDeliversNothing() {
        auto monitor = platform::NetworkPathMonitor::makeSystemMonitor();
        int deliveries = 0;
        monitor->start([&](bool) { ++deliveries; });
        monitor.reset();
        // qWait runs the event loop for 50 ms, so any delivery already queued would run here.
        QTest::qWait(50);
        QCOMPARE(deliveries, 0);
    }
};

QUORINDEL_TEST(NetworkPathMonitorTest)
#include "tst_NetworkPathMonitor.moc"
