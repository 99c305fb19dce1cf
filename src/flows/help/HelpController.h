#pragma once

#include "commonui/views/ViewController.h"

// The content of the help window: the window background only. The toolbar's
// help button that opens it stays hidden.
class HelpController : public ViewController {
    Q_OBJECT
public:
    explicit HelpController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
