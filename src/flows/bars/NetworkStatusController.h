#pragma once

#include "commonui/views/ViewController.h"
#include "flows/bars/BarView.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The no-connection bar. Its message and the connectivity subscription
// arrive with the toolbar work; until then it is an empty strip that
// follows the active flow.
class NetworkStatusController : public ViewController,
                                public ActiveFlowFollower,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::topbot, placement::Left{});

    explicit NetworkStatusController(ActiveFlowType activeFlow, QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};
