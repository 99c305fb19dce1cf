#pragma once

#include "commonui/views/ViewController.h"

#include <functional>

class LayerButton;

// The first onboarding page: a greeting, four lines on what the application
// does, an illustration and the Start button, which moves on.
class OnboardingWelcomeController : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingWelcomeController(QObject* parent = nullptr) : ViewController(parent) {}

    std::function<void()> onRequestNext;
    void startPressed();
    LayerButton* startButton() const { return m_startButton; }

protected:
    QWidget* loadView() override;

private:
    LayerButton* m_startButton = nullptr;
};
