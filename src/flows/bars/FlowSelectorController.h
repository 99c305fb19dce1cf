#pragma once

#include "commonui/views/ViewController.h"
#include "flows/bars/BarView.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The flow selector bar: one button per translator screen, the active one
// selected. Its buttons and model arrive with the toolbar work; until then
// it is an empty strip that follows the active flow.
class FlowSelectorController : public ViewController,
                               public RootHosted,
                               public ActiveFlowFollower,
                               public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::toptop, placement::Left{});

    explicit FlowSelectorController(ActiveFlowType activeFlow, QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};
