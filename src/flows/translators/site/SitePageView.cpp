#include "flows/translators/site/SitePageView.h"

#include "modules/web/WebModule.h"
#include "platform/EngineModule.h"
#include "platform/WebEngineSetup.h"

SitePageView* makeSitePageView(QWidget* parent, QString* error) {
    platform::startWebEngine();
    const auto* module = platform::EngineModule::api<WebModule>("web", error);
    return module ? module->makePageView(parent) : nullptr;
}
