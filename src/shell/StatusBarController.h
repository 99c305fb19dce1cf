#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The application's icon in the desktop's tray (status notifier or XEmbed
// tray) and its menu: the text, document and web-page flows in the main
// window, the capture of text on the screen, the settings window and quit.
// The delegate makes one when launching has finished and keeps it for the
// life of the process.
//
// The menu is built in any case; the icon only where the desktop offers a
// tray. Without one, the main window stays the way in (a second launch
// brings it back), and the icon appears should a tray come up during the
// first minute (a panel that starts after us at login).
class StatusBarController : public QObject {
    Q_OBJECT
public:
    // The capture of text on the screen: lets the user pick a region and
    // calls the completion, on the main thread, with the recognised text or
    // with none.
    using CaptureCompletion = std::function<void(std::optional<QString>)>;
    using ScreenTextCapture = std::function<void(CaptureCompletion completion)>;

    explicit StatusBarController(QObject* parent = nullptr);
    ~StatusBarController() override;

    // Null while the desktop has no tray.
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu.get(); }
    QAction* captureScreenItem() const { return m_captureScreenItem; }

    // Without a capture the text-on-screen item is disabled.
    void setScreenTextCapture(ScreenTextCapture capture);
    // What the quit item does; quitting the application by default.
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }

    // Puts the stored capture shortcut beside the text-on-screen item; runs
    // before every opening of the menu.
    void refreshCaptureScreenItem();

public Q_SLOTS:
    void translateTextPressed() { openFlow(ActiveFlowType::textTranslator); }
    void translateFilesPressed() { openFlow(ActiveFlowType::docTranslator); }
    void translateWebsitePressed() { openFlow(ActiveFlowType::siteTranslator); }
    void captureScreenPressed();
    void preferencesPressed() { showSettingsWindow(); }
    void quitPressed();

private:
    void setUpStatusItem();
    std::unique_ptr<QMenu> makeMenu();
    void openFlow(ActiveFlowType flow);
    void showSettingsWindow();
    // Shows the recognised text in the text flow and stores it as the
    // captured text; an empty result changes nothing. The store is written
    // even when the controller has gone meanwhile.
    static void handleCapturedText(QPointer<StatusBarController> controller,
                                   const std::optional<QString>& text);

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_statusItem = nullptr;
    QAction* m_captureScreenItem = nullptr;
    QTimer* m_trayWatch = nullptr;
    ScreenTextCapture m_capture;
    std::function<void()> m_quit;
};
