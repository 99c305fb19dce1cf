#include "shell/ControllerFactory.h"

#include "commonui/views/AuxiliaryWindowController.h"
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
#include "platform/Updater.h"
#include "registry/AppFacade.h"
#include "resources/Localizable.h"
#include "services/doc/DocTranslatorService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "shell/AppDelegate.h"

namespace ControllerFactory {

std::shared_ptr<LanguagePairState> languagePair(ActiveFlowType flow) {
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
    return nullptr;
}

ViewController* makeController(ControllerID id, ActiveFlowType activeFlow) {
    switch (id) {
    case ControllerID::flowSelector:
        return new FlowSelectorController(FlowSelectorModelFactory::make(activeFlow));
    case ControllerID::utilityToolbar:
        return new UtilityToolbarController(UtilityToolbarModelFactory::make());
    case ControllerID::languageSwitch: {
        // The pair of every flow that has one; a service not built has none.
        LanguageSwitchController::LanguagePairs pairs;
        for (ActiveFlowType flow :
             {ActiveFlowType::textTranslator, ActiveFlowType::docTranslator,
              ActiveFlowType::imageTranslator, ActiveFlowType::siteTranslator})
            if (auto pair = languagePair(flow))
                pairs[flow] = std::move(pair);
        return new LanguageSwitchController(std::move(pairs), activeFlow);
    }
    case ControllerID::historyToggle:
        return new HistoryToggleController;
    case ControllerID::translateMode:
        return new TranslateModeController;
    case ControllerID::infoBar:
        return new InfoBarController;
    case ControllerID::textTranslator:
        // Without a capture service the model offers no capture or dictation.
        return new TextTranslatorController(
            TextTranslatorModelFactory::make(quorl::service::textCaptureService()));
    case ControllerID::docTranslator:
        return new DocTranslatorController(DocTranslatorModelFactory::make());
    case ControllerID::imageTranslator:
        return new ImageTranslatorController;
    case ControllerID::siteTranslator:
        return new SiteTranslatorController(SiteTranslatorModelFactory::make());
    case ControllerID::audioTranscriber:
        return new AudioTranscriberController(AudioTranscriberModelFactory::make());
    case ControllerID::settings:
        qWarning("Settings is made from its storyboard in toggleAuxiliaryWindow");
        return nullptr;
    case ControllerID::languagePicker:
        qWarning("LanguagePicker is made directly in showLanguagePicker");
        return nullptr;
    case ControllerID::history:
        return new HistoryController;
    case ControllerID::networkStatus:
        return new NetworkStatusController(activeFlow);
    }
    return nullptr;
}

AuxiliaryWindowController* makeAuxiliaryWindow(AuxiliaryWindowKind kind) {
    if (kind == AuxiliaryWindowKind::help)
        return new AuxiliaryWindowController(new HelpController, QStringLiteral("Help"),
                                             QSize(640, 520));
    auto* settings = new SettingsController;
    QObject::connect(settings, &SettingsController::checkForUpdatesRequested, settings, [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            if (platform::Updater* updater = delegate->updaterController())
                updater->checkForUpdates();
    });
    return new AuxiliaryWindowController(
        settings, localized(Localizable::settings()),
        QSize(SettingsController::kWidth, SettingsController::kHeight));
}

} // namespace ControllerFactory
