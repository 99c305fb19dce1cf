/*
 * Names the loaded help view "help" and gives it the shared window background after the base
 * setup.
 */
#include "flows/help/HelpController.h"

#include "commonui/views/ViewCommon.h"

HelpController::HelpController(QObject* parent) : ViewController(parent) {}

void HelpController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setObjectName(QStringLiteral("help"));
    setupWindowBackground(this);
}
