/*
 * Builds a ScreenServices value whose fields are lambdas, each forwarding to the matching registry
 * getter in quorl::service or quorl::app.
 */
#include "shell/RegistryScreenServices.h"

#include "core/AppConfig.h"
#include "core/AppState.h"
#include "registry/AppFacade.h"

ScreenServices registryScreenServices() {
    // Lambdas capture nothing, so copies of this value stay valid after the function returns.
    ScreenServices services;
    services.appConfig = [] { return quorl::app::appConfig(); };
    services.appState = [] { return quorl::app::appState(); };
    services.languageStore = [] { return quorl::service::languageStore(); };
    services.textTranslator = [] { return quorl::service::textTranslatorService(); };
    services.docTranslator = [] { return quorl::service::docTranslatorService(); };
    services.siteTranslator = [] { return quorl::service::siteTranslatorService(); };
    services.imageTranslator = [] { return quorl::service::imageTranslatorService(); };
    services.transcribeAudio = [] { return quorl::service::transcribeAudioService(); };
    services.translationHistory = [] { return quorl::service::translationHistoryService(); };
    services.offlineTranslator = [] { return quorl::service::offlineTextTranslatorService(); };
    services.textCapture = [] { return quorl::service::textCaptureService(); };
    services.voice = [] { return quorl::service::voiceService(); };
    // The services a test may build the registry without: none until built.
    services.analytics = [] { return quorl::service::analyticsServiceIfBuilt(); };
    // Like analytics, these getters can return empty, and screens must handle that.
    services.userAccount = [] { return quorl::service::userAccountServiceIfBuilt(); };
    services.networkStatus = [] { return quorl::service::networkStatusServiceIfBuilt(); };
    services.gatewright = [] { return quorl::service::gatewrightServiceIfBuilt(); };
    return services;
}
