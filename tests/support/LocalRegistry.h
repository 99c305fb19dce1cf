#pragma once

#include "app/AppFacade.h"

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
    return factories;
}

// Deletes every top-level window a test left behind.
inline void deleteTopLevelWindows() {
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!widget->parent())
            windows << widget;
    for (const auto& window : windows)
        delete window.data();
}

} // namespace testsupport
