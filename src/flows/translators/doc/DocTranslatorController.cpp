#include "flows/translators/doc/DocTranslatorController.h"

#include "commonui/views/ViewCommon.h"

DocTranslatorController::DocTranslatorController(std::shared_ptr<DocTranslatorModel> model,
                                                 QObject* parent)
    : FlowControllerBase<DocTranslatorEvent>(model, parent), m_model(std::move(model)) {}

void DocTranslatorController::viewDidLoad() {
    FlowControllerBase<DocTranslatorEvent>::viewDidLoad();
    setupWindowBackground(this);
}
