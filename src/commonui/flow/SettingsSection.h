#pragma once

// The sections of the settings window's sidebar; the raw value is the
// section's index in the sidebar.
enum class SettingsSection : int {
    account = 0,
    general = 1,
    keyboardShortcuts = 2,
    offlineTranslation = 3,
};

inline constexpr int kSettingsSectionCount = 4;
