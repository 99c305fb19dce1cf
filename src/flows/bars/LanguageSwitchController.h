#pragma once

#include "commonui/views/ViewController.h"
#include "flows/bars/BarView.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The bar that shows and swaps the active translator's language pair. Its
// titles, swap button and language pairs arrive with the language work;
// until then it is an empty strip that follows the active flow.
class LanguageSwitchController : public ViewController,
                                 public RootHosted,
                                 public ActiveFlowFollower,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::subtop, placement::Center{});

    explicit LanguageSwitchController(ActiveFlowType activeFlow, QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};
