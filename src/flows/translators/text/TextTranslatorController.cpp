#include "flows/translators/text/TextTranslatorController.h"

#include "commonui/views/ViewCommon.h"

TextTranslatorController::TextTranslatorController(std::shared_ptr<TextTranslatorModel> model,
                                                   QObject* parent)
    : FlowControllerBase<TextTranslatorModelEvent>(model, parent), m_model(std::move(model)) {}

void TextTranslatorController::viewDidLoad() {
    FlowControllerBase<TextTranslatorModelEvent>::viewDidLoad();
    setupWindowBackground(this);
}
