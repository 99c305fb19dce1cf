#pragma once

#include <QString>

#include <functional>
#include <memory>

class AnalyticsService;
class DocTranslatorService;
class ImageTranslatorService;
class SiteTranslatorService;
class TextTranslatorService;
class TextCaptureService;
class VoiceService;
class OfflineTextTranslatorService;
class TranslationHistoryService;
class TranscribeAudioService;
class APICacheService;
class GatewrightService;
class LanguageStore;
class NetworkStatusService;
class UserAccountService;
class AppConfig;
class AppState;
class AppStateReadable;
class AppStateWritable;

// The service registry: builds every process-wide service once, handing
// each the services and settings it works with (so that what a service is
// given is built before it), starts them, and hands each out by its
// interface for the life of the process. Services themselves never reach
// for the registry; the flows above them do.
namespace quorl {

// Builds and starts every service. Called once, at start-up.
void bootstrapServices();
// The build step of bootstrapServices().
void buildServices();

namespace app {
// Made on first use, then the same object for the process.
std::shared_ptr<AppConfig> appConfig();
std::shared_ptr<AppStateReadable> appStateReadable();
std::shared_ptr<AppStateWritable> appStateWritable();
std::shared_ptr<AppState> appState();
} // namespace app

namespace service {
// These six are built by buildServices(), or when first asked for; they
// may be null only where the registry's factories make none (tests).
std::shared_ptr<LanguageStore> languageStore();
// The four translator services; null before buildServices() has made them.
std::shared_ptr<TextTranslatorService> textTranslatorService();
std::shared_ptr<DocTranslatorService> docTranslatorService();
std::shared_ptr<SiteTranslatorService> siteTranslatorService();
std::shared_ptr<ImageTranslatorService> imageTranslatorService();
// The audio transcription service; null before buildServices() has made it.
std::shared_ptr<TranscribeAudioService> transcribeAudioService();
// The translation history store; null before buildServices() has made it.
std::shared_ptr<TranslationHistoryService> translationHistoryService();
std::shared_ptr<GatewrightService> gatewrightService();
// Null before buildServices(), or when the registry was built without one.
std::shared_ptr<GatewrightService> gatewrightServiceIfBuilt();
std::shared_ptr<UserAccountService> userAccountService();
// The account service, or none before the build or when the registry was
// built without one (tests).
std::shared_ptr<UserAccountService> userAccountServiceIfBuilt();
std::shared_ptr<NetworkStatusService> networkStatusService();
// The monitor the request wrappers report to: none before the build, or
// when the registry was built without one (tests).
std::shared_ptr<NetworkStatusService> networkStatusServiceIfBuilt();
std::shared_ptr<AnalyticsService> analyticsService();
// The analytics service, or none when the registry has none (tests).
std::shared_ptr<AnalyticsService> analyticsServiceIfBuilt();
std::shared_ptr<APICacheService> apiCacheService();
// The API cache, or none before the build or when the registry was built
// without one (tests).
std::shared_ptr<APICacheService> apiCacheServiceIfBuilt();
// Null before buildServices(), or when the registry was built without one
// (tests).
std::shared_ptr<OfflineTextTranslatorService> offlineTextTranslatorService();
// Screen capture and dictation; null while the application has none.
std::shared_ptr<TextCaptureService> textCaptureService();
// Reading aloud; null while the application has none.
std::shared_ptr<VoiceService> voiceService();
} // namespace service

namespace registry {
// What tests swap in: the factories the build step calls, and a clean slate.
// A factory may ask the registry for the services its own service is handed
// (they are built then, if they were not yet).
struct Factories {
    std::function<std::shared_ptr<LanguageStore>()> languageStore;
    std::function<std::shared_ptr<GatewrightService>()> gatewright;
    std::function<std::shared_ptr<UserAccountService>()> userAccount;
    std::function<std::shared_ptr<NetworkStatusService>()> networkStatus;
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    std::function<std::shared_ptr<APICacheService>()> apiCache;
    // Empty or answering null: no offline translator.
    std::function<std::shared_ptr<OfflineTextTranslatorService>()> offlineTextTranslator;
    std::function<std::shared_ptr<TextTranslatorService>()> textTranslator;
    std::function<std::shared_ptr<DocTranslatorService>()> docTranslator;
    std::function<std::shared_ptr<SiteTranslatorService>()> siteTranslator;
    std::function<std::shared_ptr<ImageTranslatorService>()> imageTranslator;
    std::function<std::shared_ptr<TranscribeAudioService>()> transcribeAudio;
    std::function<std::shared_ptr<TranslationHistoryService>()> translationHistory;
    // Empty: no capture service, no voice service.
    std::function<std::shared_ptr<TextCaptureService>()> textCapture;
    std::function<std::shared_ptr<VoiceService>()> voice;
    std::function<std::shared_ptr<AppConfig>()> appConfig;
    std::function<std::shared_ptr<AppState>()> appState;
};
Factories defaultFactories();
// Forgets every service, the configuration and the settings store, and
// uses `factories` from now on.
void resetRegistry(Factories factories = defaultFactories());
bool isBuilt();
} // namespace registry

} // namespace quorl
