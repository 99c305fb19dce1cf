#include "flows/bars/NetworkStatusController.h"

#include "flows/bars/BarView.h"

NetworkStatusController::NetworkStatusController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), m_activeFlow(activeFlow) {}

void NetworkStatusController::flowDidChange(ActiveFlowType flow) {
    m_activeFlow = flow;
}

QWidget* NetworkStatusController::loadView() {
    return makeBarView(QStringLiteral("networkStatus"));
}
