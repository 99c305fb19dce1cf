#pragma once

#include "FakeLoginItem.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

// A fresh home and registry for tests that make the main window, without
// the services that reach the network or the keyring; tearing down deletes
// every window the test left.
struct WindowFixture {
    std::unique_ptr<testsupport::TempHome> home;
    FakeLoginItem loginItem;

    void setUp() {
        home = std::make_unique<testsupport::TempHome>();
        auto factories = testsupport::localOnlyFactories();
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
    }
    void tearDown() {
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }
};
