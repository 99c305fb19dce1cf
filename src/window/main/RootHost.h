#pragma once

#include "window/main/LayoutIdentifiers.h"

#include <QObject>
#include <QPointer>
#include <functional>

// What the root view controller offers to the screens and bars. Its users
// hold it weakly (see RootHosted).
class RootHost {
public:
    virtual ~RootHost() = default;

    // Switches the main flow area to `flow`. The completion is always
    // called: at once when the flow is already active or a switch is under
    // way, else when the switch has finished.
    virtual void showFlow(ActiveFlowType flow, bool animated,
                          std::function<void()> completion = {}) = 0;

    void showFlowAnimated(ActiveFlowType flow, std::function<void()> completion = {}) {
        showFlow(flow, true, std::move(completion));
    }
};

// A controller that is given the root host. The host is held weakly: it
// reads as null once the host (a QObject) is gone.
class RootHosted {
public:
    virtual ~RootHosted() = default;

    RootHost* rootHost() const { return m_guard ? m_host : nullptr; }
    void setRootHost(RootHost* host) {
        m_host = host;
        m_guard = dynamic_cast<QObject*>(host);
    }

private:
    RootHost* m_host = nullptr;
    QPointer<QObject> m_guard;
};

// A cached controller that is told about every flow switch (not about the
// first flow shown at load: it gets that when it is made).
class FlowChangeObserver {
public:
    virtual ~FlowChangeObserver() = default;
    virtual void flowDidChange(ActiveFlowType flow) = 0;
};
