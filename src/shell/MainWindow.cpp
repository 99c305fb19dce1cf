#include "shell/MainWindow.h"

#include "commonui/views/BackgroundDrag.h"
#include "platform/Log.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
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

QSize MainWindow::minimumContentSizeWithin(const QRect& available, const QMargins& frame,
                                           int menuBarHeight) {
    const QSizeF wanted = minimumContentSize();
    QSize size(int(std::ceil(wanted.width())), int(std::ceil(wanted.height())));
    if (available.isValid())
        size = size.boundedTo(
            QSize(available.width() - frame.left() - frame.right(),
                  available.height() - frame.top() - frame.bottom() - menuBarHeight));
    return size.expandedTo(QSize(0, 0));
}

void MainWindow::windowDidLoad() {
    // Window tabs do not exist here, so there is no tab group to refuse.
    // A press that no view inside took was on the background, which moves
    // the window.
    BackgroundDrag::install(this);
    fitToScreen(true);
    if (!m_controller)
        qCWarning(lcApp, "MainWindowController: no contentViewController");
}

void MainWindow::fitToScreen(bool open) {
    QWidget* content = centralWidget();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!content || !screen)
        return;
    // The frame is known once the window manager has taken the window;
    // before that it counts as none.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QWidget* bar = menuWidget();
    const int barHeight = bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
    const QRect available = screen->availableGeometry();
    content->setMinimumSize(minimumContentSizeWithin(available, frame, barHeight));
    if (QLayout* windowLayout = layout())
        windowLayout->activate();
    if (!open)
        return;
    resize(minimumSizeHint().expandedTo(minimumSize()));
    // Centred with its frame; the frame's top-left corner stays on the screen.
    QRect outer(QPoint(), size().grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveTopLeft(
        QPoint(qMax(outer.left(), available.left()), qMax(outer.top(), available.top())));
    setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

void MainWindow::watchNativeWindow() {
    QWindow* native = windowHandle();
    if (!native || m_watchingNativeWindow)
        return;
    m_watchingNativeWindow = true;
    native->installEventFilter(this);
    connect(native, &QWindow::screenChanged, this, [this] { fitToScreen(false); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // First on screen, the window manager's frame is known: place the
    // window again with it, so the whole frame is centred and on the screen.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_placedWithFrame &&
        windowHandle()->isExposed()) {
        m_placedWithFrame = true;
        QTimer::singleShot(0, this, [this] { fitToScreen(true); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    watchNativeWindow();
    QMainWindow::showEvent(event);
}
