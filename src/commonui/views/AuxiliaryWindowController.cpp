/*
 * Puts a ViewController's view in a parentless top-level window and passes each accepted close on
 * as windowWillClose. The controller becomes the QObject parent of the content controller, and its
 * destructor deletes the window. QPointer lets the show and centre methods do nothing once the
 * window is gone.
 */
#include "commonui/views/AuxiliaryWindowController.h"

#include "commonui/views/ViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace {

// The window itself: reports an accepted close.
class AuxiliaryWindowFrame : public QWidget {
public:
    explicit AuxiliaryWindowFrame(std::function<void()> willClose)
        : QWidget(nullptr, Qt::Window), m_willClose(std::move(willClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && m_willClose)
            m_willClose();
    }

private:
    std::function<void()> m_willClose;
};

} // namespace

AuxiliaryWindowController::AuxiliaryWindowController(ViewController* content, const QString& title,
                                                     QSize size, QObject* parent)
    : QObject(parent), m_content(content) {
    if (content)
        content->setParent(this);
    // The frame calls back only after an accepted close, so a vetoed close emits nothing.
    auto* frame = new AuxiliaryWindowFrame([this] { Q_EMIT windowWillClose(m_window); });
    m_window = frame;
    frame->setWindowTitle(title);
    frame->resize(size);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!content)
        return;
    QWidget* view = content->view();
    layout->addWidget(view);
    // Content of one fixed size makes a window of that size: it can be
    // neither resized nor maximised.
    if (view->minimumSize() == view->maximumSize()) {
        layout->setSizeConstraint(QLayout::SetFixedSize);
        frame->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
}

AuxiliaryWindowController::~AuxiliaryWindowController() {
    // Nothing else deletes the window because it has no parent; data() is null once the window is
    // gone, and deleting null does nothing.
    delete m_window.data();
}

void AuxiliaryWindowController::showAndActivate() {
    if (!m_window)
        return;
    // Only the minimised bit is cleared, so a maximised or full-screen state comes back with the
    // window.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AuxiliaryWindowController::centreOnScreen() {
    if (!m_window)
        return;
    QScreen* screen = m_window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame geometry includes the decoration, so the whole frame is centred: with an available
    // area of 1920×1040 at (0,40) and a 600×400 frame, the window moves to (660,360).
    const QRect frame = m_window->frameGeometry();
    m_window->move(available.x() + (available.width() - frame.width()) / 2,
                   available.y() + (available.height() - frame.height()) / 2);
}
