#include "flows/bars/FlowSelectorController.h"

#include "flows/bars/BarView.h"

FlowSelectorController::FlowSelectorController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), m_activeFlow(activeFlow) {}

void FlowSelectorController::flowDidChange(ActiveFlowType flow) {
    m_activeFlow = flow;
}

QWidget* FlowSelectorController::loadView() {
    return makeBarView(QStringLiteral("flowSelector"));
}
