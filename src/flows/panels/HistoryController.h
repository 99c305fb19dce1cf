#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The translation history side panel. Its list arrives with the history
// work; until then it shows its background only.
class HistoryController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::slide(ContainerID::rightSlide);

    explicit HistoryController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
