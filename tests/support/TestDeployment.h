#pragma once

#include "core/DeploymentSettings.h"
#include "support/FakeBackend.h"

namespace testsupport {

// Deployment values that send every request of the application to the fake
// backend on loopback.
inline DeploymentSettings loopbackDeployment(const FakeBackend& backend) {
    DeploymentSettings settings = DeploymentSettings::compiledDefaults();
    settings.backendOrigin = backend.origin();
    settings.siteOrigin = backend.origin();
    settings.analyticsKey.clear();
    settings.analyticsHost.clear();
    settings.updateFeed.clear();
    return settings;
}

} // namespace testsupport
