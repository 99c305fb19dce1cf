#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "Environment.h"
#include <map>
#include <optional>

namespace testsupport {

// Points HOME and the XDG folders (config, data, cache, runtime) at a fresh
// temporary folder for its lifetime, and makes the process-wide user
// defaults follow. The session bus address points nowhere, so no test
// reaches the user's keyring. The previous environment comes back on
// destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString runtimeDir() const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Inside a TempHome: points HOME (and so the settings folder) at another
// fresh folder while the runtime folder stays, as a second copy started with
// a home of its own sees it. The previous values come back on destruction.
class OtherSettingsFolder {
public:
    OtherSettingsFolder() = default;
    OtherSettingsFolder(const OtherSettingsFolder&) = delete;
    OtherSettingsFolder& operator=(const OtherSettingsFolder&) = delete;

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_home{"HOME", QFile::encodeName(m_dir.path())};
    ScopedEnvironment m_config{"XDG_CONFIG_HOME", std::nullopt};
};

} // namespace testsupport
