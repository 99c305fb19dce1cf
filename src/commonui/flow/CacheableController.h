#pragma once

#include "commonui/flow/FlowControllerBase.h"

// A controller that the root view controller may keep in its cache. It is
// told each time it is put on screen or taken off it; by default that
// activates or deactivates its model, when it owns one.
class CacheableController {
public:
    virtual ~CacheableController() = default;

    // Whether the cache keeps controllers of this class (a constant of the
    // class).
    virtual bool isCacheable() const { return true; }

    virtual void didDetach() {
        if (PersistableModel* model = ownModel())
            model->deactivate();
    }
    virtual void didAttach() {
        if (PersistableModel* model = ownModel())
            model->activate();
    }
    // Gives the keyboard to the control where typing starts, when the
    // screen has one and it is on screen; by default nothing.
    virtual void takeFocus() {}

private:
    PersistableModel* ownModel() const {
        const auto* owner = dynamic_cast<const ModelOwner*>(this);
        return owner ? owner->persistableModel() : nullptr;
    }
};
