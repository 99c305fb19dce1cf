#include "flows/bars/LanguageSwitchController.h"

#include "flows/bars/BarView.h"

LanguageSwitchController::LanguageSwitchController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), ActiveFlowFollower(activeFlow) {}

QWidget* LanguageSwitchController::loadView() {
    return makeBarView(QStringLiteral("languageSwitch"));
}
