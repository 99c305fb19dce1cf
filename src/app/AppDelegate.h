#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class MainMenuController;
class MainWindow;
class RootViewController;
class StatusBarController;
class QWidget;

namespace platform {
class Updater;
class UpdaterUserDriver;
} // namespace platform

// The application's delegate: what happens when the application starts,
// finishes launching, steps back, is asked to come forward again, and ends.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of the running application, if one was made.
    static AppDelegate* shared();

    // Start-up, before the main window exists: forced appearance, crash
    // reporter, then the service registry.
    void awakeFromNib();
    // After the main window exists: status item, updater, main menu (and,
    // as it arrives, the previous-application tracking).
    void applicationDidFinishLaunching();
    void applicationDidResignActive();
    // Wipe (reset on quit), or save the interface state and write the
    // caches to disk.
    void applicationWillTerminate();
    // Another launch asked the application to come forward.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationSupportsSecureRestorableState() const { return true; }

    StatusBarController* statusBarController() const { return m_statusBarController.get(); }
    MainMenuController* mainMenuController() const { return m_mainMenuController.get(); }
    platform::Updater* updaterController() const { return m_updaterController.get(); }

    // The first top-level window whose content is a root view controller.
    static MainWindow* mainWindow();
    static RootViewController* rootViewController();
    // Whether the application shows a window that is not minimised.
    static bool hasVisibleWindows();

    // Connects the window system's calls (focus changes, quitting) to the
    // delegate's handlers.
    void connectApplication();

    // "light" or "dark" (any capitals) forces that appearance; anything else
    // leaves the system's. Returns whether a scheme was forced.
    static bool applyAppearanceOverride(const std::optional<QString>& value);

    // The updater's conversation with the user; message boxes by default.
    void setUpdaterUserDriver(std::unique_ptr<platform::UpdaterUserDriver> driver);

private:
    std::unique_ptr<platform::UpdaterUserDriver> m_updaterDriver;
    std::unique_ptr<StatusBarController> m_statusBarController;
    std::unique_ptr<platform::Updater> m_updaterController;
    std::unique_ptr<MainMenuController> m_mainMenuController;
    bool m_wasActive = false;
    bool m_terminated = false;
};
