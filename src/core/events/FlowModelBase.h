#pragma once

#include <functional>

// A screen model publishes its events to exactly one handler, which its
// controller installs when the controller's view loads.
template <typename Event> class EventSource {
public:
    using EventType = Event;
    using Handler = std::function<void(const Event&)>;

    virtual ~EventSource() = default;
    virtual Handler onEvent() const = 0;
    virtual void setOnEvent(Handler handler) = 0;
};

// The hooks through which the window reaches every screen model without
// knowing its type.
class PersistableModel {
public:
    virtual ~PersistableModel() = default;
    // Stores the model's state.
    virtual void persist() = 0;
    // The model's screen has left the window.
    virtual void deactivate() = 0;
    // The model's screen has come into the window.
    virtual void activate() = 0;
};

// Base of every screen model: one optional event handler and empty hooks.
// A model interface extends EventSource<Event> (virtually) and its
// implementation derives from this base. Main thread only.
template <typename Event>
class FlowModelBase : public virtual EventSource<Event>, public PersistableModel {
public:
    using Handler = typename EventSource<Event>::Handler;

    FlowModelBase() = default;

    Handler onEvent() const override { return m_onEvent; }
    void setOnEvent(Handler handler) override { m_onEvent = std::move(handler); }

    void persist() override {}
    void deactivate() override {}
    void activate() override {}

protected:
    // Calls the handler once, synchronously, when there is one; otherwise
    // the event is dropped. The handler may notify again or replace itself.
    void notify(const Event& event) {
        if (const Handler handler = m_onEvent)
            handler(event);
    }

private:
    Handler m_onEvent;
};
