/*
 * BarLayout places each item of a bar in a full-height strip whose x depends on its placement, and
 * FillLayout gives every item the container's whole rectangle. Both own the layout items they
 * hold. For an item centred on another container, BarLayout watches that container as an event
 * filter, so a move or resize of it re-runs setGeometry on the bar.
 */
#include "shell/ContainerLayouts.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

BarLayout::BarLayout(QWidget* bar, std::function<QWidget*(ContainerID)> containerLookup)
    : QLayout(bar), m_containerLookup(std::move(containerLookup)) {
    setContentsMargins(0, 0, 0, 0);
}

BarLayout::~BarLayout() {
    // Filters are removed only from references still alive; the guarded pointers of deleted ones
    // read as null.
    for (const auto& watched : std::as_const(m_watched))
        if (watched)
            watched->removeEventFilter(this);
    for (const Entry& entry : std::as_const(m_items))
        delete entry.item;
}

void BarLayout::addWidget(QWidget* widget, const BarPlacement& placement) {
    addChildWidget(widget);
    m_items.append({new QWidgetItem(widget), placement});
    // Each reference container is watched once, however many items are centred on it; a lookup
    // that gives no widget installs nothing.
    if (const auto* aligned = std::get_if<placement::HCenterAligned>(&placement))
        if (QWidget* reference =
                m_containerLookup ? m_containerLookup(aligned->container) : nullptr)
            if (!m_watched.contains(reference)) {
                reference->installEventFilter(this);
                m_watched.append(reference);
            }
    invalidate();
}

void BarLayout::addItem(QLayoutItem* item) {
    // Items added through the generic QLayout path span the whole bar.
    m_items.append({item, placement::Full{}});
}

QLayoutItem* BarLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index).item : nullptr;
}

QLayoutItem* BarLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index).item;
}

QSize BarLayout::sizeHint() const {
    QSize size;
    // The result starts as QSize(), which is -1 by -1, so an empty bar reports that invalid size;
    // otherwise each side is the largest of any item's hint.
    for (const Entry& entry : m_items)
        size = size.expandedTo(entry.item->sizeHint());
    return size;
}

QSize BarLayout::minimumSize() const {
    // The bar can shrink to nothing; item widths are then clamped to zero.
    return {0, 0};
}

void BarLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QWidget* bar = parentWidget();
    for (const Entry& entry : std::as_const(m_items)) {
        // A view without a size of its own (an empty bar) takes no width.
        const int width = std::clamp(entry.item->sizeHint().width(), 0, std::max(0, rect.width()));
        int x = rect.left();
        if (std::holds_alternative<placement::Center>(entry.placement)) {
            // A 300-wide bar at x 0 with a 100-wide item gives x = 0 + (300 - 100) / 2 = 100.
            x = rect.left() + (rect.width() - width) / 2;
        } else if (std::holds_alternative<placement::Right>(entry.placement)) {
            // right() is left + width - 1, so with the same numbers x = 299 + 1 - 100 = 200 and
            // the item ends flush with the trailing edge.
            x = rect.right() + 1 - width;
        } else if (std::holds_alternative<placement::Full>(entry.placement)) {
            entry.item->setGeometry(rect);
            continue;
        } else if (const auto* aligned = std::get_if<placement::HCenterAligned>(&entry.placement)) {
            // The centre of the other container, in this bar's coordinates.
            QWidget* reference =
                m_containerLookup ? m_containerLookup(aligned->container) : nullptr;
            qreal centre = rect.center().x();
            // The reference's centre is used only when it shares the bar's window; otherwise, or
            // without a reference, the item centres on the bar.
            if (reference && bar && reference->window() == bar->window()) {
                const QPoint origin = reference->mapTo(bar->window(), QPoint(0, 0));
                centre = bar->mapFrom(bar->window(), origin).x() + reference->width() / 2.0;
            }
            // A reference centre at 150 in bar coordinates, offset 10 and width 100 give x =
            // qRound(150 + 10 - 50) = 110.
            x = qRound(centre + aligned->offset - width / 2.0);
        }
        entry.item->setGeometry(QRect(x, rect.top(), width, rect.height()));
    }
}

bool BarLayout::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        m_watched.contains(qobject_cast<QWidget*>(watched)) && parentWidget())
        setGeometry(parentWidget()->rect());
    return false;
}

FillLayout::FillLayout(QWidget* container) : QLayout(container) {
    setContentsMargins(0, 0, 0, 0);
}

FillLayout::~FillLayout() {
    qDeleteAll(m_items);
}

void FillLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FillLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FillLayout::sizeHint() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->sizeHint());
    return size;
}

QSize FillLayout::minimumSize() const {
    // The largest minimum of any item, so the container never goes below what its biggest child
    // needs.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FillLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (QLayoutItem* item : std::as_const(m_items))
        item->setGeometry(rect);
}
