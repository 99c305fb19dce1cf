#include "flows/bars/InfoBarController.h"

#include "flows/bars/BarView.h"

InfoBarController::InfoBarController(QObject* parent) : ViewController(parent) {}

QWidget* InfoBarController::loadView() {
    return makeBarView(QStringLiteral("infoBar"));
}
