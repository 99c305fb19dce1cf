/*
 * A table view that tracks the cell under the pointer, keeps presses on in-cell controls away from
 * selection and shows delayed tooltips in a shared bubble. The mouse handlers feed setHovered,
 * which repaints the old and new cells, sets the cursor and restarts the tooltip timer. The
 * timer's timeout shows the bubble pointed at an invisible anchor placed over the hovered cell. A
 * control click is a press stored in m_pressedControl followed by a release over the same control,
 * which emits controlClicked. Presses, scrolling and hover changes hide the bubble first.
 */
#include "flows/translators/RecordTableView.h"

#include "commonui/views/TooltipPanel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

RecordTableView::RecordTableView(QWidget* parent) : QTableView(parent) {
    // Without tracking, move events arrive only while a button is held, so the hover would not
    // follow the pointer.
    setMouseTracking(true);
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    connect(m_tooltipTimer, &QTimer::timeout, this, &RecordTableView::showCellTooltip);
    m_anchor = new QWidget(viewport());
    m_anchor->setObjectName(QStringLiteral("cellTooltipAnchor"));
    // The anchor only gives the bubble a rectangle to point at, so it must not take the clicks
    // meant for the cells under it.
    m_anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anchor->setAttribute(Qt::WA_NoSystemBackground);
    m_anchor->hide();
}

RecordTableView::~RecordTableView() {
    // Hides the shared bubble if it still points at this view's anchor.
    hideCellTooltip();
}

std::pair<int, int> RecordTableView::visibleRows() const {
    if (!model() || model()->rowCount() == 0)
        return {-1, -1};
    const int first = qMax(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the viewport's bottom edge, so the last row is taken
    // instead: three rows 20 high in a viewport 200 high give {0, 2}.
    if (last < 0)
        last = model()->rowCount() - 1;
    return {first, last};
}

void RecordTableView::mousePressEvent(QMouseEvent* event) {
    hideCellTooltip();
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid() && m_hitsControl &&
        m_hitsControl(index, at)) {
        // A control of the row: the row's selection stays as it is.
        m_pressedControl = index;
        event->accept();
        return;
    }
    // Any other press forgets an earlier control press, so that its release goes to the table.
    m_pressedControl = QPersistentModelIndex();
    if (!index.isValid() && selectionModel()) {
        // Below the rows: nothing is selected.
        clearSelection();
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void RecordTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressedControl.isValid()) {
        // The press is cleared before the signal, so a slot that re-enters the view sees no
        // pending press. If the row was removed meanwhile, the persistent index is invalid and
        // nothing is emitted.
        const QPersistentModelIndex pressed = std::exchange(m_pressedControl, {});
        const QPoint at = event->position().toPoint();
        if (pressed.isValid() && indexAt(at) == pressed && m_hitsControl &&
            m_hitsControl(pressed, at))
            Q_EMIT controlClicked(pressed);
        // The release is accepted even when it ends off the control, since the table never saw the
        // matching press.
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void RecordTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (index.isValid() && m_hitsControl && m_hitsControl(index, at)) {
        // The second press of a double click is a press like the first.
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void RecordTableView::mouseMoveEvent(QMouseEvent* event) {
    setHovered(indexAt(event->position().toPoint()));
    // While a control is held, moves are swallowed so the table starts no drag selection.
    if (m_pressedControl.isValid()) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void RecordTableView::leaveEvent(QEvent* event) {
    setHovered({});
    QTableView::leaveEvent(event);
}

void RecordTableView::wheelEvent(QWheelEvent* event) {
    hideCellTooltip();
    QTableView::wheelEvent(event);
    // Scrolling moves the rows under a still pointer, so the hovered cell is found again from the
    // cursor's current position.
    setHovered(indexAt(viewport()->mapFromGlobal(QCursor::pos())));
}

bool RecordTableView::viewportEvent(QEvent* event) {
    // The system tooltip is replaced by the bubble in that mode.
    if (m_customTooltips && event->type() == QEvent::ToolTip)
        return true;
    if (event->type() == QEvent::Leave)
        setHovered({});
    return QTableView::viewportEvent(event);
}

void RecordTableView::setHovered(const QModelIndex& index) {
    if (index == m_hovered)
        return;
    const QModelIndex before = m_hovered;
    m_hovered = index;
    // Hover shows on the row's controls.
    if (before.isValid())
        viewport()->update(visualRect(before));
    if (index.isValid())
        viewport()->update(visualRect(index));
    // Any change of cell drops the shown bubble and the pending timer; the timer starts again only
    // for a cell that has a tooltip.
    hideCellTooltip();
    if (index.isValid() && index.data(PointingHandRole).toBool())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    if (m_customTooltips && index.isValid() && index.data(Qt::ToolTipRole).isValid())
        m_tooltipTimer->start(customTooltipDelay());
}

void RecordTableView::showCellTooltip() {
    if (!m_hovered.isValid() || !m_anchor)
        return;
    const QString text = m_hovered.data(Qt::ToolTipRole).toString();
    if (text.isEmpty())
        return;
    // visualRect is in viewport coordinates, and the viewport is the anchor's parent, so the
    // anchor covers the cell exactly.
    m_anchor->setGeometry(visualRect(m_hovered));
    m_anchor->show();
    TooltipPanel::shared().showText(text, m_anchor);
}

void RecordTableView::hideCellTooltip() {
    m_tooltipTimer->stop();
    if (!m_anchor || m_anchor->isHidden())
        return;
    // Only a bubble still shown for this anchor is hidden, so a tooltip that another view shows
    // meanwhile stays.
    if (TooltipPanel::shared().shownFor() == m_anchor)
        TooltipPanel::shared().hidePanel();
    m_anchor->hide();
}
