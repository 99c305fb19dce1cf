#include "flows/bars/FlowSelectorController.h"

#include "flows/bars/BarView.h"

FlowSelectorController::FlowSelectorController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), ActiveFlowFollower(activeFlow) {}

QWidget* FlowSelectorController::loadView() {
    return makeBarView(QStringLiteral("flowSelector"));
}
