#pragma once

#include <QString>

// "Version 2.4.1 (318)": the version text, the version and the build number in
// parentheses, as the settings window and the About window both show it.
QString versionText(const QString& shortVersion, const QString& buildVersion);

// The line for this program: its version and the package's build number.
QString applicationVersionText();
