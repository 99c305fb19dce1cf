#include "flows/settings/SettingsController.h"

#include "commonui/views/ViewCommon.h"

SettingsController::SettingsController(QObject* parent) : ViewController(parent) {}

void SettingsController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setObjectName(QStringLiteral("settings"));
    setupWindowBackground(this);
}

void SettingsController::selectSection(int index) {
    if (index < 0 || index >= kSettingsSectionCount)
        return;
    m_selectedIndex = index;
}
