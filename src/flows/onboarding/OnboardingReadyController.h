#pragma once

#include "commonui/views/ViewController.h"

#include <functional>

class LayerButton;

// The last onboarding page: a title and the button that ends the onboarding.
class OnboardingReadyController : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingReadyController(QObject* parent = nullptr) : ViewController(parent) {}

    std::function<void()> onRequestNext;
    void getStartedPressed();
    LayerButton* getStartedButton() const { return m_button; }

protected:
    QWidget* loadView() override;

private:
    LayerButton* m_button = nullptr;
};
