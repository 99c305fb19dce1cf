/*
 * Tests the network status service and the request wrappers that report to it. A path monitor
 * driven by hand and a fixture that records each announced event let a test script lost and
 * restored reports and path changes, then compare the announced sequence and the availability.
 * Reports are queued, so every test turns the event loop with turnEventLoop before it checks. The
 * wrapper tests point the wrappers at a service with setMonitorForRequestWrappers, send real
 * requests to a fake backend and check which outcomes raise or clear the alert. cleanup puts the
 * wrappers' monitor and the registry back after each test, so neither leaks into the next.
 */
#include "core/AnalyticsService.h"
#include "registry/AppFacade.h"
#include "services/connectivity/NetworkStatusService.h"
#include "support/FakeBackend.h"
#include "support/HttpRecording.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <thread>

using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using testsupport::FakeBackend;

namespace {

// A path monitor the test drives by hand.
class FakePathMonitor final : public platform::NetworkPathMonitor {
public:
    // starts is optional; when given, it counts calls to start, so a test can see that the service
    // started its monitor once.
    explicit FakePathMonitor(int* starts = nullptr) : m_starts(starts) {}
    // Keeps the service's handler so deliver can act out path updates later; a second start would
    // replace the first handler.
    void start(Handler handler) override {
        m_handler = std::move(handler);
        if (m_starts)
            ++*m_starts;
    }
    // Calls the stored handler at once, on the calling thread; before start it does nothing.
    void deliver(bool satisfied) {
        if (m_handler)
            m_handler(satisfied);
    }

private:
    Handler m_handler;
    int* m_starts;
};

// A service over a fake monitor, with every event it announces.
struct Fixture {
    // Pointer into the monitor handed to the service; it is valid only as long as that monitor is
    // kept alive, so only while service lives.
    FakePathMonitor* monitor = nullptr;
    std::shared_ptr<NetworkStatusService> service;
    QStringList events;

