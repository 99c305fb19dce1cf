#include "commonui/views/BackgroundDrag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

BackgroundDrag* BackgroundDrag::install(QWidget* window) {
    return new BackgroundDrag(window);
}

BackgroundDrag::BackgroundDrag(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

void BackgroundDrag::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled)
        end();
}

bool BackgroundDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A press soon after a click arrives as a double click alone.
    case QEvent::MouseButtonDblClick:
        return pressed(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return moved(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            end();
        break;
    case QEvent::Hide:
        end();
        break;
    default:
        break;
    }
    return false;
}

bool BackgroundDrag::pressed(QMouseEvent* event) {
    if (!m_enabled || event->button() != Qt::LeftButton)
        return false;
    // Only armed: a tap must leave the window where it is, and the window
    // manager's move, once started, lasts until the next click when the
    // button is already up.
    m_pressAt = event->globalPosition().toPoint();
    m_grabOffset = *m_pressAt - m_window->frameGeometry().topLeft();
    m_following = false;
    event->accept();
    return true;
}

bool BackgroundDrag::moved(QMouseEvent* event) {
    if (!m_pressAt)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        end();
        return false;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (!m_following) {
        if ((at - *m_pressAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return true;
        // On X11 the window follows the pointer itself: the window manager's
        // move, asked for once the pointer is already moving, does not take
        // the pointer over there. Where a program cannot place its own
        // window (Wayland), the compositor moves it.
        QWindow* native = m_window->windowHandle();
        if (native && QGuiApplication::platformName() != QLatin1String("xcb") &&
            native->startSystemMove()) {
            end();
            return true;
        }
        m_following = true;
    }
    // A maximised or full-screen window stays where the window manager put
    // it, as it does when its title bar is dragged; moved by hand it would
    // leave the screen and the window manager would drop its state.
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    m_window->move(at - m_grabOffset);
    return true;
}

void BackgroundDrag::end() {
    m_pressAt.reset();
    m_following = false;
}
