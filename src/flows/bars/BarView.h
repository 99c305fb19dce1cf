#pragma once

#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QString>

class QWidget;

// The root view of a bar controller: an empty strip, named after its bar,
// that the bar's content fills.
QWidget* makeBarView(const QString& name);

// A bar that keeps track of the active flow it is told of.
class ActiveFlowFollower : public FlowChangeObserver {
public:
    ActiveFlowType activeFlow() const { return m_activeFlow; }
    void flowDidChange(ActiveFlowType flow) override { m_activeFlow = flow; }

protected:
    explicit ActiveFlowFollower(ActiveFlowType activeFlow) : m_activeFlow(activeFlow) {}

private:
    ActiveFlowType m_activeFlow;
};
