#pragma once

#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "shell/RootViewController.h"

#include <QTest>

// A temporary home with the local registry built and the onboarding done,
// so a root window opens straight on its screens; torn down in reverse.
class LocalRootHome {
public:
    LocalRootHome() {
        testsupport::buildLocalRegistry();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
    }
    ~LocalRootHome() { quorl::registry::resetRegistry(); }
    LocalRootHome(const LocalRootHome&) = delete;
    LocalRootHome& operator=(const LocalRootHome&) = delete;

private:
    testsupport::TempHome m_home;
};

// Shows `root`'s window at its usual size and waits until it is active.
[[nodiscard]] inline bool showActiveRoot(RootViewController& root) {
    root.view()->resize(1080, 740);
    root.view()->show();
    root.view()->activateWindow();
    return QTest::qWaitForWindowActive(root.view());
}
