/*
 * Creates a page view through the separately loaded web module, starting the engine first and
 * turning a load failure into a localized message.
 */
#include "flows/translators/site/SitePageView.h"

#include "flows/translators/site/WebModule.h"
#include "platform/EngineModule.h"
#include "platform/WebEngineSetup.h"
#include "resources/Localizable.h"

SitePageView* makeSitePageView(QWidget* parent, QString* error) {
    platform::startWebEngine();
    QString reason;
    if (const auto* module = platform::EngineModule::api<WebModule>("web", &reason))
        return module->makePageView(parent);
    if (error)
        *error = localized(Localizable::webPagesCannotBeShown(reason));
    return nullptr;
}
