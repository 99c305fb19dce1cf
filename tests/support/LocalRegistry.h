#pragma once

#include "registry/AppFacade.h"
#include "services/text/TextTranslatorService.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace testsupport {

// The registry's factories without the services that reach the network or
// the keyring at build or start (remote configuration, account,
// connectivity); a test adds its own changes before resetRegistry().
inline quorl::botstrap::Factories localOnlyFactories() {
    auto factories = quorl::botstrap::defaultFactories();
    factories.gatewright = [] { return nullptr; };
    factories.userAccount = [] { return nullptr; };
    factories.networkStatus = [] { return nullptr; };
    // No offline language service (its start asks the backend for packages).
    factories.offlineTextTranslator = [] { return nullptr; };
    // Text translations fail at once instead of asking the backend.
    factories.textTranslator = [] {
        TextTranslatorFactory::Dependencies noBackend;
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
    quorl::botstrap::resetRegistry(factories);
    quorl::buildServices();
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
