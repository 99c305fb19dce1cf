#pragma once

#include "commonui/flow/SettingsSection.h"
#include "services/languages/LanguagePairState.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QObject>
#include <QPointer>
#include <functional>

// What the root view controller offers to the screens and bars. Its users
// hold it weakly (see RootHosted).
class RootHost {
public:
    virtual ~RootHost() = default;

    // Switches the main flow area to `flow`. The completion is always
    // called: at once when the flow is already active or a switch is under
    // way, else when the switch has finished.
    virtual void showFlow(ActiveFlowType flow, bool animated,
                          std::function<void()> completion = {}) = 0;

    void showFlowAnimated(ActiveFlowType flow, std::function<void()> completion = {}) {
        showFlow(flow, true, std::move(completion));
    }

    // --- Slide panel, auxiliary windows and onboarding ---
    // The root view controller implements all of these; the defaults keep
    // small stand-in hosts (tests) free of what they do not use.

    // Slides the panel of `id` (the history) in at the right edge, unless
    // it is already shown.
    virtual void showSlidePanel(ControllerID id) { (void)id; }
    // Slides the right panel out; its controller is kept for the next time.
    virtual void hideSlidePanel() {}
    // Opens the help window, or closes it when it is on screen; a
    // minimised one is brought back instead.
    virtual void toggleHelpWindow() {}
    // The same for the settings window.
    virtual void toggleSettingsWindow() {}
    // Opens the settings window (or brings the open one to the front) at
    // `section`.
    virtual void openSettings(SettingsSection section) { (void)section; }
    // True while the first-launch onboarding covers the main window.
    virtual bool isOnboardingShown() const { return false; }

    // --- Language picker ---
    // Opens the picker for `role` of the active flow's pair beside `anchor`.
    // True when it opened; `onClose` then runs exactly once, when that
    // picker closes. False (and `onClose` never runs) when the active flow
    // has no pair, or when the request comes from the anchor of the picker
    // that is open, which it closes instead.
    virtual bool showLanguagePicker(QWidget* anchor, LanguageRole role,
                                    std::function<void()> onClose) {
        (void)anchor;
        (void)role;
        (void)onClose;
        return false;
    }
};

// A controller that is given the root host. The host is held weakly: it
// reads as null once the host (a QObject) is gone.
class RootHosted {
public:
    virtual ~RootHosted() = default;

    RootHost* rootHost() const { return m_guard ? m_host : nullptr; }
    void setRootHost(RootHost* host) {
        m_host = host;
        m_guard = dynamic_cast<QObject*>(host);
    }

private:
    RootHost* m_host = nullptr;
    QPointer<QObject> m_guard;
};

// A cached controller that is told about every flow switch (not about the
// first flow shown at load: it gets that when it is made).
class FlowChangeObserver {
public:
    virtual ~FlowChangeObserver() = default;
    virtual void flowDidChange(ActiveFlowType flow) = 0;
};
