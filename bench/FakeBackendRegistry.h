#pragma once

// The registry as the window benchmarks build it: the local registry's
// service doubles, with the backend and web page origins on the fake
// backend, no analytics and no update feed, so nothing leaves the machine.

#include "core/AppConfig.h"
#include "core/DeploymentSettings.h"
#include "registry/AppFacade.h"
#include "support/LocalRegistry.h"

#include <QUrl>
#include <functional>

namespace bench {

// `adjust` may change the factories before the services are built.
inline void buildRegistryOn(
    const QUrl& origin,
    const std::function<void(quorl::registry::Factories&)>& adjust = {}) {
    DeploymentSettings deployment = DeploymentSettings::compiledDefaults();
    deployment.backendOrigin = origin;
    deployment.siteOrigin = origin;
    deployment.analyticsKey.clear();
    deployment.analyticsHost.clear();
    deployment.updateFeed.clear();
    auto factories = testsupport::localOnlyFactories();
    factories.analytics = [] { return nullptr; };
    factories.appConfig = [deployment] {
        return AppConfigFactory::make(deployment, QStringLiteral("bench"), {});
    };
    if (adjust)
        adjust(factories);
    quorl::registry::resetRegistry(factories);
    quorl::buildServices();
}

} // namespace bench
