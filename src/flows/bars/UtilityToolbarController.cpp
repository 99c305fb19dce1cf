#include "flows/bars/UtilityToolbarController.h"

#include "flows/bars/BarView.h"

UtilityToolbarController::UtilityToolbarController(QObject* parent) : ViewController(parent) {}

QWidget* UtilityToolbarController::loadView() {
    return makeBarView(QStringLiteral("utilityToolbar"));
}
