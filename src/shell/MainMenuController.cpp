/*
 * Builds the main window's menu bar from three menus (the application menu, Edit and View) and
 * keeps their items' enabled state current. Just before a menu opens, validateMenu asks
 * validateMenuItem about each of its items. Edit items carry an "editSlot" property naming a slot
 * without arguments. They run that slot on whatever widget has focus, found by name through the
 * meta-object system. Hide records the application windows that were visible in m_hiddenWindows,
 * and Open shows those same windows again. Everything depends on AppDelegate::mainWindow()
 * existing at construction; without it no menu is built.
 */
#include "shell/MainMenuController.h"

#include "shell/AboutWindowController.h"
#include "shell/AppDelegate.h"
#include "platform/Updater.h"
#include "resources/Localizable.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace {

// The edit commands go to the focused widget, when it has them (text
// fields and text views do).
struct EditCommand {
    // Null for the separator row; the loop in buildEditMenu checks this field only.
    const char* title;
    // Bare slot name; "()" is appended before it is looked up.
    const char* slot;
    QKeySequence::StandardKey key;
};
// Order here is the order in the Edit menu; the null row becomes a separator between Paste and
// Select All.
constexpr EditCommand kEditCommands[] = {
    {"Cut", "cut", QKeySequence::Cut},
    {"Copy", "copy", QKeySequence::Copy},
    {"Paste", "paste", QKeySequence::Paste},
    {nullptr, nullptr, QKeySequence::UnknownKey},
    {"Select All", "selectAll", QKeySequence::SelectAll},
};

// True only when a widget has focus and its meta-object lists a method with exactly this
// argument-less signature, e.g. "copy" becomes "copy()".
bool focusedWidgetHas(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    const QByteArray signature = QByteArray(slot) + QByteArrayLiteral("()");
    return focus && focus->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

} // namespace

// Without a main window this returns at once, leaving m_menuBar null and both tracked items null.
MainMenuController::MainMenuController(QObject* parent) : QObject(parent) {
    MainWindow* window = AppDelegate::mainWindow();
    if (!window)
        return;
    m_menuBar = window->menuBar();
    // Drops any menus already on the bar, so the three built below are its only ones, left to
    // right in call order.
    m_menuBar->clear();
    buildApplicationMenu(m_menuBar);
    buildEditMenu(m_menuBar);
    buildViewMenu(m_menuBar);
    // The bar makes the window taller: it opens again at its minimum,
    // centred on the screen with the bar.
    window->fitToScreen(true);
}

// Falls back from the display name to the application name, then to a fixed name when both are
// empty.
QString MainMenuController::applicationName() {
    const QString displayName = QGuiApplication::applicationDisplayName();
    if (!displayName.isEmpty())
        return displayName;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Quorindel") : name;
}

