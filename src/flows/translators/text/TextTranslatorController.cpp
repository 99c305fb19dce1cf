#include "flows/translators/text/TextTranslatorController.h"

#include "commonui/views/ViewCommon.h"

TextTranslatorController::TextTranslatorController(QObject* parent) : ViewController(parent) {}

void TextTranslatorController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
