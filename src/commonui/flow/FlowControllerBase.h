#pragma once

#include "commonui/views/ViewController.h"
#include "core/events/FlowModelBase.h"

#include <QPointer>
#include <concepts>
#include <memory>

// A controller that hands out its model's hooks.
class ModelOwner {
public:
    virtual ~ModelOwner() = default;
    // The model, when it has the hooks.
    virtual PersistableModel* persistableModel() const = 0;
};

// Base of every screen and bar controller that has a model of its own. It
// owns the model and, when its view loads, installs the model's event
// handler, which passes each event to handle() while the controller lives.
// Events the model emits before that are lost. A subclass's viewDidLoad()
// calls this one first and then builds its views.
template <typename Event> class FlowControllerBase : public ViewController, public ModelOwner {
public:
    using Handler = typename EventSource<Event>::Handler;

    template <typename Model>
    requires std::derived_from<Model, EventSource<Event>>
    explicit FlowControllerBase(const std::shared_ptr<Model>& model, QObject* parent = nullptr)
        : ViewController(parent),
          m_persistableModel(std::dynamic_pointer_cast<PersistableModel>(model)) {
        // The binder holds the model weakly: the controller's own field and
        // the subclass's typed field are what keep it alive.
        std::weak_ptr<EventSource<Event>> weakModel = model;
        m_eventBinder = [weakModel](Handler handler) {
            if (const auto source = weakModel.lock())
                source->setOnEvent(std::move(handler));
        };
    }

    PersistableModel* persistableModel() const override { return m_persistableModel.get(); }

protected:
    // Reacts to one event of the model; ignores it by default.
    virtual void handle(const Event& event) { Q_UNUSED(event); }

    void viewDidLoad() override {
        ViewController::viewDidLoad();
        const QPointer<QObject> self(this);
        m_eventBinder([self, this](const Event& event) {
            if (self)
                handle(event);
        });
    }

private:
    std::shared_ptr<PersistableModel> m_persistableModel;
    std::function<void(Handler)> m_eventBinder;
};
