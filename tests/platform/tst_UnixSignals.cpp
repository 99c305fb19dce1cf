/*
 * Checks that the signal watcher turns SIGTERM, SIGINT and SIGHUP into terminationRequested
 * emissions that carry the signal number and are delivered through the event loop. It also checks
 * that the watcher puts back the earlier handlers when it is destroyed. Each raise happens while
 * an instance exists, because the default action of these signals ends the process.
 */
#include "platform/UnixSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

using platform::UnixSignals;

class UnixSignalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalArrivesOnMainThread_data();
    void signalArrivesOnMainThread();
    void previousHandlersComeBack();
    void anIgnoredHangUpStaysIgnored();
};

void UnixSignalsTest::signalArrivesOnMainThread_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void UnixSignalsTest::signalArrivesOnMainThread() {
    QFETCH(int, signal);
    UnixSignals signals_;
    QSignalSpy spy(&signals_, &UnixSignals::terminationRequested);
    QCOMPARE(::raise(signal), 0);
    // raise only records the signal; the spy sees the emission once wait spins the event loop.
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signal);

    // Two at once are two requests.
    ::raise(signal);
    ::raise(signal);
    QTRY_COMPARE(spy.count(), 3);
}

void UnixSignalsTest::previousHandlersComeBack() {
    // Passing nullptr as the new action only reads the current handlers.
    struct sigaction before[2]{};
    ::sigaction(SIGTERM, nullptr, &before[0]);
    ::sigaction(SIGINT, nullptr, &before[1]);
    {
        UnixSignals signals_;
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        QVERIFY(during.sa_handler != before[0].sa_handler);
    }
    struct sigaction after[2]{};
    ::sigaction(SIGTERM, nullptr, &after[0]);
    ::sigaction(SIGINT, nullptr, &after[1]);
    QCOMPARE(reinterpret_cast<void*>(after[0].sa_handler),
             reinterpret_cast<void*>(before[0].sa_handler));
    QCOMPARE(reinterpret_cast<void*>(after[1].sa_handler),
             reinterpret_cast<void*>(before[1].sa_handler));

    // A fresh instance after the first is gone works again.
    UnixSignals again;
    QSignalSpy spy(&again, &UnixSignals::terminationRequested);
    ::raise(SIGTERM);
    QVERIFY(spy.wait(5000));
}

// Started with nohup, the program outlives its terminal: SIGHUP is left
// ignored, and the other signals are still caught.
void UnixSignalsTest::anIgnoredHangUpStaysIgnored() {
    // SIGHUP is set to ignored first, and the previous action is saved in before so it can be put
    // back at the end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGHUP, &ignore, &before);
    {
        UnixSignals signals_;
        QSignalSpy spy(&signals_, &UnixSignals::terminationRequested);
        struct sigaction during {};
        ::sigaction(SIGHUP, nullptr, &during);
        QVERIFY(during.sa_handler == SIG_IGN);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        // The ignored SIGHUP must produce nothing, so exactly one request arrives, for SIGTERM.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), SIGTERM);
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, &before, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
}

#include "support/TestMain.h"
#include "tst_UnixSignals.moc"
QUORINDEL_TEST(UnixSignalsTest)
