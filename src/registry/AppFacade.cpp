#include "registry/AppFacade.h"

#include "OfflineTranslator/OfflineQueue.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/account/UserAccountService.h"
#include "services/apicache/APICacheService.h"
#include "services/capture/TextCaptureService.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/doc/DocTranslatorService.h"
#include "services/gatewright/GatewrightService.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "services/history/TranslationHistoryService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "services/voice/VoiceService.h"
#include "services/voice/VoiceServiceImpl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

namespace quorl {
namespace {

struct Registry {
    botstrap::Factories factories = botstrap::defaultFactories();
    bool built = false;
    bool resetOnQuit = false;

    std::shared_ptr<AppConfig> appConfig;
    std::shared_ptr<AppState> appState;

    std::shared_ptr<LanguageStore> languageStore;
    std::shared_ptr<TextTranslatorService> textTranslatorService;
    std::shared_ptr<DocTranslatorService> docTranslatorService;
    std::shared_ptr<SiteTranslatorService> siteTranslatorService;
    std::shared_ptr<ImageTranslatorService> imageTranslatorService;
    std::shared_ptr<TranscribeAudioService> transcribeAudioService;
    std::shared_ptr<TranslationHistoryService> translationHistoryService;
    std::shared_ptr<GatewrightService> gatewrightService;
    std::shared_ptr<UserAccountService> userAccountService;
    std::shared_ptr<NetworkStatusService> networkStatusService;
    std::shared_ptr<AnalyticsService> analyticsService;
    std::shared_ptr<APICacheService> apiCacheService;
    std::shared_ptr<OfflineTextTranslatorService> offlineTextTranslatorService;
    std::shared_ptr<TextCaptureService> textCaptureService;
    std::shared_ptr<VoiceService> voiceService;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

template <typename T>
std::shared_ptr<T> built(const std::shared_ptr<T>& service, const char* name) {
    if (!service)
        qFatal("The service registry was asked for %s before it built its services.", name);
    return service;
}

} // namespace

void buildServices() {
    Registry& r = registry();
    // The build order. A service may read, while it is being made, only the
    // services made before it.
    //  1 languageStore (holds the shipped list from here on)
    r.languageStore = r.factories.languageStore();
    // 2–5: the translator services with their default pairs (a stored pair
    // wins over these defaults).
    //  2 textTranslatorService          (auto-detect → English)
    r.textTranslatorService = r.factories.textTranslator();
    //  3 docTranslatorService           (auto-detect → English; reads the catalogue)
    r.docTranslatorService = r.factories.docTranslator();
    //  4 siteTranslatorService          (English en_US → Chinese zh-Hans_CN)
    r.siteTranslatorService = r.factories.siteTranslator();
    //  5 imageTranslatorService         (auto-detect → English)
    r.imageTranslatorService = r.factories.imageTranslator();
    //  6 transcribeAudioService         (reads its settings)
    if (r.factories.transcribeAudio)
        r.transcribeAudioService = r.factories.transcribeAudio();
    //  7 offlineTextTranslatorService   (restores the stored package list)
    if (r.factories.offlineTextTranslator)
        r.offlineTextTranslatorService = r.factories.offlineTextTranslator();
    //  8 textCaptureService
    if (r.factories.textCapture)
        r.textCaptureService = r.factories.textCapture();
    //  9 voiceService
    if (r.factories.voice)
        r.voiceService = r.factories.voice();
    // 10 translationHistoryService     (reads its file now)
    r.translationHistoryService = r.factories.translationHistory();
    // 11 gatewrightService
    r.gatewrightService = r.factories.gatewright();
    // 12 userAccountService
    r.userAccountService = r.factories.userAccount();
    // 13 networkStatusService
    r.networkStatusService = r.factories.networkStatus();
    // 14 analyticsService
    r.analyticsService = r.factories.analytics();
    // 15 apiCacheService
    r.apiCacheService = r.factories.apiCache();
    r.built = true;
}

void bootstrapServices() {
    // Files written before the application kept its data private are
    // narrowed before anything reads them.
    platform::AppPaths::restrictAppFolders();
    buildServices();
    // The start order.
    const auto analytics = service::analyticsService();
    analytics->start();
    analytics->identify(app::appConfig()->deviceUUID());
    service::languageStore()->refresh();   // once; nothing repeats it
    service::gatewrightService()->start(); // fetch now, then every 30 s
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

void printLine(const QString& line) {
    static const std::pair<QLatin1StringView, const QLoggingCategory& (*)()> kTags[] = {
        {QLatin1StringView("[APICache"), lcCache},
        {QLatin1StringView("[Offline"), lcOffline},
        {QLatin1StringView("[Gatewright"), lcConfig},
        {QLatin1StringView("[TranslationHistory"), lcStorage},
        {QLatin1StringView("[Analytics"), lcAnalytics},
        {QLatin1StringView("[TextTranslator"), lcText},
    };
    const QLoggingCategory& (*category)() = lcApp;
    for (const auto& [tag, tagCategory] : kTags)
        if (line.startsWith(tag)) {
            category = tagCategory;
            break;
        }
    qCDebug(category, "%s", qPrintable(line));
}

bool resetOnQuit() {
    return registry().resetOnQuit;
}
void setResetOnQuit(bool value) {
    registry().resetOnQuit = value;
}

void wipeAllData() {
    const bool onboardingCompleted = app::appStateReadable()->onboardingCompleted();
    // The offline packages live outside the application's folders. Their
    // removal is queued; wait for it, as the process ends right after.
    if (const auto offline = service::offlineTextTranslatorService()) {
        offline->removeAllPackages();
        OfflineTranslator::offlineTranslatorQueue().sync([] {});
    }
    // The token lives in the keyring as well as (at times) in a file: both
    // go, and the keyring's answer (or its time-out) is waited for, as the
    // process ends right after.
    if (const auto account = registry().userAccountService) {
        // Shared, so that an answer after the wait has ended reaches nothing gone.
        auto removed = std::make_shared<bool>(false);
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        account->clearStoredAccount([removed, waiting] {
            *removed = true;
            if (waiting)
                waiting->quit();
        });
        if (!*removed) {
            // The keyring gives up on its own well before this.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!*removed)
            qCWarning(lcAccount, "the token storage did not answer the wipe");
    }
    // The whole user-defaults file is the application's own.
    platform::UserDefaults::standard().removeAll();
    // Each folder is deleted only when its location is known and its last
    // component is "Quorindel Mac"; a failure is ignored.
    if (const auto folder = platform::AppPaths::appSupportFolder())
        platform::AppPaths::removeAppFolder(*folder);
    if (const auto folder = platform::AppPaths::appCachesFolder())
        platform::AppPaths::removeAppFolder(*folder);
    app::appStateWritable()->resetAll();
    app::appStateWritable()->setOnboardingCompleted(onboardingCompleted);
}

namespace app {
std::shared_ptr<AppConfig> appConfig() {
    Registry& r = registry();
    if (!r.appConfig)
        r.appConfig = r.factories.appConfig();
    return r.appConfig;
}

std::shared_ptr<AppState> appState() {
    Registry& r = registry();
    if (!r.appState)
        r.appState = r.factories.appState();
    return r.appState;
}
std::shared_ptr<AppStateReadable> appStateReadable() {
    return appState();
}
std::shared_ptr<AppStateWritable> appStateWritable() {
    return appState();
}
} // namespace app

namespace service {
std::shared_ptr<LanguageStore> languageStore() {
    return built(registry().languageStore, "the language catalogue");
}
std::shared_ptr<TextTranslatorService> textTranslatorService() {
    return registry().textTranslatorService;
}
std::shared_ptr<DocTranslatorService> docTranslatorService() {
    return registry().docTranslatorService;
}
std::shared_ptr<SiteTranslatorService> siteTranslatorService() {
    return registry().siteTranslatorService;
}
std::shared_ptr<ImageTranslatorService> imageTranslatorService() {
    return registry().imageTranslatorService;
}
std::shared_ptr<TranscribeAudioService> transcribeAudioService() {
    return registry().transcribeAudioService;
}
std::shared_ptr<TranslationHistoryService> translationHistoryService() {
    return registry().translationHistoryService;
}
std::shared_ptr<GatewrightService> gatewrightService() {
    return built(registry().gatewrightService, "the remote configuration");
}
std::shared_ptr<GatewrightService> gatewrightServiceIfBuilt() {
    return registry().gatewrightService;
}
std::shared_ptr<UserAccountService> userAccountService() {
    return built(registry().userAccountService, "the user account service");
}
std::shared_ptr<UserAccountService> userAccountServiceIfBuilt() {
    return registry().userAccountService;
}
std::shared_ptr<NetworkStatusService> networkStatusService() {
    return built(registry().networkStatusService, "the network status service");
}
std::shared_ptr<NetworkStatusService> networkStatusServiceIfBuilt() {
    return registry().networkStatusService;
}
std::shared_ptr<AnalyticsService> analyticsServiceIfBuilt() {
    return registry().analyticsService;
}
std::shared_ptr<APICacheService> apiCacheServiceIfBuilt() {
    return registry().apiCacheService;
}
std::shared_ptr<AnalyticsService> analyticsService() {
    return built(registry().analyticsService, "the analytics service");
}
std::shared_ptr<APICacheService> apiCacheService() {
    return built(registry().apiCacheService, "the API cache");
}
std::shared_ptr<OfflineTextTranslatorService> offlineTextTranslatorService() {
    return registry().offlineTextTranslatorService;
}
std::shared_ptr<TextCaptureService> textCaptureService() {
    return registry().textCaptureService;
}
std::shared_ptr<VoiceService> voiceService() {
    return registry().voiceService;
}
} // namespace service

namespace botstrap {
Factories defaultFactories() {
    return {
        .languageStore = [] { return LanguageStoreFactory::make(); },
        .gatewright = [] { return GatewrightFactory::make(); },
        .userAccount = [] { return UserAccountFactory::make(); },
        .networkStatus = [] { return NetworkStatusFactory::make(); },
        .analytics = [] { return AnalyticsFactory::make(); },
        .apiCache = [] { return APICacheFactory::make(); },
        .offlineTextTranslator = [] { return OfflineTextTranslatorFactory::make(); },
        .textTranslator =
            [] {
                return TextTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en());
            },
        .docTranslator =
            [] {
                return DocTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en());
            },
        .siteTranslator =
            [] {
                return SiteTranslatorFactory::make(
                    LanguageItem(QStringLiteral("en"), QStringLiteral("English"),
                                 QStringLiteral("en_US")),
                    LanguageItem(QStringLiteral("zh-Hans"), QStringLiteral("Chinese (Simplified)"),
                                 QStringLiteral("zh-Hans_CN")));
            },
        .imageTranslator =
            [] {
                return ImageTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en());
            },
        .transcribeAudio = [] { return TranscribeAudioFactory::make(); },
        .translationHistory = [] { return TranslationHistoryFactory::make(); },
        .textCapture = [] { return TextCaptureFactory::make(); },
        .voice = [] { return VoiceFactory::make(); },
        .appConfig = [] { return AppConfigFactory::make(); },
        .appState = [] { return AppStateFactory::make(); },
    };
}

void resetRegistry(Factories factories) {
    registry() = Registry{};
    registry().factories = std::move(factories);
}

bool isBuilt() {
    return registry().built;
}
} // namespace botstrap

} // namespace quorl
