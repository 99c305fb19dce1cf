#include "flows/bars/HistoryToggleController.h"

#include "flows/bars/BarView.h"

HistoryToggleController::HistoryToggleController(QObject* parent) : ViewController(parent) {}

void HistoryToggleController::flowDidChange(ActiveFlowType) {}

QWidget* HistoryToggleController::loadView() {
    return makeBarView(QStringLiteral("historyToggle"));
}
