#include "flows/translators/site/SiteTranslatorController.h"

#include "commonui/views/ViewCommon.h"

SiteTranslatorController::SiteTranslatorController(QObject* parent) : ViewController(parent) {}

void SiteTranslatorController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
