#pragma once

#include <QString>
#include <optional>

namespace platform {

// Opening the application at login, as an XDG autostart entry named like
// the application's desktop entry
// ("$XDG_CONFIG_HOME/autostart/com.harbevolde.quorindel.desktop").
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // nullopt on success, else a readable description of the failure.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
    virtual bool isRegistered() const = 0;

    // The login item of the running program.
    static LoginItem& mainApp();
};

class AutostartLoginItem final : public LoginItem {
public:
    // `entryPath` is the .desktop file; `executable` the program it starts.
    // `previousEntryPath`, when given, is where an earlier version wrote the
    // entry: it counts as registered, and goes when the entry is written
    // again or removed, so the program never starts twice at login.
    AutostartLoginItem(QString entryPath, QString executable, QString previousEntryPath = {});
    static QString defaultEntryPath();
    // The name earlier versions used ("autostart/quorindel.desktop").
    static QString previousDefaultEntryPath();

    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    bool isRegistered() const override;

private:
    static std::optional<QString> removeEntry(const QString& path);

    QString m_entryPath;
    QString m_executable;
    QString m_previousEntryPath;
};

} // namespace platform
