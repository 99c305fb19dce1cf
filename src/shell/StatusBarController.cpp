/*
 * Builds the tray menu, creates the tray icon when the desktop has a tray, and routes the menu's
 * items to the main window's flows, the settings window, the screen-text capture and quit. The
 * constructor builds the menu before the icon, because the icon's context menu is m_menu. Without
 * a tray, a timer polls for one and makes the icon when it appears. Flow items go through
 * openFlow, which switches without animation before bringing a hidden or minimised window forward,
 * and animates otherwise. The capture item is enabled only while a capture function is set, and
 * its shortcut is reread from the stored state each time the menu is about to show.
 */
#include "shell/StatusBarController.h"

#include "shell/AppDelegate.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/ShortcutText.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// How long, and how often, a desktop without a tray is asked again.
constexpr int kTrayWatchInterval = 2000;
// With the 2000 ms interval, 30 attempts give a tray 60 seconds to appear.
constexpr int kTrayWatchAttempts = 30;

QWidget* windowOf(RootViewController* root) {
    // The result is null while the root's view is not loaded, and callers then raise nothing.
    QWidget* view = root->viewIfLoaded();
    return view ? view->window() : nullptr;
}

void bringToFront(QWidget* window) {
    // Only the minimised bit is cleared, so other states such as maximised are kept.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void activate(QWidget* window) {
    // Only a window that is already visible is raised; a hidden one stays hidden.
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

QAction* addItem(QMenu* menu, const LocalizedStringResource& title, const QKeySequence& shortcut,
                 StatusBarController* target, void (StatusBarController::*action)()) {
    QAction* item = menu->addAction(localized(title));
    item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, target, action);
    return item;
}

} // namespace

StatusBarController::StatusBarController(QObject* parent)
    : QObject(parent), m_quit([] { QCoreApplication::quit(); }) {
    setUpStatusItem();
}

StatusBarController::~StatusBarController() {
    // The icon refers to the menu; it goes first.
    delete m_statusItem;
}

void StatusBarController::setUpStatusItem() {
    m_menu = makeMenu();
    const auto makeIcon = [this] {
        QIcon image = ImageAssets::applicationIcon();
        // The fallbacks run in order: the asset icon, the application's window icon, then a
        // standard style icon.
        if (image.isNull())
            image = QApplication::windowIcon();
        // A tray item without an image cannot be clicked at all.
        if (image.isNull())
            image = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        m_statusItem = new QSystemTrayIcon(image, this);
        m_statusItem->setContextMenu(m_menu.get());
        // A plain click opens the menu as well; the item has no action of
        // its own.
        connect(m_statusItem, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // The menu pops up at the cursor only when it is not already open, so a second
                    // click does not reopen it.
                    if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
                        m_menu->popup(QCursor::pos());
                });
        m_statusItem->show();
    };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        makeIcon();
        return;
    }
    m_trayWatch = new QTimer(this);
    m_trayWatch->setInterval(kTrayWatchInterval);
    // attempts lives in this lambda's own copy and counts timeouts. makeIcon is captured by value
    // because setUpStatusItem has returned long before the timer fires.
    connect(m_trayWatch, &QTimer::timeout, this, [this, makeIcon, attempts = 0]() mutable {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            makeIcon();
        // The timer stops once an icon exists or after the 30th failed check. deleteLater is used
        // because the timer is still emitting timeout here.
        if (m_statusItem || ++attempts >= kTrayWatchAttempts) {
            m_trayWatch->stop();
            m_trayWatch->deleteLater();
            m_trayWatch = nullptr;
        }
    });
    m_trayWatch->start();
}

std::unique_ptr<QMenu> StatusBarController::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    QMenu* m = menu.get();
    // Ctrl+1, Ctrl+2 and Ctrl+3 open the text, document and web-page flows.
    addItem(m, Localizable::translateText(), QKeySequence(Qt::CTRL | Qt::Key_1), this,
            &StatusBarController::translateTextPressed);
    addItem(m, Localizable::translateFiles(), QKeySequence(Qt::CTRL | Qt::Key_2), this,
            &StatusBarController::translateFilesPressed);
    addItem(m, Localizable::translateWebsite(), QKeySequence(Qt::CTRL | Qt::Key_3), this,
            &StatusBarController::translateWebsitePressed);
    // Its shortcut follows the stored one, written before every opening.
    m_captureScreenItem = addItem(m, Localizable::translateTextOnScreen(), {}, this,
                                  &StatusBarController::captureScreenPressed);
    // makeMenu runs from the constructor before any capture is set, so the item starts disabled
    // until setScreenTextCapture gives it a function.
    m_captureScreenItem->setEnabled(bool(m_capture));
    m->addSeparator();
    addItem(m, Localizable::preferences(), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
            &StatusBarController::preferencesPressed);
    m->addSeparator();
    addItem(m, Localizable::quitQuorindel(), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
            &StatusBarController::quitPressed);
    connect(m, &QMenu::aboutToShow, this, &StatusBarController::refreshCaptureScreenItem);
    return menu;
}

void StatusBarController::setScreenTextCapture(ScreenTextCapture capture) {
    m_capture = std::move(capture);
    m_captureScreenItem->setEnabled(bool(m_capture));
}

void StatusBarController::refreshCaptureScreenItem() {
    const QString stored = quorl::app::appStateReadable()->captureTextOnScreenShortcut();
    // The stored text is parsed on every opening, so a changed setting shows up the next time the
    // menu opens.
    m_captureScreenItem->setShortcut(platform::parseShortcut(stored).keySequence());
}

void StatusBarController::openFlow(ActiveFlowType flow) {
    RootViewController* root = AppDelegate::rootViewController();
    if (!root)
        return;
    QWidget* window = windowOf(root);
    if (window && (window->isMinimized() || !window->isVisible())) {
        // Coming back from the task bar (or from being closed): switch first,
        // so the window shows the flow at once.
        root->showFlow(flow, false);
        bringToFront(window);
        return;
    }
    activate(window);
    root->showFlowAnimated(flow);
}

void StatusBarController::captureScreenPressed() {
    if (!m_capture)
        return;
    // The completion holds a QPointer, so a capture that finishes after the controller is
    // destroyed still reaches handleCapturedText.
    m_capture([controller = QPointer<StatusBarController>(this)](std::optional<QString> text) {
        handleCapturedText(controller, text);
    });
}

void StatusBarController::handleCapturedText(QPointer<StatusBarController> controller,
                                             const std::optional<QString>& text) {
    // Example: none or an empty string returns before anything happens. A non-empty text opens the
    // text flow if the controller still exists, and is stored in either case.
    if (!text || text->isEmpty())
        return;
    if (controller)
        controller->openFlow(ActiveFlowType::textTranslator);
    quorl::app::appStateWritable()->setCapturedText(text);
}

void StatusBarController::showSettingsWindow() {
    RootViewController* root = AppDelegate::rootViewController();
    if (!root)
        return;
    QWidget* window = windowOf(root);
    // A minimised window is restored and raised. Otherwise only a visible window is raised, and a
    // hidden one stays hidden while the settings window toggles.
    if (window && window->isMinimized())
        bringToFront(window);
    else
        activate(window);
    // The root controller is cast to RootHost without a check, so it must derive from it.
    static_cast<RootHost*>(root)->toggleSettingsWindow();
}

void StatusBarController::quitPressed() {
    // An empty handler passed to setQuitHandler makes the quit item do nothing.
    if (m_quit)
        m_quit();
}
