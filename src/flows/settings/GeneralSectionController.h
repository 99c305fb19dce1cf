#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <QComboBox>
class QPushButton;
#include "commonui/controls/ToggleSwitch.h"
namespace platform {
class LoginItem;
}

// The General page of the settings window: launch at login, where
// translated files are saved (ask each time, Downloads or a chosen folder)
// and what the translate shortcut opens, with a reset of the three. It reads
// the settings when it is built and writes them through the settings store.
class GeneralSectionController : public ViewController {
    Q_OBJECT
public:
    // Asks the user for a folder, as a sheet on `window`; the completion
    // gets the chosen folder's path, or none after a cancel.
    using FolderChooser =
        std::function<void(QWidget* window, std::function<void(std::optional<QString>)>)>;

    // `loginItem` is the running program's autostart entry when null.
    explicit GeneralSectionController(ScreenServices services,
                                      platform::LoginItem* loginItem = nullptr,
                                      QObject* parent = nullptr);

    // Replaces the folder dialog (tests).
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    void launchToggleChanged();
    void fileSaveChanged();
    void afterShortcutChanged();
    void resetAllPressed();
    void rebuildFileSavePopup();
    void chooseCustomFolder();

    // "…/" and the last two components of a path with three or more, the
    // path itself otherwise.
    static QString displayPath(const QString& path);

    ToggleSwitch* launchToggle() const { return m_launchToggle; }
    QComboBox* fileSavePopup() const { return m_fileSavePopup; }
    QComboBox* afterShortcutPopup() const { return m_afterShortcutPopup; }
    QPushButton* resetButton() const { return m_resetButton; }

protected:
    QWidget* loadView() override;

private:
    platform::LoginItem& loginItem() const;

    platform::LoginItem* m_loginItem;
    FolderChooser m_folderChooser;
    QPointer<ToggleSwitch> m_launchToggle;
    QPointer<QComboBox> m_fileSavePopup;
    QPointer<QComboBox> m_afterShortcutPopup;
    QPushButton* m_resetButton = nullptr;

private:
    ScreenServices m_services;
};
