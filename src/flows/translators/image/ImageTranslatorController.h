#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The image translation screen. Its drop target and recognition hand-over
// arrive with the image translation work; until then it shows its
// background only.
class ImageTranslatorController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit ImageTranslatorController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
