#include "flows/translators/image/ImageTranslatorController.h"

#include "commonui/views/ViewCommon.h"

ImageTranslatorController::ImageTranslatorController(QObject* parent) : ViewController(parent) {}

void ImageTranslatorController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
