/*
 * Turns a controller identifier or an auxiliary-window kind into a newly built controller, wiring
 * each to the services read from the registry at the time of the call. makeController switches
 * over every identifier: bars and screens that depend on the current flow receive activeFlow, and
 * the language switch receives the pairs gathered through languagePair. makeAuxiliaryWindow wraps
 * a help or settings controller in a window of its own, and the settings one forwards update
 * requests to the delegate's updater. Nothing built is kept here.
 */
#include "shell/ControllerFactory.h"

#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/views/CloseKeys.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/HistoryToggleController.h"
#include "flows/bars/InfoBarController.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/bars/NetworkStatusController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/help/HelpController.h"
#include "flows/panels/HistoryController.h"
#include "flows/settings/SettingsController.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Log.h"
#include "platform/Updater.h"
#include "registry/AppFacade.h"
#include "resources/Localizable.h"
#include "services/doc/DocTranslatorService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "shell/AppDelegate.h"
#include "shell/RegistryScreenServices.h"

namespace ControllerFactory {

std::shared_ptr<LanguagePairState> languagePair(ActiveFlowType flow) {
    // Only the four translator flows have a pair; each gives that flow's service as its language
    // pair state.
    switch (flow) {
    case ActiveFlowType::textTranslator:
        return quorl::service::textTranslatorService();
    case ActiveFlowType::docTranslator:
        return quorl::service::docTranslatorService();
    case ActiveFlowType::imageTranslator:
        return quorl::service::imageTranslatorService();
    case ActiveFlowType::siteTranslator:
        return quorl::service::siteTranslatorService();
    case ActiveFlowType::audioTranscriber:
    case ActiveFlowType::settings:
    case ActiveFlowType::languagePicker:
        return nullptr;
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

ViewController* makeController(ControllerID id, ActiveFlowType activeFlow) {
    // Read once and passed into whichever controller this call builds.
    const ScreenServices services = registryScreenServices();
    switch (id) {
    case ControllerID::flowSelector:
        return new FlowSelectorController(FlowSelectorModelFactory::make(activeFlow));
    case ControllerID::utilityToolbar:
        return new UtilityToolbarController(UtilityToolbarModelFactory::make(), services);
    case ControllerID::languageSwitch: {
        // The pair of every flow that has one; a service not built has none.
        LanguageSwitchController::LanguagePairs pairs;
        // The other flows have no pair, so only these four are asked; a null pair leaves that flow
        // out of the map rather than storing null.
        for (ActiveFlowType flow :
             {ActiveFlowType::textTranslator, ActiveFlowType::docTranslator,
              ActiveFlowType::imageTranslator, ActiveFlowType::siteTranslator})
            if (auto pair = languagePair(flow))
                pairs[flow] = std::move(pair);
        return new LanguageSwitchController(std::move(pairs), activeFlow);
    }
    case ControllerID::historyToggle:
        return new HistoryToggleController(services);
    case ControllerID::translateMode:
        return new TranslateModeController(services);
    case ControllerID::infoBar:
        return new InfoBarController(services);
    case ControllerID::textTranslator: {
        // The model and the screen take separate dependency sets, each filled from the same
        // services.
        TextTranslatorModelFactory::Dependencies model;
        model.fillFrom(services);
        TextTranslatorController::Services screen;
        screen.fillFrom(services);
        // Without a capture service the model offers no capture or dictation.
        return new TextTranslatorController(
            TextTranslatorModelFactory::make(services.textCapture(), std::move(model)),
            std::move(screen));
    }
    case ControllerID::docTranslator: {
        DocTranslatorModelFactory::Dependencies model;
        model.fillFrom(services);
        DocTranslatorController::Dependencies screen;
        screen.fillFrom(services);
        return new DocTranslatorController(DocTranslatorModelFactory::make(std::move(model)),
                                           std::move(screen));
    }
    case ControllerID::imageTranslator: {
        // The image screen takes only its own dependencies; no model is built here.
        ImageTranslatorController::Dependencies screen;
        screen.fillFrom(services);
        return new ImageTranslatorController(std::move(screen));
    }
    case ControllerID::siteTranslator: {
        SiteTranslatorModelFactory::Dependencies model;
        model.fillFrom(services);
        // The site screen takes only a model.
        return new SiteTranslatorController(SiteTranslatorModelFactory::make(std::move(model)));
    }
    case ControllerID::audioTranscriber: {
        AudioTranscriberModelFactory::Dependencies model;
        model.fillFrom(services);
        AudioTranscriberController::Dependencies screen;
        screen.fillFrom(services);
        return new AudioTranscriberController(
            AudioTranscriberModelFactory::make(std::move(model)), std::move(screen));
    }
    // These two are never built here; the null return tells the caller nothing was made, and the
    // warning names the path that builds them.
    case ControllerID::settings:
        qCWarning(lcApp, "Settings is made from its storyboard in toggleAuxiliaryWindow");
        return nullptr;
    case ControllerID::languagePicker:
        qCWarning(lcApp, "LanguagePicker is made directly in showLanguagePicker");
        return nullptr;
    case ControllerID::history:
        return new HistoryController(services);
    case ControllerID::networkStatus:
        return new NetworkStatusController(activeFlow, services);
    }
    // Reached only for an identifier outside the enumeration.
    return nullptr;
}

AuxiliaryWindowController* makeAuxiliaryWindow(AuxiliaryWindowKind kind) {
    // Any kind other than help falls through to the settings window.
    if (kind == AuxiliaryWindowKind::help)
        return new AuxiliaryWindowController(new HelpController, QStringLiteral("Help"),
                                             QSize(640, 520));
    auto* settings = new SettingsController(registryScreenServices());
    // The connection's context is the settings controller, so it ends when that controller is
    // deleted; without a delegate or an updater the request does nothing.
    QObject::connect(settings, &SettingsController::checkForUpdatesRequested, settings, [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            if (platform::Updater* updater = delegate->updaterController())
                updater->checkForUpdates();
    });
    // The title is the localized settings string and the size comes from the controller's own
    // constants.
    auto* window = new AuxiliaryWindowController(
        settings, localized(Localizable::settings()),
        QSize(SettingsController::kWidth, SettingsController::kHeight));
    // As the desktop's preference windows: Escape and Ctrl+W close it.
    CloseKeys::install(window->window());
    return window;
}

} // namespace ControllerFactory
