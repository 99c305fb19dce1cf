#include "commonui/views/Popover.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kGap = 4;

QPoint placed(const QRect& anchorRect, const QSize& size, Popover::Edge edge) {
    switch (edge) {
    case Popover::Edge::top:
        return {anchorRect.center().x() - size.width() / 2,
                anchorRect.top() - kGap - size.height()};
    case Popover::Edge::bottom:
        return {anchorRect.center().x() - size.width() / 2, anchorRect.bottom() + 1 + kGap};
    case Popover::Edge::left:
        return {anchorRect.left() - kGap - size.width(),
                anchorRect.center().y() - size.height() / 2};
    case Popover::Edge::right:
        return {anchorRect.right() + 1 + kGap, anchorRect.center().y() - size.height() / 2};
    }
    return anchorRect.topLeft();
}

bool isWithin(const QWidget* widget, const QWidget* container) {
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

Popover::Popover(QObject* parent) : QObject(parent) {}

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
    m_window->resize(m_contentSize + QSize(2, 2));

    const QRect global(anchor->mapToGlobal(rect.topLeft()), rect.size());
    QRect frame(placed(global, m_window->size(), edge), m_window->size());
    // Shifted sideways into the anchor's window where it fits there, then
    // kept on its screen.
    if (const QWidget* host = anchor->window(); host && host->isVisible()) {
        const QRect inside = host->geometry();
        if (frame.width() <= inside.width())
            frame.moveLeft(qBound(inside.left(), frame.left(), inside.right() + 1 - frame.width()));
    }
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(qBound(available.left(), frame.left(),
                              qMax(available.left(), available.right() + 1 - frame.width())));
        frame.moveTop(qBound(available.top(), frame.top(),
                             qMax(available.top(), available.bottom() + 1 - frame.height())));
    }
    m_window->move(frame.topLeft());
    m_shown = true;
    m_swallowReleaseFor = nullptr;
    qApp->installEventFilter(this);
    m_window->show();
    m_window->raise();
}

void Popover::close() {
    if (!m_shown)
        return;
    m_shown = false;
    qApp->removeEventFilter(this);
    if (m_window)
        m_window->hide();
    // Taken out first: the callback may open another popover or drop this one.
    if (const auto callback = m_onDidClose)
        callback();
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
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && isWithin(widget, m_window)) {
            close();
            return true;
        }
    }
    return false;
}
