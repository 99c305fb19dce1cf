#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The text translation screen. Its editor, result view and model arrive with
// the text translation work; until then it shows its background only.
class TextTranslatorController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit TextTranslatorController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
