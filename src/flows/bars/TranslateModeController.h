#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The online/offline switch bar. Its switch and package popover arrive with
// the toolbar work; until then it is an empty strip.
class TranslateModeController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::topbot, placement::Right{});

    explicit TranslateModeController(QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};
