#pragma once

#include "commonui/views/ViewController.h"
#include "flows/bars/BarView.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The history button bar. Its button and model arrive with the toolbar
// work; until then it is an empty strip that follows the active flow.
class HistoryToggleController : public ViewController,
                                public RootHosted,
                                public FlowChangeObserver,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::subtop, placement::Right{});

    explicit HistoryToggleController(QObject* parent = nullptr);

    void flowDidChange(ActiveFlowType flow) override;

protected:
    QWidget* loadView() override;
};
