#pragma once

#include <QString>
#include <optional>

namespace platform {

// Opening the application at login, as an XDG autostart entry
// ("$XDG_CONFIG_HOME/autostart/quorindel.desktop").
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
    AutostartLoginItem(QString entryPath, QString executable);
    static QString defaultEntryPath();

    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    bool isRegistered() const override;

private:
    QString m_entryPath;
    QString m_executable;
};

} // namespace platform
