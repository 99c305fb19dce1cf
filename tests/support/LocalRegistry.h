#pragma once

#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "services/capture/TextCaptureDependencies.h"
#include "services/doc/DocTranslatorService.h"
#include "services/gatewright/GatewrightService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace testsupport {

// What the text translator is handed when the registry makes it: the
// registry's catalogue, configuration, settings and neighbours.
inline TextTranslatorFactory::Dependencies registryTextDependencies() {
    TextTranslatorFactory::Dependencies dependencies;
    dependencies.languageStore = quorl::service::languageStore();
    dependencies.config = quorl::app::appConfig();
    dependencies.state = quorl::app::appState();
    dependencies.apiCache = [] { return quorl::service::apiCacheServiceIfBuilt(); };
    dependencies.offline = [] { return quorl::service::offlineTextTranslatorService(); };
    dependencies.analytics = [] { return quorl::service::analyticsServiceIfBuilt(); };
    dependencies.remoteConfig = []() -> std::optional<RemoteConfig> {
        const auto remote = quorl::service::gatewrightServiceIfBuilt();
        return remote ? remote->config() : std::nullopt;
    };
    return dependencies;
}

// What the image translator is handed when the registry makes it.
inline ImageTranslatorFactory::Dependencies registryImageDependencies() {
    ImageTranslatorFactory::Dependencies dependencies;
    dependencies.languageStore = quorl::service::languageStore();
    dependencies.state = quorl::app::appState();
    dependencies.offline = [] { return quorl::service::offlineTextTranslatorService(); };
    dependencies.analytics = [] { return quorl::service::analyticsServiceIfBuilt(); };
    return dependencies;
}

// What the document translator is handed when the registry makes it,
// without the backend (no cache, no addresses).
inline DocTranslatorFactory::Dependencies registryDocDependencies() {
    DocTranslatorFactory::Dependencies dependencies;
    dependencies.languageStore = quorl::service::languageStore();
    dependencies.state = quorl::app::appState();
    dependencies.offline = [] { return quorl::service::offlineTextTranslatorService(); };
    return dependencies;
}

// What the capture service is handed when the registry makes it (its
// platform parts are the real ones).
inline TextCaptureDependencies registryCaptureDependencies() {
    TextCaptureDependencies dependencies;
    dependencies.state = quorl::app::appState();
    dependencies.languageStore = [] { return quorl::service::languageStore(); };
    dependencies.analytics = [] { return quorl::service::analyticsServiceIfBuilt(); };
    dependencies.config = [] { return quorl::app::appConfig(); };
    return dependencies;
}

// The registry's factories without the services that reach the network or
// the keyring at build or start (remote configuration, account,
// connectivity); a test adds its own changes before resetRegistry().
inline quorl::registry::Factories localOnlyFactories() {
    auto factories = quorl::registry::defaultFactories();
    factories.gatewright = [] { return nullptr; };
    factories.userAccount = [] { return nullptr; };
    factories.networkStatus = [] { return nullptr; };
    // No offline language service (its start asks the backend for packages).
    factories.offlineTextTranslator = [] { return nullptr; };
    // Text translations fail at once instead of asking the backend.
    factories.textTranslator = [] {
        TextTranslatorFactory::Dependencies noBackend = registryTextDependencies();
        noBackend.apiCache = [] { return std::shared_ptr<APICacheService>(); };
        return TextTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(), nullptr,
                                           noBackend);
    };
    return factories;
}

// Builds the registry from localOnlyFactories() without the API cache,
// with `analytics` as the analytics service (none by default).
inline void buildLocalRegistry(std::shared_ptr<AnalyticsService> analytics = nullptr) {
    auto factories = localOnlyFactories();
    factories.analytics = [analytics] { return analytics; };
    factories.apiCache = [] { return nullptr; };
    quorl::registry::resetRegistry(factories);
    quorl::buildServices();
}

// The registry's catalogue: the languages the fake translator services offer.
inline QList<LanguageItem> registryCatalogue() {
    return quorl::service::languageStore()->languages();
}

// Deletes every top-level window a test left behind.
inline void deleteTopLevelWindows() {
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!widget->parent() && !widget->property("processLifetime").toBool())
            windows << widget;
    for (const auto& window : windows)
        delete window.data();
}

} // namespace testsupport
