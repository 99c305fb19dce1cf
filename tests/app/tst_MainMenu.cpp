/*
 * Checks the application menu bar that the app delegate installs on the main window: the menus,
 * their item order and shortcuts, what each item does, and when items are enabled. Each test calls
 * launch(), which shows a fresh main window and then runs the delegate's launch with a driver that
 * only counts the updater's information messages. The display name is set to "Quorindel" before
 * every test, so menu titles built from it can be matched as literal strings. The name the run
 * started with is put back once all tests end.
 */
#include "WindowFixture.h"
#include "shell/AboutWindowController.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuController.h"
#include "platform/Updater.h"
#include "support/TestMain.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"
#include "commonui/transition/TransitionAnimator.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/settings/SettingsController.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Updater driver that opens no dialog; it counts information messages so a test can see that an
// update check reached the user.
class SilentUpdaterDriver final : public platform::UpdaterUserDriver {
public:
    int informations = 0;
    void showInformation(const QString&, const QString&) override { ++informations; }
    void showUpdateAvailable(const QString&, const QUrl&) override {}
};

// Menu titles in order, with "-" standing for each separator so a whole menu can be compared as
// one list.
QStringList titles(const QList<QAction*>& actions) {
    QStringList result;
    for (QAction* action : actions)
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// The submenu of the bar entry whose text matches exactly, or null when no entry has that title.
QMenu* topMenu(QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// First item in the menu with exactly this text, or null; callers use the result directly, so a
// wrong title fails by null access.
QAction* item(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

class MainMenuTest : public QObject {
    Q_OBJECT
    WindowFixture fixture;
    // Not owned: the delegate owns the driver once it is handed over, and this pointer is only
    // read while the delegate lives.
    SilentUpdaterDriver* driver = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    // The delegate's launch: the updater (with a driver that opens no
    // dialog), then this menu.
    QPoint launchedCentre;

    // The centre is taken before the delegate launches, so it shows where the window stood before
    // the menu bar was added. The driver must be set before applicationDidFinishLaunching, because
    // the launch creates the updater.
    MainWindow* launch() {
        MainWindow* window = MainWindow::makeMainWindow();
        window->show();
        launchedCentre = window->geometry().center();
        delegate = std::make_unique<AppDelegate>();
        auto silent = std::make_unique<SilentUpdaterDriver>();
        driver = silent.get();
        delegate->setUpdaterUserDriver(std::move(silent));
        delegate->applicationDidFinishLaunching();
        return window;
    }
    MainMenuController* menu() const { return delegate->mainMenuController(); }

    // Display name in effect before the first test, restored in cleanupTestCase.
    QString originalDisplayName;

private Q_SLOTS:
    void initTestCase() { originalDisplayName = QApplication::applicationDisplayName(); }
    void cleanupTestCase() { QApplication::setApplicationDisplayName(originalDisplayName); }
    void init() {
        fixture.setUp();
        QApplication::setApplicationDisplayName("Quorindel");
    }
    void cleanup() {
        // The delegate is destroyed before the fixture's teardown, and the next test's launch()
        // makes a new one.
        delegate.reset();
        fixture.tearDown();
    }

    void menusHoldTheItemsInOrder() {
        launch();
        QMenuBar* bar = menu()->menuBar();
        QCOMPARE(bar, AppDelegate::mainWindow()->menuBar());
        QCOMPARE(titles(bar->actions()), QStringList({"Quorindel", "Edit", "View"}));
        QCOMPARE(titles(topMenu(bar, "Quorindel")->actions()),
                 QStringList({"About Quorindel", "Check for updates", "-",
                              QString::fromUtf8("Settings…"), "-", "Open Quorindel",
                              "Hide Quorindel", "-", "Quit Quorindel"}));
        // The desktop's usual key, spelt out: the standard one is empty on
        // many Linux desktops.
        QCOMPARE(item(topMenu(bar, "Quorindel"), QString::fromUtf8("Settings…"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(titles(topMenu(bar, "Edit")->actions()),
                 QStringList({"Cut", "Copy", "Paste", "-", "Select All"}));
        QMenu* view = topMenu(bar, "View");
        QCOMPARE(titles(view->actions()),
                 QStringList({"-", "Translate text", "Translate files", "Translate website"}));
        QCOMPARE(item(view, "Translate files")->shortcut(), QKeySequence("Ctrl+2"));
        QCOMPARE(item(topMenu(bar, "Edit"), "Select All")->shortcut(), QKeySequence("Ctrl+A"));

        // The bar made the window taller around the same centre.
        QMainWindow* window = AppDelegate::mainWindow();
        // The content keeps its own height; only the window grows. A bar 30 pixels tall, for
        // example, would make the window 791.
        QCOMPARE(window->centralWidget()->height(), 761);
        QCOMPARE(window->height(), 761 + bar->height());
        // Growing around the centre means the top edge moved up by about half the bar's height.
        QCOMPARE(window->geometry().center(), launchedCentre);
    }

    void applicationNameComesFromTheDisplayName() {
        // Set before launch() because the titles are built when the menu is installed.
        QApplication::setApplicationDisplayName("Quorindel Nightly");
        launch();
        QMenu* app = menu()->menuBar()->actions().first()->menu();
        QCOMPARE(titles(app->actions()).first(), QStringLiteral("About Quorindel Nightly"));
        QVERIFY(item(app, "Open Quorindel Nightly"));
        QVERIFY(item(app, "Quit Quorindel Nightly"));
    }

    // Built on its own, with no main window, the controller has no bar to fill.
    void withoutAMainWindowNothingIsInstalled() {
        MainMenuController controller;
        QVERIFY(!controller.menuBar());
    }

    void flowItemsSwitchTheFlow() {
        MainWindow* window = launch();
        RootViewController* root = window->contentViewController();
        QMenu* view = topMenu(menu()->menuBar(), "View");
        item(view, "Translate website")->trigger();
        QCOMPARE(root->layoutState()->activeFlowType, ActiveFlowType::siteTranslator);
        // The next switch waits until the running transition has finished.
        QTRY_VERIFY(!root->transitionAnimator().isAnimating());
        item(view, "Translate files")->trigger();
        QCOMPARE(root->layoutState()->activeFlowType, ActiveFlowType::docTranslator);
        QTRY_VERIFY(!root->transitionAnimator().isAnimating());
    }

    void openIsEnabledOnlyWhenTheWindowIsAway() {
        MainWindow* window = launch();
        QMenu* app = menu()->menuBar()->actions().first()->menu();
        QAction* open = item(app, "Open Quorindel");
        QAction* hide = item(app, "Hide Quorindel");
        // The menu asks each time it opens; the item is only chosen then.
        const auto choose = [app](QAction* action) {
            Q_EMIT app->aboutToShow();
            QVERIFY(action->isEnabled());
            action->trigger();
        };
        // The window is shown and not minimized, so the validator refuses Open.
        QVERIFY(!menu()->validateMenuItem(open));

        // Minimized counts as away: Open restores the window.
        window->showMinimized();
        choose(open);
        QVERIFY(window->isVisible() && !window->isMinimized());

        // Closed also counts as away: Open shows the window again.
        window->close();
        choose(open);
        QVERIFY(window->isVisible());

        // Hide puts the whole application in a hidden state and takes the window out of view; Open
        // undoes both.
        choose(hide);
        QVERIFY(menu()->isApplicationHidden());
        QVERIFY(!window->isVisible());
        choose(open);
        QVERIFY(!menu()->isApplicationHidden());
        QVERIFY(window->isVisible());
        // Once the window is back, the next menu opening disables Open again.
        Q_EMIT app->aboutToShow();
        QVERIFY(!open->isEnabled());
    }

    void checkForUpdatesRunsTheDelegatesUpdater() {
        launch();
        QAction* check = item(menu()->menuBar()->actions().first()->menu(), "Check for updates");
        // The check is enabled whenever the delegate holds an updater.
        QVERIFY(menu()->validateMenuItem(check));
        // Without a feed the updater tells the user where updates come from.
        check->trigger();
        QCOMPARE(driver->informations, 1);
    }

    // Ctrl+Comma in the main window opens the settings window and marks the
    // gear as the gear's own opening does; pressed again it brings the same
    // window forward (from the task bar too) and never closes it.
    void ctrlCommaOpensTheSettingsWindow() {
        MainWindow* window = launch();
        RootViewController* root = window->contentViewController();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Looked up anew each time, because the controller appears only after the first press.
        const auto settings = [root] {
            return root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings);
        };
        QVERIFY(!settings());
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(settings() && settings()->window()->isVisible());
        // A QPointer, so a destroyed settings window would show up as null instead of a dangling
        // pointer.
        QPointer<AuxiliaryWindowController> opened = settings();
        auto* toolbar = qobject_cast<UtilityToolbarController*>(
            root->controllerInCache(ControllerID::utilityToolbar));
        QVERIFY(toolbar && toolbar->isSettingsButtonActive());

        // Minimized, the settings window is away, and the next press must restore it rather than
        // build another.
        opened->window()->showMinimized();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(!opened->window()->isMinimized());
        QCOMPARE(settings(), opened.data());
        QVERIFY(opened->window()->isVisible());
        // Open and in view, it stays open.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        // No condition changes here, so the press is only given time to be handled before the
        // state is checked.
        QCoreApplication::processEvents();
        QCOMPARE(settings(), opened.data());
        QVERIFY(opened->window()->isVisible());
        opened->window()->close();
    }

    void settingsWindowsUpdateCheckRunsTheDelegatesUpdater() {
        RootViewController* root = launch()->contentViewController();
        // Opened directly, not through the menu: the settings window's own button must reach the
        // same updater.
        root->openSettings(SettingsSection::general);
        AuxiliaryWindowController* window =
            root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings);
        QVERIFY(window);
        auto* settings = qobject_cast<SettingsController*>(window->contentViewController());
        QVERIFY(settings);
        settings->checkForUpdatesButton()->click();
        QCOMPARE(driver->informations, 1);
        window->window()->close();
    }

    void aboutOpensOneWindowCentredAndANewOneAfterClosing() {
        launch();
        QAction* about = item(menu()->menuBar()->actions().first()->menu(), "About Quorindel");
        about->trigger();
        // A QPointer, so the controller's destruction after closing can be seen.
        QPointer<AboutWindowController> shared = AboutWindowController::shared();
        QVERIFY(shared);
        QPointer<QWidget> window = shared->window();
        QVERIFY(window->isVisible());
        // The frame, title bar included, is centred in the available area of the window's own
        // screen.
        QCOMPARE(window->frameGeometry().center(), window->screen()->availableGeometry().center());
        QCOMPARE(window->width(), 320);
        const auto text = [&](const char* name) {
            auto* label = window->findChild<QLabel*>(QLatin1String(name));
            return label ? label->text() : QString();
        };
        QCOMPARE(text("name"), QStringLiteral("Quorindel"));
        // The same line as the settings window shows: version and build.
        QCOMPARE(text("version"), "Version " + QApplication::applicationVersion() + " (1)");
        QCOMPARE(text("notice"),
                 QStringLiteral("\u00A9 %1 Quorindel").arg(QDate::currentDate().year()));

        // A second request reuses the window and centres it again.
        window->move(window->pos() + QPoint(40, 30));
        about->trigger();
        QCOMPARE(AboutWindowController::shared(), shared.data());
        QCOMPARE(window->frameGeometry().center(), window->screen()->availableGeometry().center());

        // The About window's button goes to the same counting driver as the menu item.
        shared->checkForUpdatesButton()->click();
        QCOMPARE(driver->informations, 1);

        // Closed, it goes; the next request builds a new one.
        window->close();
        // The shared instance is cleared as soon as the window closes; the widget itself is
        // destroyed later, so its pointer is waited on.
        QVERIFY(!AboutWindowController::shared());
        QTRY_VERIFY(!window);
        about->trigger();
        QVERIFY(AboutWindowController::shared());
        QVERIFY(AboutWindowController::shared()->window()->isVisible());
        AboutWindowController::shared()->window()->close();
    }

    void editItemsActOnTheFocusedField() {
        MainWindow* window = launch();
        QMenu* edit = topMenu(menu()->menuBar(), "Edit");
        // A child of the main window, so it gets the focus inside that window.
        QLineEdit field(window);
        field.setText("words");
        field.show();
        field.setFocus();
        // Focus only moves to the field once its window is active.
        QApplication::setActiveWindow(window);
        QTRY_COMPARE(QApplication::focusWidget(), &field);
        // Enabled states are worked out when the menu opens, so opening is simulated before each
        // check.
        Q_EMIT edit->aboutToShow();
        QVERIFY(item(edit, "Select All")->isEnabled());
        item(edit, "Select All")->trigger();
        QCOMPARE(field.selectedText(), QStringLiteral("words"));

        // Nothing that takes the commands has the focus: they are disabled.
        field.clearFocus();
        // The window itself now has the focus and takes no edit commands.
        window->setFocus();
        Q_EMIT edit->aboutToShow();
        QVERIFY(!item(edit, "Copy")->isEnabled());
    }
};

QUORINDEL_TEST(MainMenuTest)
#include "tst_MainMenu.moc"
