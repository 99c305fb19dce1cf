#include "window/main/MainWindow.h"

#include "window/main/RootViewController.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <cmath>

MainWindow::MainWindow(RootViewController* controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller) {
    if (controller) {
        controller->setParent(this);
        setCentralWidget(controller->view());
    }
    setWindowTitle(QStringLiteral("Quorindel"));
    // Closing the window keeps the application running; quitting is an
    // explicit command of the menu bar, which the main menu controller fills
    // when launching has finished.
}

MainWindow* MainWindow::makeMainWindow() {
    auto* window = new MainWindow(new RootViewController);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->windowDidLoad();
    return window;
}

void MainWindow::windowDidLoad() {
    // Window tabs do not exist here, so there is no tab group to refuse.
    m_movableByBackground = true;

    if (QWidget* content = centralWidget()) {
        const QSizeF minimum = minimumContentSize();
        content->setMinimumSize(int(std::ceil(minimum.width())), int(std::ceil(minimum.height())));
        if (QLayout* windowLayout = layout())
            windowLayout->activate();
        // Open at the minimum size.
        resize(minimumSizeHint().expandedTo(minimumSize()));
    }
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    if (!m_controller)
        qWarning("MainWindowController: no contentViewController");
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // A press that no view inside took lands here: it was on the
    // background, which moves the window.
    if (m_movableByBackground && event->button() == Qt::LeftButton && windowHandle() &&
        windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}
