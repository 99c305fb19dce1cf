/*
 * Tests SerialQueue, which runs jobs one after another on a thread of its own. async queues a job,
 * sync waits for its job to finish, and isCurrent is true only on the queue's thread. The tests
 * also cover how the thread name is cut to the pthread limit, destruction draining pending work,
 * and runOnMain hopping to the main thread.
 */
#include "platform/SerialQueue.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <vector>

using platform::SerialQueue;

class SerialQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsJobsInOrderOnOneThread();
    void threadCarriesName_data();
    void threadCarriesName();
    void destructionRunsPendingJobs();
    void runOnMainHopsToMainThread();
};

void SerialQueueTest::runsJobsInOrderOnOneThread() {
    SerialQueue queue("order");
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 500; ++i) {
        // seen and threads have no lock. They are read only after the sync call below, which runs
        // after all 500 jobs on the same thread.
        queue.async([&, i] {
            seen.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    bool current = false;
    // Because the queue is serial, this job runs after the 500 earlier ones, so when sync returns
    // they have all finished.
    queue.sync([&] { current = queue.isCurrent(); });

    QCOMPARE(seen.size(), size_t(500));
    for (int i = 0; i < 500; ++i)
        QCOMPARE(seen[size_t(i)], i);
    QVERIFY(std::all_of(threads.begin(), threads.end(), [&](auto id) { return id == threads[0]; }));
    QVERIFY(threads[0] != std::this_thread::get_id());
    QVERIFY(current);
    QVERIFY(!queue.isCurrent());
}

void SerialQueueTest::threadCarriesName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "audio"
                           << "audio";
    QTest::newRow("fifteen bytes") << "abcdefghijklmno"
                                   << "abcdefghijklmno";
    // A Linux thread name holds at most 15 bytes plus the terminator, so longer names are cut to
    // 15 bytes.
    QTest::newRow("long") << "com.quorindel.translation"
                          << "com.quorindel.t";
    // Eight two-byte letters: the cut may not split one.
    QTest::newRow("multibyte") << "ääääääää"
                               << "äääääää";
}

void SerialQueueTest::threadCarriesName() {
    QFETCH(QString, name);
    SerialQueue queue(name);
    QCOMPARE(queue.name(), name);
    char buffer[32] = {};
    // The name is read on the queue's own thread through pthread_self.
    queue.sync([&] { pthread_getname_np(pthread_self(), buffer, sizeof buffer); });
    QTEST(QString::fromUtf8(buffer), "expected");
}

void SerialQueueTest::destructionRunsPendingJobs() {
    std::atomic<int> done{0};
    {
        SerialQueue queue("drain");
        for (int i = 0; i < 20; ++i) {
            queue.async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++done;
            });
        }
        // A job queued by a job while the queue drains also runs.
        queue.async([&] { queue.async([&] { ++done; }); });
    }
    // The 20 sleeping jobs count 20, and the outer nested job counts nothing itself but queues one
    // that counts once, which gives 21.
    QCOMPARE(done.load(), 21);
}

void SerialQueueTest::runOnMainHopsToMainThread() {
    QVERIFY(platform::isMainThread());
    SerialQueue queue("hop");
    bool onQueueIsMain = true;
    std::atomic<bool> ran{false};
    bool ranOnMain = false;
    queue.sync([&] {
        onQueueIsMain = platform::isMainThread();
        platform::runOnMain([&] {
            ranOnMain = platform::isMainThread();
            ran = true;
        });
    });
    QVERIFY(!onQueueIsMain);
    // QTRY_VERIFY runs the event loop, which lets the job posted by runOnMain execute on the main
    // thread.
    QTRY_VERIFY(ran.load());
    QVERIFY(ranOnMain);
}

#include "support/TestMain.h"
#include "tst_SerialQueue.moc"
QUORINDEL_TEST(SerialQueueTest)
