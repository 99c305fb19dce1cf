#include "flows/bars/NetworkStatusController.h"

#include "flows/bars/BarView.h"

NetworkStatusController::NetworkStatusController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), ActiveFlowFollower(activeFlow) {}

QWidget* NetworkStatusController::loadView() {
    return makeBarView(QStringLiteral("networkStatus"));
}
