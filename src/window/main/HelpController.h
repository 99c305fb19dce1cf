#pragma once

#include "commonui/views/ViewController.h"

// The content of the help window. Its pages arrive with the help work;
// until then the window shows its background only.
class HelpController : public ViewController {
    Q_OBJECT
public:
    explicit HelpController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
