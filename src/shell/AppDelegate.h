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
    // The application was asked to come forward: shows the main window
    // when no window is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // A second launch of the program: the main window comes forward in any
    // case, shown, restored and raised, whether it was closed, minimised or
    // behind other windows, and whatever other windows show.
    void reopenFromSecondLaunch();
    bool applicationSupportsSecureRestorableState() const { return true; }

    StatusBarController* statusBarController() const { return m_statusBarController.get(); }
    MainMenuController* mainMenuController() const { return m_mainMenuController.get(); }
    platform::Updater* updaterController() const { return m_updaterController.get(); }

    // The first top-level window whose content is a root view controller.
    static MainWindow* mainWindow();
    static RootViewController* rootViewController();
    // Whether the application shows a window that is not minimised.
    static bool hasVisibleWindows();
    // Shows the main window, restored if minimised, raised and active.
    static void bringMainWindowForward();
    // Whether `widget` is one of the application's own windows: not a menu,
    // a tooltip, a panel kept for the life of the process or the tray's
    // icon (which the desktop's tray shows as a window of ours).
    static bool isApplicationWindow(const QWidget* widget);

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
