#include "flows/onboarding/OnboardingController.h"

OnboardingController::OnboardingController(QObject* parent) : ViewController(parent) {}

void OnboardingController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setObjectName(QStringLiteral("onboarding"));
}
