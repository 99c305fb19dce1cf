/*
 * Tests how a flow model delivers Ping events to a controller built on FlowControllerBase<Ping>.
 * PingModelImpl sends each number through notify, and PingController records what reaches handle()
 * in handled. The cases expect that events arrive only after view() has been called and that a
 * shared model talks only to the controller loaded last. They also expect that sending after the
 * controller is deleted does nothing, that an event sent from inside handle() is handled right
 * after the current one, and that the persist and attach hooks reach the model.
 */
#include "support/TestMain.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"

#include <QPointer>
#include <QTest>

namespace {

struct Ping {
    int number;
};

// A screen model interface and its implementation, as a screen declares them.
class PingModel : public virtual EventSource<Ping> {
public:
    virtual void send(int number) = 0;
};

// Counts how many times persist() and activate() are called, so theHooksReachTheModel can check
// that each hook reached the model exactly once.
class PingModelImpl : public PingModel, public FlowModelBase<Ping> {
public:
    void send(int number) override { notify(Ping{number}); }
    void persist() override { ++persisted; }
    void activate() override { ++activated; }
    int persisted = 0;
    int activated = 0;
};

class PingController : public FlowControllerBase<Ping>, public CacheableController {
public:
    explicit PingController(std::shared_ptr<PingModel> model)
        : FlowControllerBase<Ping>(model), model(std::move(model)) {}

    std::shared_ptr<PingModel> model;
    QList<int> handled;
    // Sent from inside handle() once, when set.
    std::optional<int> answer;

protected:
    // std::exchange clears answer before the reply is sent, so the nested handle() call finds
    // nullopt and does not reply again. Example: with answer 2, send(1) records 1, sends 2,
    // records 2, and handled ends as {1, 2}.
    void handle(const Ping& event) override {
        handled << event.number;
        if (const auto reply = std::exchange(answer, std::nullopt))
            model->send(*reply);
    }
};

} // namespace

class FlowBasesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsReachTheControllerOnlyOnceItsViewLoaded() {
        auto model = std::make_shared<PingModelImpl>();
        PingController controller(model);
        // Sent before view(), so the test expects this event to be lost rather than queued:
        // handled ends as {2}, not {1, 2}.
        model->send(1);
        controller.view();
        model->send(2);
        QCOMPARE(controller.handled, QList<int>{2});
    }

    void aSharedModelTalksToTheControllerLoadedLast() {
        auto model = std::make_shared<PingModelImpl>();
        PingController first(model), second(model);
        first.view();
        second.view();
        model->send(7);
        // Both controllers loaded views on the same model, and second's view() came last, so the
        // test expects first to have received nothing.
        QCOMPARE(first.handled, QList<int>{});
        QCOMPARE(second.handled, QList<int>{7});
    }

    void eventsAfterTheControllerWentAreDropped() {
        auto model = std::make_shared<PingModelImpl>();
        auto* controller = new PingController(model);
        controller->view();
        delete controller;
        model->send(3); // returns normally, nothing is called
        QVERIFY(model->onEvent());
    }

    void anEventSentWhileHandlingIsHandledFirst() {
        auto model = std::make_shared<PingModelImpl>();
        PingController controller(model);
        controller.view();
        controller.answer = 2;
        model->send(1);
        QCOMPARE(controller.handled, (QList<int>{1, 2}));
    }

    void theHooksReachTheModel() {
        auto model = std::make_shared<PingModelImpl>();
        PingController controller(model);
        // persistableModel() is expected to return the very model object, seen through its
        // PersistableModel base.
        QCOMPARE(controller.persistableModel(), static_cast<PersistableModel*>(model.get()));
        controller.persistableModel()->persist();
        // The default attach hook activates the model; detach runs the
        // model's empty default.
        controller.didAttach();
        controller.didDetach();
        QCOMPARE(model->persisted, 1);
        QCOMPARE(model->activated, 1);
    }
};

QUORINDEL_TEST(FlowBasesTest)
#include "tst_FlowBases.moc"
