/*
 * Tests SubscriberList against changes a handler makes while notify is running, and Subscription's
 * ownership of a token. Each data row names one step: the actor's handler performs an action on a
 * target during the first notify only, and a second notify then shows the lasting effect.
 * Subscribers A, B and C are added in that order, and each writes its name after running the step.
 * The first call list therefore shows who was called during the changing notification, and the
 * second shows who remains.
 */
#include "core/events/SubscriberList.h"
#include "core/events/Subscription.h"
#include "support/TestMain.h"

#include <QTest>
#include <map>
#include <memory>

// What one handler does to the list the first time it is called.
struct SubscriberListStep {
    // Name of the subscriber whose handler performs the step; it is empty in the "nothing" row, so
    // no handler matches.
    QString actor;
    QString action; // remove, removeAll, add, destroy, destroyList
    QString target;
};
Q_DECLARE_METATYPE(SubscriberListStep)

class SubscriberListTest : public QObject {
    Q_OBJECT

    // A subscriber that leaves the list when it goes, as screens do.
    struct Subscriber {
        // Set to null by destroyList, so the destructor does not unsubscribe from a list that no
        // longer exists.
        SubscriberList<int>* list = nullptr;
        SubscriptionToken token;
        // Unsubscribes on destruction, so erasing a subscriber from the map also removes its
        // handler from the list.
        ~Subscriber() {
            if (list)
                list->unsubscribe(token);
        }
    };

    std::unique_ptr<SubscriberList<int>> list;
    std::map<QString, std::unique_ptr<Subscriber>> subscribers;
    QStringList calls;
    SubscriberListStep step;
    // Makes the step happen once, on the actor's first call, although the actor is called again in
    // the second notify.
    bool stepDone = false;

    void add(const QString& name) {
        auto subscriber = std::make_unique<Subscriber>();
        subscriber->list = list.get();
        // Captures this and the name by value, so the name still exists even if the handler's own
        // Subscriber is destroyed during the call.
        subscriber->token = list->subscribe([this, name](int) {
            if (name == step.actor && !stepDone) {
                stepDone = true;
                act();
            }
            // Written after the step: the running handler outlives its removal.
            calls << name;
        });
        // Replaces any entry with the same name; the old entry's destructor then unsubscribes it.
        subscribers[name] = std::move(subscriber);
    }

    void act() {
        if (step.action == "remove") {
            list->unsubscribe(subscribers.at(step.target)->token);
        } else if (step.action == "removeAll") {
            // Unsubscribes every current token, the running handler's own included.
            for (const auto& [name, subscriber] : subscribers)
                list->unsubscribe(subscriber->token);
        } else if (step.action == "add") {
            // Added during notify; the "adds one" row expects D to be skipped in that notification
            // and called in the next.
            add(step.target);
        } else if (step.action == "destroy") {
            // Erasing runs ~Subscriber, which unsubscribes the target.
            subscribers.erase(step.target);
        } else if (step.action == "destroyList") {
            // Detaches every subscriber first, so their later destructors skip unsubscribe on the
            // freed list.
            for (const auto& [name, subscriber] : subscribers)
                subscriber->list = nullptr;
            // Destroys the list while its notify is still running.
            list.reset();
        }
    }

private Q_SLOTS:
    void cleanup() {
        // Subscribers go first, while the list still exists, so their destructors unsubscribe from
        // a live list.
        subscribers.clear();
        list.reset();
    }

    void changesDuringNotification_data() {
        QTest::addColumn<SubscriberListStep>("change");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        const QStringList abc{"A", "B", "C"};
        QTest::newRow("nothing") << SubscriberListStep{} << abc << abc;
        // B removing itself still finishes its own call, so the first notify gives A B C and the
        // second gives A C.
        QTest::newRow("removes itself")
            << SubscriberListStep{"B", "remove", "B"} << abc << QStringList{"A", "C"};
        // A later subscriber removed before its turn is skipped at once, so C is missing from both
        // lists.
        QTest::newRow("removes a later one")
            << SubscriberListStep{"A", "remove", "C"} << QStringList{"A", "B"}
            << QStringList{"A", "B"};
        // An earlier subscriber that was already called stays in the first list and is gone from
        // the second.
        QTest::newRow("removes an earlier one")
            << SubscriberListStep{"C", "remove", "A"} << abc << QStringList{"B", "C"};
        QTest::newRow("removes every one")
            << SubscriberListStep{"A", "removeAll", {}} << QStringList{"A"} << QStringList{};
        QTest::newRow("adds one") << SubscriberListStep{"B", "add", "D"} << abc
                                  << QStringList{"A", "B", "C", "D"};
        QTest::newRow("destroys a later subscriber")
            << SubscriberListStep{"A", "destroy", "C"} << QStringList{"A", "B"}
            << QStringList{"A", "B"};
        QTest::newRow("destroys itself")
            << SubscriberListStep{"B", "destroy", "B"} << abc << QStringList{"A", "C"};
        // Destroying the list stops notification right after B; the list is then null, so the
        // second notify is skipped and the calls stay empty.
        QTest::newRow("destroys the list")
            << SubscriberListStep{"B", "destroyList", {}} << QStringList{"A", "B"}
            << QStringList{};
    }
    void changesDuringNotification() {
        QFETCH(SubscriberListStep, change);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        list = std::make_unique<SubscriberList<int>>();
        calls.clear();
        step = change;
        stepDone = false;
        // Iterating over the string literals constructs each QString by value.
        for (const QString name : {"A", "B", "C"})
            add(name);

        // The list goes out of the test's hands before notify returns when
        // a handler destroys it, so the call runs on a pointer kept aside.
        SubscriberList<int>* const running = list.get();
        running->notify(1);
        QCOMPARE(calls, first);

        calls.clear();
        // Null only after destroyList, in which case no second notification runs.
        if (list)
            list->notify(2);
        QCOMPARE(calls, second);
    }

    // A held subscription ends on the source it was made on, once, and
    // never reaches a source that is gone.
    void heldSubscriptionEndsWithItsHolder() {
        // A minimal source that owns the list and offers the unsubscribe that Subscription calls
        // on it.
        struct Source {
            SubscriberList<int> events;
            void unsubscribe(const SubscriptionToken& token) { events.unsubscribe(token); }
        };
        auto source = std::make_shared<Source>();
        int heard = 0;
        auto subscribe = [&] {
            // Pairs the shared source with the new token; the handler counts the notifications it
            // hears.
            return Subscription(source, source->events.subscribe([&](int) { ++heard; }));
        };
        {
            const Subscription held = subscribe();
            source->events.notify(1);
        }
        // Leaving the scope ended the held subscription, so the list is empty again.
        QCOMPARE(source->events.size(), size_t(0));

        Subscription first = subscribe();
        Subscription moved = std::move(first);
        // A moved-from Subscription tests false.
        QVERIFY(!first);
        // Resetting the moved-from one does nothing: the list keeps the subscription that was
        // moved.
        first.reset();
        QCOMPARE(source->events.size(), size_t(1));
        // Assigning ends the subscription held before, so there is still one entry.
        moved = subscribe(); // the earlier one ends
        QCOMPARE(source->events.size(), size_t(1));
        source->events.notify(2);
        // One from the first notify and one from this; the ended subscriptions did not hear 2.
        QCOMPARE(heard, 2);

        source.reset();
        moved.reset(); // its source is gone: nothing to do
        QVERIFY(!moved);
    }
};

QUORINDEL_TEST(SubscriberListTest)
#include "tst_SubscriberList.moc"
