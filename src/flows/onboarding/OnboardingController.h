#pragma once

#include "commonui/views/ViewController.h"

#include <functional>

// The first-launch onboarding pages, shown over the whole main window. The
// pages arrive with the onboarding work; until then it is an empty view
// that reports through its two callbacks.
class OnboardingController : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingController(QObject* parent = nullptr);

    // Whether there are pages to show. Until the pages exist, a first launch
    // is not covered by an empty onboarding.
    static constexpr bool hasPages() { return false; }

    // Called when the user finishes or closes the onboarding.
    std::function<void()> onComplete;
    // Called once, the first time the page about allowing the global
    // shortcuts comes up.
    std::function<void()> onAllowShortcutsShown;

protected:
    void viewDidLoad() override;
};
