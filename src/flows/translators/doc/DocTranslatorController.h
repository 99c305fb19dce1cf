#pragma once

#include "flows/translators/doc/DocTranslatorModel.h"
#include "window/main/CacheableController.h"
#include "window/main/FlowControllerBase.h"
#include "window/main/LayoutIdentifiers.h"

#include <memory>

// The document translation screen. It owns the document model, whose jobs
// run and whose records are kept from the moment the screen is made; its
// drop target and file list arrive with the screen's own work.
class DocTranslatorController : public FlowControllerBase<DocTranslatorEvent>,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit DocTranslatorController(std::shared_ptr<DocTranslatorModel> model,
                                     QObject* parent = nullptr);

    const std::shared_ptr<DocTranslatorModel>& model() const { return m_model; }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<DocTranslatorModel> m_model;
};
