/*
 * Keeps one process-wide slot per service and fills it lazily through swappable factories, so a
 * service is built the first time anything asks for it. Each default factory asks the registry for
 * the services it hands its own service, which makes those first. buildServices() visits every
 * slot so the whole graph exists, and bootstrapServices() then starts the services in a fixed
 * order. Some public getters build on demand; the others, and every IfBuilt variant, only read
 * their slot and answer null before it is filled. resetRegistry() drops every slot and swaps the
 * factories, so tests can rebuild the registry with other factories.
 */
#include "registry/AppFacade.h"

#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "services/account/UserAccountService.h"
#include "services/apicache/APICacheService.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "services/capture/TextCaptureService.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/doc/DocTranslatorService.h"
#include "services/gatewright/GatewrightService.h"
#include "services/history/TranslationHistoryService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "services/voice/VoiceServiceImpl.h"

#include <QtGlobal>

namespace quorl {
namespace {

// One service of the registry: made by its factory the first time it is
// needed, then the same (possibly none) until the registry is reset.
template <typename T> struct Slot {
    // Stays null when the factory is empty or answers null; `made` is still set, so the factory
    // does not run again.
    std::shared_ptr<T> service;
    bool made = false;
    // Set only while the factory runs, so a factory that asks for this same slot, directly or
    // through other factories, is caught in need().
    bool making = false;
};

// Every slot and the factories that fill them; resetRegistry() replaces it whole.
struct Registry {
    // Evaluated each time a Registry is constructed, so a fresh registry starts with the
    // production factories until resetRegistry() swaps them.
    registry::Factories factories = registry::defaultFactories();
    // True only once buildServices() has visited every slot; reported by registry::isBuilt().
    bool built = false;

    Slot<AppConfig> appConfig;
    Slot<AppState> appState;

