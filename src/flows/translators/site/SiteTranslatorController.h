#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The web-page translation screen. Its page views and model arrive with the
// web-page translation work; until then it shows its background only.
class SiteTranslatorController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit SiteTranslatorController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
