#include "flows/bars/LanguageSwitchController.h"

#include "flows/bars/BarView.h"

LanguageSwitchController::LanguageSwitchController(ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), m_activeFlow(activeFlow) {}

void LanguageSwitchController::flowDidChange(ActiveFlowType flow) {
    m_activeFlow = flow;
}

QWidget* LanguageSwitchController::loadView() {
    return makeBarView(QStringLiteral("languageSwitch"));
}
