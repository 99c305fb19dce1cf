#include "flows/bars/TranslateModeController.h"

#include "flows/bars/BarView.h"

TranslateModeController::TranslateModeController(QObject* parent) : ViewController(parent) {}

QWidget* TranslateModeController::loadView() {
    return makeBarView(QStringLiteral("translateMode"));
}