    Fixture() {
        auto fake = std::make_unique<FakePathMonitor>();
        // The raw pointer must be taken before the move on the next line empties the unique_ptr.
        monitor = fake.get();
        service = NetworkStatusFactory::make(std::move(fake));
        // The handler captures this, so a Fixture must stay where it is while the service can
        // still announce; any event other than networkLost is recorded as "restored".
        service->subscribe([this](NetworkStatusEvent event) {
            events.append(event == NetworkStatusEvent::networkLost ? "lost" : "restored");
        });
    }
};

// Runs the reports queued so far.
void turnEventLoop() {
    // Posted events are delivered first, then whatever else is pending, so queued reports are
    // announced before the caller checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

using StatusOutcome = testsupport::HttpOutcome;
using testsupport::recordInto;
using testsupport::requestTo;

// Sends one request through the monitoring wrapper and waits for its outcome.
std::shared_ptr<StatusOutcome> runMonitored(platform::HttpClient& client, const HttpRequest& request) {
    // Shared so the completion callback can still write into it if the wait below gives up and
    // this function returns.
    auto outcome = std::make_shared<StatusOutcome>();
    // The task does nothing until resume; the callback from recordInto fills outcome, whose calls
    // the wait below polls.
    monitoredDataTask(client, request, recordInto(outcome))->resume();
    // A timeout only warns; the caller's own checks on calls then fail with calls still at zero.
    if (!QTest::qWaitFor([&] { return outcome->calls > 0; }, 15000))
        qWarning("the request to %s did not complete", qPrintable(request.url.toString()));
    // The wrapper's report to the service is queued, so the loop turns once more before events are
    // read.
    turnEventLoop();
    return outcome;
}

} // namespace

class NetworkStatusServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        // An empty provider makes the wrappers go back to the registry's service, which
        // wrappersReportToTheRegistryByDefault relies on.
        setMonitorForRequestWrappers({}); // back to the registry's monitor
        quorl::registry::resetRegistry();
    }

    void wrappersReportToTheRegistryByDefault() {
        FakeBackend backend;
        backend.refuseConnections();
        platform::HttpClient client;

        // Before the registry is built there is no monitor; requests still work.
        auto outcome = runMonitored(client, requestTo(backend, "/x"));
        // A refused connection still completes once, even though there is no service to report to.
        QCOMPARE(outcome->calls, 1);

        auto factories = quorl::registry::defaultFactories();
        // This monitor never delivers a path, so the registry's service announces only what the
        // wrappers report.
        factories.networkStatus = [] {
            return NetworkStatusFactory::make(std::make_unique<FakePathMonitor>());
        };
        factories.analytics = [] { return std::make_shared<AnalyticsServiceStub>(); };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        int lost = 0;
        quorl::service::networkStatusService()->subscribe(
            [&](NetworkStatusEvent event) { lost += event == NetworkStatusEvent::networkLost; });

        // The same refused connection as before, now with a registry service: the wrapper reports
        // it as lost, counted once.
        runMonitored(client, requestTo(backend, "/x"));
        QCOMPARE(lost, 1);
    }

    void announcesOnlyChangesOfState_data() {
        QTest::addColumn<QStringList>("steps"); // lost, restored, path+ (satisfied), path-
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("available");
        QTest::newRow("lost") << QStringList{"lost"} << QStringList{"lost"} << true;
        // A report matching the current state is swallowed, so a repeat announces nothing.
        QTest::newRow("lost twice") << QStringList{"lost", "lost"} << QStringList{"lost"} << true;
        // Restored with no alert up announces nothing.
        QTest::newRow("restored while quiet") << QStringList{"restored"} << QStringList{} << true;
        QTest::newRow("lost then restored twice") << QStringList{"lost", "restored", "restored"}
                                                  << QStringList{"lost", "restored"} << true;
        QTest::newRow("lost, restored, lost") << QStringList{"lost", "restored", "lost"}
                                              << QStringList{"lost", "restored", "lost"} << true;
        // A path update never announces anything while no alert is up; only an unsatisfied path
        // makes availability false.
        QTest::newRow("satisfied while quiet") << QStringList{"path+"} << QStringList{} << true;
        QTest::newRow("unsatisfied while quiet") << QStringList{"path-"} << QStringList{} << false;
        QTest::newRow("unsatisfied during alert")
            << QStringList{"lost", "path-"} << QStringList{"lost"} << false;
        // A satisfied path during the alert announces restored; the second satisfied path finds no
        // alert and is silent.
        QTest::newRow("satisfied ends the alert")
            << QStringList{"lost", "path+", "path+"} << QStringList{"lost", "restored"} << true;
        QTest::newRow("lost after satisfied path")
            << QStringList{"lost", "path+", "lost"} << QStringList{"lost", "restored", "lost"}
            << true;
        QTest::newRow("lost while unsatisfied")
            << QStringList{"path-", "lost"} << QStringList{"lost"} << false;
        // Reports move only the alert; availability follows the path monitor, so it stays false
        // even after restored.
        QTest::newRow("reports leave availability alone")
            << QStringList{"path-", "lost", "restored"} << QStringList{"lost", "restored"} << false;
        QTest::newRow("path back after an outage")
            << QStringList{"path-", "lost", "path+"} << QStringList{"lost", "restored"} << true;
    }

    void announcesOnlyChangesOfState() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, events);
        QFETCH(bool, available);
        Fixture f;
        for (const QString& step : steps) {
            if (step == "lost")
                f.service->reportNetworkLost();
            else if (step == "restored")
                f.service->reportNetworkRestored();
            else
                f.monitor->deliver(step == "path+");
            // Turned after each step so that every queued report is handled before the next step,
            // keeping the announced order that of the rows.
            turnEventLoop();
        }
        QCOMPARE(f.events, events);
        QCOMPARE(f.service->isNetworkAvailable(), available);
    }

    void handlersSeeTheNewState() {
        Fixture f;
        bool availableAtRestore = false;
        // A second subscriber, running alongside the fixture's recorder.
        f.service->subscribe([&](NetworkStatusEvent event) {
            if (event == NetworkStatusEvent::networkLost) {
                // The alert is already up: a satisfied path clears it at once.
                f.monitor->deliver(true);
            } else {
                // Read inside the handler, so this checks that the state was already updated when
                // restored was announced.
                availableAtRestore = f.service->isNetworkAvailable();
            }
        });
        // An unsatisfied path first, so availability is false going in and must be true by the
        // time restored is announced.
        f.monitor->deliver(false);
        f.service->reportNetworkLost();
        turnEventLoop();
        QCOMPARE(f.events, (QStringList{"lost", "restored"}));
        QVERIFY(availableAtRestore);
    }

    void reportsWaitForTheEventLoop() {
        Fixture f;
        f.service->reportNetworkLost();
        f.service->reportNetworkRestored();
        f.service->reportNetworkLost();
        // All three reports are still queued; none is announced before the loop turns, and none is
        // merged with another.
        QVERIFY(f.events.isEmpty());
        turnEventLoop();
        QCOMPARE(f.events, (QStringList{"lost", "restored", "lost"}));
    }

    void reportFromAnotherThreadArrivesOnTheMainThread() {
        Fixture f;
        QThread* announcedOn = nullptr;
        f.service->subscribe([&](NetworkStatusEvent) { announcedOn = QThread::currentThread(); });
        // The worker copies the shared_ptr, so the service lives at least until the worker's call
        // returns.
        std::thread worker([service = f.service] { service->reportNetworkLost(); });
        worker.join();
        // QTRY_COMPARE keeps turning the event loop until the queued report is announced or it
        // times out.
        QTRY_COMPARE(f.events, QStringList{"lost"});
        // Handlers ran on the application's thread, not on the worker that made the report.
        QCOMPARE(announcedOn, QCoreApplication::instance()->thread());
    }

    void unsubscribeRemovesOnlyThatSubscription() {
        Fixture f;
        int removedCalls = 0;
        const SubscriptionToken removed =
            f.service->subscribe([&](NetworkStatusEvent) { ++removedCalls; });
        // Unsubscribing the same token twice and a default token must do no harm and leave the
        // fixture's own subscription in place.
        f.service->unsubscribe(removed);
        f.service->unsubscribe(removed);
        f.service->unsubscribe(SubscriptionToken{});
        f.service->reportNetworkLost();
        turnEventLoop();
        QCOMPARE(removedCalls, 0);
        QCOMPARE(f.events, QStringList{"lost"});
    }

    void availableUntilTheFirstPath() {
        int starts = 0;
        // make starts the monitor right away, once.
        auto service = NetworkStatusFactory::make(std::make_unique<FakePathMonitor>(&starts));
        QCOMPARE(starts, 1);
        // Before any path is delivered, the service counts the network as available.
        QVERIFY(service->isNetworkAvailable());
    }

    void destroyedServiceIgnoresPendingReports() {
        int calls = 0;
        auto fake = std::make_unique<FakePathMonitor>();
        auto service = NetworkStatusFactory::make(std::move(fake));
        service->subscribe([&](NetworkStatusEvent) { ++calls; });
        service->reportNetworkLost();
        service->reportNetworkRestored();
        // Both reports are still queued when the only shared_ptr is dropped, so the service is
        // gone before the loop turns and no handler may be called.
        service.reset();
        turnEventLoop();
        QCOMPARE(calls, 0);
    }

    void requestOutcomesDriveTheAlert() {
        Fixture f;
        // The wrappers get this fixture's service from the provider.
        setMonitorForRequestWrappers([service = f.service] { return service; });
        FakeBackend backend;
        // The 500 reply only comes into play once connections are accepted.
        backend.setReply("GET", "/api", {.status = 500, .body = "oops"});
        platform::HttpClient client;

        backend.refuseConnections();
        // Three connection-loss failures in a row announce lost once, since repeated lost reports
        // are swallowed.
        for (int i = 0; i < 3; ++i) {
            const auto outcome = runMonitored(client, requestTo(backend, "/api"));
            // The caller gets the outcome unchanged.
            QCOMPARE(outcome->calls, 1);
            QCOMPARE(outcome->error->code, int(HttpError::cannotConnectToHost));
        }
        QCOMPARE(f.events, QStringList{"lost"});

        // Any reply at all means the backend is back, whatever its status.
        QVERIFY(backend.acceptConnections());
        auto outcome = runMonitored(client, requestTo(backend, "/api"));
        // The error status and body pass through the wrapper untouched.
        QCOMPARE(outcome->response->statusCode, 500);
        QCOMPARE(outcome->data, QByteArray("oops"));
        // A second success with no alert up announces nothing more.
        outcome = runMonitored(client, requestTo(backend, "/api"));
        QCOMPARE(f.events, (QStringList{"lost", "restored"}));
    }

    void otherFailuresSayNothing_data() {
        QTest::addColumn<bool>("alertFirst");
        QTest::addColumn<QString>("failure");
        // Four rows: a timeout and a cancel, each with and without an alert up first.
        for (const bool alert : {false, true}) {
            for (const char* failure : {"timeout", "cancel"}) {
                QTest::addRow("%s, %s", alert ? "alert" : "quiet", failure) << alert << failure;
            }
        }
    }

    void otherFailuresSayNothing() {
        QFETCH(bool, alertFirst);
        QFETCH(QString, failure);
        Fixture f;
        setMonitorForRequestWrappers([service = f.service] { return service; });
        FakeBackend backend;
        // The 2 s delay lets a 200 ms timeout fire, or a cancel arrive, before any reply.
        backend.setReply("GET", "/slow", {.body = "late", .delayMs = 2000});
        platform::HttpClient client;
        if (alertFirst) {
            f.service->reportNetworkLost();
            turnEventLoop();
        }
        const QStringList before = f.events;

        auto outcome = std::make_shared<StatusOutcome>();
        // 10 s is longer than the delay, so in the cancel row the request cannot time out first.
        const int timeoutMs = failure == "timeout" ? 200 : 10000;
        auto task =
            monitoredDataTask(client, requestTo(backend, "/slow", timeoutMs), recordInto(outcome));
        task->resume();
        if (failure == "cancel") {
            // The cancel is sent only once the backend has the request, so it stops a request that
            // is under way.
            QVERIFY(backend.waitForRequests(1));
            task->cancel();
        }
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->error->code,
                 int(failure == "timeout" ? HttpError::timedOut : HttpError::cancelled));
        turnEventLoop();
        // Neither a timeout nor a cancel is a connection-loss error, so the events are just as
        // they were before the request.
        QCOMPARE(f.events, before);
    }

    void monitoredDataStartsAtOnce() {
        Fixture f;
        setMonitorForRequestWrappers([service = f.service] { return service; });
        f.service->reportNetworkLost();
        turnEventLoop();
        FakeBackend backend;
        backend.setReply("GET", "/ok", {.body = "fine"});

        auto outcome = std::make_shared<StatusOutcome>();
        // Unlike monitoredDataTask, this runs without a call to resume; the task is held until the
        // test ends.
        const auto task = monitoredData(requestTo(backend, "/ok"), recordInto(outcome));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->data, QByteArray("fine"));
        turnEventLoop();
        // The successful reply clears the alert raised above.
        QCOMPARE(f.events, (QStringList{"lost", "restored"}));
    }

    void wrappersWithoutMonitorStillComplete() {
        // A provider that returns null: the wrapper has no service to report to, yet must still
        // call back.
        setMonitorForRequestWrappers([] { return std::shared_ptr<NetworkStatusService>(); });
        FakeBackend backend;
        backend.refuseConnections();
        platform::HttpClient client;
        const auto outcome = runMonitored(client, requestTo(backend, "/x"));
        QCOMPARE(outcome->calls, 1);
        QCOMPARE(outcome->error->code, int(HttpError::cannotConnectToHost));
    }

    void connectionLossCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("loss");
        // Only these four codes count as connection loss; timeouts, cancels, TLS and URL errors
        // and unknown codes do not.
        QTest::newRow("offline") << int(HttpError::notConnectedToInternet) << true;
        QTest::newRow("lost") << int(HttpError::networkConnectionLost) << true;
        QTest::newRow("no host") << int(HttpError::cannotFindHost) << true;
        QTest::newRow("refused") << int(HttpError::cannotConnectToHost) << true;
        QTest::newRow("timed out") << int(HttpError::timedOut) << false;
        QTest::newRow("cancelled") << int(HttpError::cancelled) << false;
        QTest::newRow("tls") << int(HttpError::secureConnectionFailed) << false;
        QTest::newRow("bad url") << int(HttpError::badURL) << false;
        QTest::newRow("unknown") << int(HttpError::unknown) << false;
    }

    void connectionLossCodes() {
        QFETCH(int, code);
        QFETCH(bool, loss);
        QCOMPARE(isConnectionLossError(HttpError{code, {}}), loss);
    }
};

QUORINDEL_TEST(NetworkStatusServiceTest)
#include "tst_NetworkStatusService.moc"
