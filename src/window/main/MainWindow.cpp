#include "window/main/MainWindow.h"

#include "window/main/RootViewController.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(RootViewController* controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller) {
    controller->setParent(this);
    setWindowTitle(QStringLiteral("Quorindel"));
    setMinimumSize(720, 480);
    resize(960, 640);
    setCentralWidget(controller->view());

    // Closing the window keeps the application running; quitting is an
    // explicit command.
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("&Quorindel"));
    QAction* quit = appMenu->addAction(tr("Quit Quorindel"), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
}

MainWindow* MainWindow::makeMainWindow() {
    auto* window = new MainWindow(new RootViewController);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}
