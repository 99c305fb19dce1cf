/*
 * Makes a throwaway home: it saves the variables it is about to change, creates the config, data,
 * cache, state and runtime folders under a fresh temporary folder, and points HOME and XDG
 * variables at them. It then resets the user defaults and storage status. The destructor writes
 * the saved values back and resets both again. The folder accessors all derive from the temporary
 * folder's path, so they agree with what the constructor set.
 */
#include "TempHome.h"

#include "Environment.h"

#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace testsupport {
namespace {
// Every variable changed below is saved here first, so the destructor can put each one back.
const char* const kVariables[] = {"HOME",
                                  "XDG_CONFIG_HOME",
                                  "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME",
                                  "XDG_RUNTIME_DIR",
                                  "XDG_STATE_HOME",
                                  "DBUS_SESSION_BUS_ADDRESS"};
}

// QTemporaryDir replaces the XXXXXX with a unique suffix.
TempHome::TempHome() : m_dir(QDir::tempPath() + "/quorindel-test-XXXXXX") {
    for (const char* name : kVariables)
        m_saved[name] = environmentValue(name);

    const QString root = m_dir.path();
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    // The state folder has no accessor and is built inline here and when setting its variable.
    QDir().mkpath(root + "/.local/state");
    QDir().mkpath(runtimeDir());
    // Owner-only access, as the XDG rules require of a runtime folder; Qt warns about one with
    // wider modes.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    setEnvironment("HOME", root.toUtf8());
    setEnvironment("XDG_CONFIG_HOME", configHome().toUtf8());
    setEnvironment("XDG_DATA_HOME", dataHome().toUtf8());
    setEnvironment("XDG_CACHE_HOME", cacheHome().toUtf8());
    setEnvironment("XDG_STATE_HOME", (root + "/.local/state").toUtf8());
    setEnvironment("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
    // A session bus that is not there: nothing under test reaches the desktop's
    // services, the user's keyring above all.
    setEnvironment("DBUS_SESSION_BUS_ADDRESS",
                   ("unix:path=" + runtimeDir() + "/no-session-bus").toUtf8());
    // Reset only after the variables are in place, and again after they are restored in the
    // destructor.
    platform::UserDefaults::resetStandard();
    platform::StorageStatus::resetForTesting();
}

TempHome::~TempHome() {
    for (const auto& [name, saved] : m_saved)
        setEnvironment(name.constData(), saved);
    platform::UserDefaults::resetStandard();
    platform::StorageStatus::resetForTesting();
}

QString TempHome::configHome() const {
    return m_dir.path() + "/.config";
}
QString TempHome::dataHome() const {
    return m_dir.path() + "/.local/share";
}
QString TempHome::cacheHome() const {
    return m_dir.path() + "/.cache";
}
QString TempHome::runtimeDir() const {
    return m_dir.path() + "/runtime";
}

} // namespace testsupport
