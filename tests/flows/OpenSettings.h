/*
 * Looks up the settings auxiliary window of a root view controller and returns either its window
 * or its content controller cast to SettingsController. Both return null until that controller
 * exists, and the second also returns null when the content is of another type.
 */
#pragma once

#include "commonui/views/AuxiliaryWindowController.h"
#include "flows/settings/SettingsController.h"
#include "shell/RootViewController.h"

#include <QWidget>

// The settings window of a root view and its controller, once made.
inline QWidget* settingsWindowOf(RootViewController* root) {
    AuxiliaryWindowController* controller =
        root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings);
    return controller ? controller->window() : nullptr;
}

inline SettingsController* settingsControllerOf(RootViewController* root) {
    AuxiliaryWindowController* controller =
        root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings);
    return controller ? qobject_cast<SettingsController*>(controller->contentViewController())
                      : nullptr;
}
