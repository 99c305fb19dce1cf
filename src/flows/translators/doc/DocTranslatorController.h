#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The document translation screen. Its drop target, file list and model
// arrive with the document translation work; until then it shows its
// background only.
class DocTranslatorController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit DocTranslatorController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
