#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"

// The bottom information bar. Its content arrives with the toolbar work;
// until then it is an empty strip.
class InfoBarController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::botbot, placement::Full{});

    explicit InfoBarController(QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};