void MainMenuController::buildApplicationMenu(QMenuBar* bar) {
    const QString name = applicationName();
    QMenu* menu = bar->addMenu(name);

    // The About action is the menu's first item.
    menu->addAction(QStringLiteral("About ") + name, this, &MainMenuController::showAbout);

    // Directly below About. The updater validates it: enabled while it can
    // check, disabled when there is none.
    m_checkForUpdatesItem = menu->addAction(localized(Localizable::checkForUpdates()));
    // The update item is wired only if both the delegate and its updater exist now; otherwise it
    // stays unconnected and validateMenuItem keeps it disabled.
    if (AppDelegate* delegate = AppDelegate::shared())
        if (platform::Updater* updater = delegate->updaterController())
            connect(m_checkForUpdatesItem, &QAction::triggered, updater,
                    &platform::Updater::checkForUpdates);
    menu->addSeparator();

    // Ctrl+Comma, as the desktop's programs open their preferences (the
    // standard key for it is empty on many Linux desktops).
    QAction* settings = menu->addAction(localized(Localizable::preferences()), this,
                                        &MainMenuController::showSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addSeparator();

    // Kept so validateMenuItem can recognise this action by pointer.
    m_openItem =
        menu->addAction(QStringLiteral("Open ") + name, this, &MainMenuController::showMainWindow);
    QAction* hide =
        menu->addAction(QStringLiteral("Hide ") + name, this, &MainMenuController::hideApplication);
    hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    menu->addSeparator();

    QAction* quit = menu->addAction(QStringLiteral("Quit ") + name, qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence::Quit);

    // Re-validated on each opening because window and updater state change between openings.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    // Validated once now as well, so the items' state is set before the first opening.
    validateMenu(menu);
}

void MainMenuController::buildEditMenu(QMenuBar* bar) {
    // Fixed English titles, as the desktop's own text fields show them.
    QMenu* menu = bar->addMenu(QStringLiteral("Edit"));
    for (const EditCommand& command : kEditCommands) {
        if (!command.title) {
            menu->addSeparator();
            continue;
        }
        // Titles are plain ASCII literals, so Latin-1 conversion keeps them unchanged.
        QAction* item = menu->addAction(QString::fromLatin1(command.title));
        item->setShortcut(QKeySequence(command.key));
        // Links the action to its slot so validateMenuItem can enable it by focus without a second
        // lookup table.
        item->setProperty("editSlot", QByteArray(command.slot));
        // The captured pointer refers to the constant table, so it remains valid for the lambda's
        // whole life.
        connect(item, &QAction::triggered, this, [slot = command.slot] {
            // Checked again at trigger time because a shortcut can fire without the menu opening,
            // with focus on a widget lacking the slot.
            if (focusedWidgetHas(slot))
                QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
}

void MainMenuController::buildViewMenu(QMenuBar* bar) {
    QMenu* menu = bar->addMenu(QStringLiteral("View"));
    menu->addSeparator();
    // The three flows take Ctrl+1, Ctrl+2 and Ctrl+3 in that order.
    menu->addAction(localized(Localizable::translateText()), QKeySequence(Qt::CTRL | Qt::Key_1),
                    this, &MainMenuController::menuTranslateText);
    menu->addAction(localized(Localizable::translateFiles()), QKeySequence(Qt::CTRL | Qt::Key_2),
                    this, &MainMenuController::menuTranslateFiles);
    menu->addAction(localized(Localizable::translateWebsite()), QKeySequence(Qt::CTRL | Qt::Key_3),
                    this, &MainMenuController::menuTranslateWebsite);
}

// Open is enabled when Hide is in effect, there is no window, or it is minimized or invisible; a
// visible, unminimized window disables it. Items without a tracked pointer or an editSlot property
// are always enabled.
bool MainMenuController::validateMenuItem(const QAction* item) const {
    if (item == m_openItem) {
        if (isApplicationHidden())
            return true;
        MainWindow* window = AppDelegate::mainWindow();
        return !window || window->isMinimized() || !window->isVisible();
    }
    if (item == m_checkForUpdatesItem) {
        AppDelegate* delegate = AppDelegate::shared();
        platform::Updater* updater = delegate ? delegate->updaterController() : nullptr;
        return updater && updater->canCheckForUpdates();
    }
    const QByteArray slot = item->property("editSlot").toByteArray();
    if (!slot.isEmpty())
        return focusedWidgetHas(slot.constData());
    return true;
}

// Separators are skipped; every other action in the menu gets its state from validateMenuItem.
void MainMenuController::validateMenu(QMenu* menu) {
    for (QAction* item : menu->actions())
        if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
}

void MainMenuController::showAbout() {
    AboutWindowController::showAboutWindow();
}

void MainMenuController::showSettings() {
    if (RootViewController* root = AppDelegate::rootViewController())
        root->showSettingsWindow();
}

// Does nothing when the root view controller is absent.
void MainMenuController::openFlow(ActiveFlowType flow) {
    // The window is not brought forward: the menu is in it already.
    if (RootViewController* root = AppDelegate::rootViewController())
        root->showFlowAnimated(flow);
}

// Destroyed windows (null pointers) are ignored. Any recorded window visible again means not
// hidden, and an empty list also means not hidden. Example: two recorded windows, one deleted and
// one still hidden, gives true.
bool MainMenuController::isApplicationHidden() const {
    bool any = false;
    for (const auto& window : m_hiddenWindows) {
        if (!window)
            continue;
        if (window->isVisible())
            return false;
        any = true;
    }
    return any;
}

void MainMenuController::hideApplication() {
    // Each Hide replaces the previous record rather than adding to it.
    m_hiddenWindows.clear();
    // The tray's icon stays: it is the way back.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (AppDelegate::isApplicationWindow(widget) && widget->isVisible()) {
            // Only windows visible at this moment are recorded, so Open later shows exactly these.
            m_hiddenWindows << widget;
            widget->hide();
        }
}

void MainMenuController::unhideApplication() {
    // The list is emptied before anything is shown, so afterwards isApplicationHidden reports
    // false even if a window fails to reappear.
    const auto windows = std::exchange(m_hiddenWindows, {});
    for (const auto& window : windows)
        if (window)
            window->show();
}

// Restores hidden windows first, so bringing the main window forward also brings back the others
// Hide took away.
void MainMenuController::showMainWindow() {
    if (isApplicationHidden())
        unhideApplication();
    AppDelegate::bringMainWindowForward();
}
