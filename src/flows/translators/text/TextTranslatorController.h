#pragma once

#include "flows/translators/text/TextTranslatorModel.h"
#include "window/main/CacheableController.h"
#include "window/main/FlowControllerBase.h"
#include "window/main/LayoutIdentifiers.h"

#include <memory>

// The text translation screen. It owns its model, which the root view
// controller saves with the application's state; its editor and result view
// arrive with the screen's own work, until then it shows its background.
class TextTranslatorController : public FlowControllerBase<TextTranslatorModelEvent>,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit TextTranslatorController(std::shared_ptr<TextTranslatorModel> model,
                                      QObject* parent = nullptr);

    TextTranslatorModel* model() const { return m_model.get(); }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<TextTranslatorModel> m_model;
};