    Slot<LanguageStore> languageStore;
    Slot<TextTranslatorService> textTranslatorService;
    Slot<DocTranslatorService> docTranslatorService;
    Slot<SiteTranslatorService> siteTranslatorService;
    Slot<ImageTranslatorService> imageTranslatorService;
    Slot<TranscribeAudioService> transcribeAudioService;
    Slot<TranslationHistoryService> translationHistoryService;
    Slot<GatewrightService> gatewrightService;
    Slot<UserAccountService> userAccountService;
    Slot<NetworkStatusService> networkStatusService;
    Slot<AnalyticsService> analyticsService;
    Slot<APICacheService> apiCacheService;
    Slot<OfflineTextTranslatorService> offlineTextTranslatorService;
    Slot<TextCaptureService> textCaptureService;
    Slot<VoiceService> voiceService;
};

// A function-local static, so the registry is constructed on the first call rather than during
// static initialisation, whatever order other globals start in.
Registry& slots() {
    static Registry instance;
    return instance;
}

// The service in `slot`, made now when it has not been. A factory asks for
// what it hands its service, so whatever a service is given is made before
// it: the build order follows from the factories alone.
template <typename T>
std::shared_ptr<T> need(Slot<T>& slot, const std::function<std::shared_ptr<T>()>& factory) {
    // A slot that has been made is not made again, even when it holds null; only resetRegistry()
    // clears `made`.
    if (!slot.made) {
        // Checked only where Qt assertions are compiled in; in those builds a factory chain that
        // loops back to a slot still being made stops here.
        Q_ASSERT_X(!slot.making, "service registry", "a service needs itself");
        slot.making = true;
        // An empty std::function counts as no service and is not called, since calling it would
        // throw std::bad_function_call.
        std::shared_ptr<T> service = factory ? factory() : nullptr;
        // Cleared before the result is stored, so `making` is false whenever `made` is true.
        slot.making = false;
        slot.service = std::move(service);
        slot.made = true;
    }
    return slot.service;
}

// A getter of one service already made (possibly none).
template <typename T> std::function<std::shared_ptr<T>()> getter(std::shared_ptr<T> service) {
    // The lambda owns a copy of the pointer, so a service handed a getter keeps its dependency
    // alive and sees that same object (or null), even after a reset empties the registry's slot.
    return [service = std::move(service)] { return service; };
}

// The factories below and app::appConfig() both go through here, so the configuration is made by
// whichever caller comes first.
std::shared_ptr<AppConfig> config() {
    Registry& r = slots();
    return need(r.appConfig, r.factories.appConfig);
}
std::shared_ptr<AppState> settings() {
    Registry& r = slots();
    return need(r.appState, r.factories.appState);
}
std::shared_ptr<LanguageStore> languages() {
    Registry& r = slots();
    return need(r.languageStore, r.factories.languageStore);
}
std::shared_ptr<AnalyticsService> analytics() {
    Registry& r = slots();
    return need(r.analyticsService, r.factories.analytics);
}
std::shared_ptr<APICacheService> apiCache() {
    Registry& r = slots();
    return need(r.apiCacheService, r.factories.apiCache);
}
std::shared_ptr<OfflineTextTranslatorService> offlineTranslator() {
    Registry& r = slots();
    return need(r.offlineTextTranslatorService, r.factories.offlineTextTranslator);
}
std::shared_ptr<GatewrightService> gatewright() {
    Registry& r = slots();
    return need(r.gatewrightService, r.factories.gatewright);
}
std::shared_ptr<NetworkStatusService> networkStatus() {
    Registry& r = slots();
    // Read before need() so that the hook below is installed only by the call that actually makes
    // the service, not by every later call.
    const bool made = r.networkStatusService.made;
    const auto service = need(r.networkStatusService, r.factories.networkStatus);
    // The plain backend requests report to it from now on, for as long as
    // it lives.
    if (!made && service)
        setMonitorForRequestWrappers(
            [weak = std::weak_ptr(service)]() -> std::shared_ptr<NetworkStatusService> {
                // The wrappers hold only a weak pointer, so they never keep the monitor alive;
                // once every owner lets go, they get null.
                return weak.lock();
            });
    return service;
}
std::shared_ptr<UserAccountService> userAccount() {
    Registry& r = slots();
    return need(r.userAccountService, r.factories.userAccount);
}

} // namespace

// The order below only says which slots are visited. A factory that needs another service builds
// it on the spot: the text translator's factory, for example, also makes the settings store, the
// API cache, the offline translator, analytics and the Gatewright service, and the later calls for
// those just return them.
void buildServices() {
    Registry& r = slots();
    // Each service is made with what it is handed, after it.
    languages();
    need(r.textTranslatorService, r.factories.textTranslator);
    need(r.docTranslatorService, r.factories.docTranslator);
    need(r.siteTranslatorService, r.factories.siteTranslator);
    need(r.imageTranslatorService, r.factories.imageTranslator);
    need(r.transcribeAudioService, r.factories.transcribeAudio);
    offlineTranslator();
    need(r.textCaptureService, r.factories.textCapture);
    need(r.voiceService, r.factories.voice);
    need(r.translationHistoryService, r.factories.translationHistory);
    gatewright();
    userAccount();
    networkStatus();
    analytics();
    apiCache();
    // Set only after every slot has been visited.
    r.built = true;
}

void bootstrapServices() {
    // Files written before the application kept its data private are
    // narrowed before anything reads them.
    platform::AppPaths::restrictAppFolders();
    buildServices();
    // The start order.
    const auto analytics = service::analyticsService();
    // Analytics is started and identified with the device UUID from the configuration before the
    // other services below are started.
    analytics->start();
    analytics->identify(app::appConfig()->deviceUUID());
    service::languageStore()->refresh();   // once; nothing repeats it
    service::gatewrightService()->start(); // fetch now, then every 30 s
    // The text translator, absent under factories that make none, begins in the offline mode saved
    // in the settings store.
    if (const auto text = service::textTranslatorService())
        text->setOfflineMode(app::appStateReadable()->offlineTextTranslationMode());
    // The offline package list, once; nothing else fetches it.
    if (const auto offline = service::offlineTextTranslatorService())
        offline->fetchLanguages();
    // The account profile, when signed in (the polling follows on its own).
    if (const auto account = service::userAccountService();
        account->state() == UserAccountState::loggedIn)
        account->fetchProfile();
}

namespace app {
std::shared_ptr<AppConfig> appConfig() {
    return config();
}
std::shared_ptr<AppState> appState() {
    return settings();
}
// Both state getters hand out the one AppState from the settings slot through its base interfaces,
// converted implicitly from shared_ptr<AppState>.
std::shared_ptr<AppStateReadable> appStateReadable() {
    return appState();
}
std::shared_ptr<AppStateWritable> appStateWritable() {
    return appState();
}
} // namespace app

namespace service {
std::shared_ptr<LanguageStore> languageStore() {
    return languages();
}
// Unlike languageStore(), this getter and the other translator getters only read their slot and
// never run a factory, so they answer null until buildServices() has made the service.
std::shared_ptr<TextTranslatorService> textTranslatorService() {
    return slots().textTranslatorService.service;
}
std::shared_ptr<DocTranslatorService> docTranslatorService() {
    return slots().docTranslatorService.service;
}
std::shared_ptr<SiteTranslatorService> siteTranslatorService() {
    return slots().siteTranslatorService.service;
}
std::shared_ptr<ImageTranslatorService> imageTranslatorService() {
    return slots().imageTranslatorService.service;
}
std::shared_ptr<TranscribeAudioService> transcribeAudioService() {
    return slots().transcribeAudioService.service;
}
std::shared_ptr<TranslationHistoryService> translationHistoryService() {
    return slots().translationHistoryService.service;
}
std::shared_ptr<GatewrightService> gatewrightService() {
    return gatewright();
}
// Reads the slot only; unlike gatewrightService(), calling it never makes the service.
std::shared_ptr<GatewrightService> gatewrightServiceIfBuilt() {
    return slots().gatewrightService.service;
}
std::shared_ptr<UserAccountService> userAccountService() {
    return userAccount();
}
std::shared_ptr<UserAccountService> userAccountServiceIfBuilt() {
    return slots().userAccountService.service;
}
std::shared_ptr<NetworkStatusService> networkStatusService() {
    return networkStatus();
}
std::shared_ptr<NetworkStatusService> networkStatusServiceIfBuilt() {
    return slots().networkStatusService.service;
}
std::shared_ptr<AnalyticsService> analyticsService() {
    return analytics();
}
std::shared_ptr<AnalyticsService> analyticsServiceIfBuilt() {
    return slots().analyticsService.service;
}
std::shared_ptr<APICacheService> apiCacheService() {
    return apiCache();
}
std::shared_ptr<APICacheService> apiCacheServiceIfBuilt() {
    return slots().apiCacheService.service;
}
std::shared_ptr<OfflineTextTranslatorService> offlineTextTranslatorService() {
    // Reads the slot only, so it can be non-null before buildServices() once the text, document or
    // image translator's factory has asked for the offline translator.
    return slots().offlineTextTranslatorService.service;
}
std::shared_ptr<TextCaptureService> textCaptureService() {
    return slots().textCaptureService.service;
}
std::shared_ptr<VoiceService> voiceService() {
    return slots().voiceService.service;
}
} // namespace service

namespace registry {
// Designated initializers must follow the member order of Factories, so a new factory has to be
// placed here in the position where it is declared there.
Factories defaultFactories() {
    return {
        .languageStore =
            [] {
                LanguageStoreFactory::Options options;
                options.config = config();
                return LanguageStoreFactory::make(std::move(options));
            },
        .gatewright = [] { return GatewrightFactory::make(config()); },
        .userAccount =
            [] {
                UserAccountFactory::Options options;
                options.config = config();
                options.analytics = analytics();
                return UserAccountFactory::make(std::move(options));
            },
        .networkStatus = [] { return NetworkStatusFactory::make(); },
        .analytics = [] { return ProductAnalyticsFactory::make(config()); },
        .apiCache = [] { return APICacheFactory::make(); },
        .offlineTextTranslator =
            [] {
                OfflineTextTranslatorFactory::Dependencies dependencies;
                // The offline translator gets getters bound to the objects made now, not live
                // registry look-ups.
                dependencies.appConfig = getter(config());
                dependencies.analytics = getter(analytics());
                return OfflineTextTranslatorFactory::make(std::move(dependencies));
            },
        .textTranslator =
            [] {
                TextTranslatorFactory::Dependencies dependencies;
                dependencies.languageStore = languages();
                dependencies.config = config();
                dependencies.state = settings();
                dependencies.apiCache = getter(apiCache());
                dependencies.offline = getter(offlineTranslator());
                dependencies.analytics = getter(analytics());
                // Captures the Gatewright service made now. Each call asks that service for its
                // current remote configuration, or answers nullopt when the registry made none.
                dependencies.remoteConfig = [remote = gatewright()] {
                    return remote ? remote->config() : std::nullopt;
                };
                return TextTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                                   nullptr, std::move(dependencies));
            },
        .docTranslator =
            [] {
                DocTranslatorFactory::Dependencies dependencies;
                dependencies.languageStore = languages();
                dependencies.state = settings();
                dependencies.apiCache = getter(apiCache());
                // The endpoints are derived from the captured configuration each time the lambda
                // is called, not once here.
                dependencies.endpoints = [config = config()] {
                    return DocTranslatorFactory::endpointsFrom(*config);
                };
                dependencies.offline = getter(offlineTranslator());
                return DocTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                                  nullptr, std::move(dependencies));
            },
        .siteTranslator =
            [] {
                SiteTranslatorFactory::Dependencies dependencies;
                dependencies.languageStore = languages();
                dependencies.endpoint = [config = config()] {
                    return SiteTranslatorFactory::endpointFrom(*config);
                };
                // Unlike the other translators, the site translator is given two fixed language
                // items instead of automatic detection.
                return SiteTranslatorFactory::make(
                    LanguageItem(QStringLiteral("en"), QStringLiteral("English"),
                                 QStringLiteral("en_US")),
                    LanguageItem(QStringLiteral("zh-Hans"), QStringLiteral("Chinese (Simplified)"),
                                 QStringLiteral("zh-Hans_CN")),
                    nullptr, std::move(dependencies));
            },
        .imageTranslator =
            [] {
                ImageTranslatorFactory::Dependencies dependencies;
                dependencies.languageStore = languages();
                dependencies.state = settings();
                dependencies.offline = getter(offlineTranslator());
                dependencies.analytics = getter(analytics());
                return ImageTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                                    nullptr, std::move(dependencies));
            },
        .transcribeAudio =
            [] {
                TranscribeAudioFactory::Dependencies dependencies;
                // Every dependency is handed as a getter, so the transcription service reaches the
                // objects made now through the pointers those getters capture.
                dependencies.languageStore = getter(languages());
                dependencies.apiCache = getter(apiCache());
                dependencies.config = getter(config());
                return TranscribeAudioFactory::make(std::move(dependencies));
            },
        .translationHistory = [] { return TranslationHistoryFactory::make(getter(analytics())); },
        .textCapture =
            [] {
                TextCaptureDependencies dependencies;
                dependencies.state = settings();
                dependencies.languageStore = getter(languages());
                dependencies.analytics = getter(analytics());
                dependencies.config = getter(config());
                return TextCaptureFactory::make(std::move(dependencies));
            },
        .voice =
            [] {
                VoiceFactory::Dependencies dependencies;
                dependencies.languageStore = getter(languages());
                dependencies.analytics = getter(analytics());
                dependencies.config = getter(config());
                return VoiceFactory::make(std::move(dependencies));
            },
        .appConfig = [] { return AppConfigFactory::make(); },
        .appState = [] { return AppStateFactory::make(); },
    };
}

void resetRegistry(Factories factories) {
    // Assigning a new Registry drops the registry's references to every service and resets `built`
    // to false. Objects still held elsewhere, such as the pointers inside getters given to other
    // services, live on.
    slots() = Registry{};
    // The fresh Registry briefly holds the default factories from its initializer; they are
    // replaced before anything can call them.
    slots().factories = std::move(factories);
}

bool isBuilt() {
    return slots().built;
}
} // namespace registry

} // namespace quorl
