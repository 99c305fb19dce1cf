#include "commonui/views/Popover.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

constexpr int kGap = 4;

bool isWithin(const QWidget* widget, const QWidget* container) {
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

Popover::Popover(QObject* parent) : QObject(parent) {}

QRect Popover::frameFor(const QRect& anchor, const QSize& size, const QSize& minimum, Edge edge,
                        const QRect& available, const QRect& window) {
    const bool vertical = edge == Edge::top || edge == Edge::bottom;
    // Room on each side of the anchor, across the edge: inside the anchor's
    // window when the panel fits in it (along the edge, and across it at
    // least at its smallest), else on the screen.
    const int least = vertical ? minimum.height() : minimum.width();
    const auto roomIn = [&](const QRect& bounds) {
        return vertical ? std::pair(bounds.bottom() - anchor.bottom() - kGap,
                                    anchor.top() - kGap - bounds.top())
                        : std::pair(bounds.right() - anchor.right() - kGap,
                                    anchor.left() - kGap - bounds.left());
    };
    auto [roomAfter, roomBefore] = roomIn(available);
    if (window.isValid() &&
        (vertical ? size.width() <= window.width() : size.height() <= window.height())) {
        const auto [after, before] =
            roomIn(available.isValid() ? available.intersected(window) : window);
        if (qMax(after, before) >= least) {
            roomAfter = after;
            roomBefore = before;
        }
    }
    const bool prefersAfter = edge == Edge::bottom || edge == Edge::right;
    const int wanted = vertical ? size.height() : size.width();
    int room = prefersAfter ? roomAfter : roomBefore;
    const int otherRoom = prefersAfter ? roomBefore : roomAfter;
    bool after = prefersAfter;
    if (wanted > room && otherRoom > room) {
        after = !after;
        room = otherRoom;
    }
    // Shortened to the room there, never below what the content needs.
    const int extent = qMin(wanted, qMax(room, least));

    QRect frame;
    if (vertical) {
        frame.setSize(QSize(size.width(), extent));
        frame.moveTop(after ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - extent);
        frame.moveLeft(anchor.left() + (anchor.width() - size.width()) / 2);
    } else {
        frame.setSize(QSize(extent, size.height()));
        frame.moveLeft(after ? anchor.right() + 1 + kGap : anchor.left() - kGap - extent);
        frame.moveTop(anchor.top() + (anchor.height() - size.height()) / 2);
    }
    // Along the edge: inside the anchor's window where it fits there, and
    // inside the screen's available area in any case.
    const auto keepInside = [&frame](const QRect& bounds) {
        if (!bounds.isValid())
            return;
        if (frame.width() <= bounds.width())
            frame.moveLeft(qBound(bounds.left(), frame.left(), bounds.right() + 1 - frame.width()));
        if (frame.height() <= bounds.height())
            frame.moveTop(qBound(bounds.top(), frame.top(), bounds.bottom() + 1 - frame.height()));
    };
    if (vertical && window.isValid() && frame.width() <= window.width())
        frame.moveLeft(qBound(window.left(), frame.left(), window.right() + 1 - frame.width()));
    else if (!vertical && window.isValid() && frame.height() <= window.height())
        frame.moveTop(qBound(window.top(), frame.top(), window.bottom() + 1 - frame.height()));
    keepInside(available);
    // Larger than the screen: its top-left corner stays on it.
    if (available.isValid()) {
        frame.moveLeft(qMax(frame.left(), available.left()));
        frame.moveTop(qMax(frame.top(), available.top()));
    }
    return frame;
}

Popover::~Popover() {
    close();
    releaseContent();
    delete m_window.data();
}

void Popover::setContentWidget(QWidget* content) {
    if (content == m_content)
        return;
    releaseContent();
    m_content = content;
    if (m_window && m_content) {
        m_window->layout()->addWidget(m_content);
        m_content->show();
    }
}

void Popover::show(QWidget* anchor, const QRect& rect, Edge edge) {
    if (m_shown || !anchor)
        return;
    m_anchor = anchor;
    if (!m_window) {
        // A child of the anchor's window, so it stays above it and goes
        // away with it.
        auto* frame = new QFrame(anchor->window(), Qt::Tool | Qt::FramelessWindowHint);
        frame->setObjectName(QStringLiteral("popover"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(1, 1, 1, 1);
        m_window = frame;
    }
    if (m_content && m_content->parentWidget() != m_window) {
        m_window->layout()->addWidget(m_content);
        m_content->show();
    }
    const QRect global(anchor->mapToGlobal(rect.topLeft()), rect.size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The window's own area, without the decorations around it.
    const QWidget* window = anchor->window();
    const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
    // Placed at the size it will really have: never below what its content
    // and frame need, or it would grow past the place it was given.
    m_window->layout()->activate();
    const QSize least = m_window->minimumSizeHint().expandedTo(m_window->minimumSize());
    const QSize wanted = (m_contentSize + QSize(2, 2)).expandedTo(least);
    const QRect frame = frameFor(global, wanted, least, edge, available, windowArea);
    m_window->resize(frame.size());
    m_window->move(frame.topLeft());
    m_focusAtOpening = window->focusWidget();
    m_shown = true;
    m_swallowReleaseFor = nullptr;
    qApp->installEventFilter(this);
    m_window->show();
    m_window->raise();
    if (m_takesKeyboard) {
        // Asked for here, given once the panel is the active window.
        m_window->activateWindow();
        if (m_content)
            m_content->setFocus(Qt::OtherFocusReason);
    }
}

void Popover::close() {
    if (!m_shown)
        return;
    m_shown = false;
    qApp->removeEventFilter(this);
    if (m_window) {
        // Nothing in the panel keeps the focus for its next opening.
        if (QWidget* focused = m_window->focusWidget())
            focused->clearFocus();
        m_window->hide();
    }
    // Taken out first: the callback may open another popover or drop this one.
    if (const auto callback = m_onDidClose)
        callback();
}

void Popover::dismiss() {
    if (!m_shown)
        return;
    const QPointer<QWidget> focus = m_focusAtOpening;
    close();
    if (focus && focus->isVisible() && focus->isEnabled()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    }
}

bool Popover::isGone(QObject* watched, QEvent* event) const {
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        // The keyboard went elsewhere: to the window behind, or away.
        return watched == m_window;
    case QEvent::ApplicationStateChange:
        return static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
               Qt::ApplicationActive;
    case QEvent::Hide:
        return m_anchor && watched == m_anchor->window();
    case QEvent::WindowStateChange:
        return m_anchor && watched == m_anchor->window() && m_anchor->window()->isMinimized();
    default:
        return false;
    }
}

void Popover::releaseContent() {
    if (m_content && m_window && m_content->parentWidget() == m_window) {
        m_window->layout()->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
    }
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease && m_swallowReleaseFor &&
        watched == m_swallowReleaseFor) {
        m_swallowReleaseFor = nullptr;
        return true;
    }
    if (!m_shown)
        return false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || isWithin(widget, m_window))
            return false;
        const bool onAnchor = isWithin(widget, m_anchor);
        close();
        if (onAnchor) {
            m_swallowReleaseFor = widget;
            // Still filtering until the matching release has gone by.
            qApp->installEventFilter(this);
            return true;
        }
        return false;
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape typed in the panel, or in the window it belongs to while
        // the keyboard stayed there, closes it; the focus goes back to
        // where it was when the panel opened (the button that opened it,
        // when that was done from the keyboard).
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !(isWithin(widget, m_window) ||
                         (m_anchor && widget->window() == m_anchor->window())))
            return false;
        dismiss();
        return true;
    }
    if (!m_takesKeyboard)
        return false;
    if (type == QEvent::Close && watched == m_window) {
        // Closed by the window manager: it ends as Escape ends it.
        dismiss();
        return false;
    }
    if (isGone(watched, event)) {
        // Hidden with its window, the keyboard gone from it, or the
        // application left: it ends as a menu does, and the focus stays
        // where the window keeps it.
        close();
        return false;
    }
    if (type == QEvent::WindowActivate && watched == m_window) {
        // The focus comes with the keyboard, so the focused control shows
        // its ring.
        if (m_content)
            m_content->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
        type == QEvent::ShortcutOverride) {
        // A key typed in the window behind the panel goes to the panel.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || isWithin(widget, m_window) || !m_anchor ||
            widget->window() != m_anchor->window())
            return false;
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (QWidget* target = m_window ? m_window->focusWidget() : nullptr) {
            const std::unique_ptr<QEvent> copy(event->clone());
            QCoreApplication::sendEvent(target, copy.get());
        }
        return true;
    }
    return false;
}
