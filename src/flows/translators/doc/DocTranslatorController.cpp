#include "flows/translators/doc/DocTranslatorController.h"

#include "commonui/views/ViewCommon.h"

DocTranslatorController::DocTranslatorController(QObject* parent) : ViewController(parent) {}

void DocTranslatorController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
