#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QList>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

// The main window's menu bar. Linux desktops have no menu bar of the
// application outside its windows, so the menu lives in the main window
// (a desktop with a global menu exports it from there):
//
//   <name>  About <name>, Check for updates, Settings…, Open <name>, Hide <name>,
//           Quit <name>
//   Edit    Cut, Copy, Paste, Select All (on the focused text field)
//   View    the text, document and web-page flows
//
// The delegate makes one when launching has finished, after the updater,
// which the update item targets. Without a main window it changes nothing.
class MainMenuController : public QObject {
    Q_OBJECT
public:
    explicit MainMenuController(QObject* parent = nullptr);

    // The menu bar it filled, if there was a main window.
    QMenuBar* menuBar() const { return m_menuBar; }

    // The application's display name, else its name, else "Quorindel".
    static QString applicationName();

    // Whether an item that this controller answers for is enabled; asked
    // again each time a menu opens. Open is enabled only when there is
    // something to bring back.
    bool validateMenuItem(const QAction* item) const;

    // Whether Hide has put the application's windows away and none of them
    // has come back since.
    bool isApplicationHidden() const;

public Q_SLOTS:
    void showAbout();
    void showMainWindow();
    void showSettings();
    void hideApplication();
    void menuTranslateText() { openFlow(ActiveFlowType::textTranslator); }
    void menuTranslateFiles() { openFlow(ActiveFlowType::docTranslator); }
    void menuTranslateWebsite() { openFlow(ActiveFlowType::siteTranslator); }

private:
    void buildApplicationMenu(QMenuBar* bar);
    void buildEditMenu(QMenuBar* bar);
    void buildViewMenu(QMenuBar* bar);
    void validateMenu(QMenu* menu);
    void openFlow(ActiveFlowType flow);
    void unhideApplication();

    QPointer<QMenuBar> m_menuBar;
    QAction* m_openItem = nullptr;
    QAction* m_checkForUpdatesItem = nullptr;
    QList<QPointer<QWidget>> m_hiddenWindows;
};
