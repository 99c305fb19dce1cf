#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <functional>

class QTimer;

// The job table of the screens that take files: rows of a fixed height drawn
// by a delegate, no focus, grid or editing. Controls drawn inside cells (a
// row's button, a link) are hit-tested through `hitsControl`: a press on one
// neither selects nor moves anything, and the release over the same control
// reports `controlClicked`. A click below the last row clears the selection.
// With `setCustomTooltips`, a cell's tooltip (its ToolTipRole, plain text)
// shows in the application's own tooltip bubble above the cell.
class RecordTableView : public QTableView {
    Q_OBJECT
public:
    // A cell whose data for this role is true shows the pointing hand.
    static constexpr int PointingHandRole = Qt::UserRole + 100;

    explicit RecordTableView(QWidget* parent = nullptr);
    ~RecordTableView() override;

    // Whether the point (in the viewport) lies on a control of the cell.
    using ControlHitTest = std::function<bool(const QModelIndex& index, const QPoint& point)>;
    void setControlHitTest(ControlHitTest test) { m_hitsControl = std::move(test); }
    void setCustomTooltips(bool on) { m_customTooltips = on; }

    // The cell under the pointer, if any.
    QModelIndex hoveredIndex() const { return m_hovered; }
    // The rows the viewport shows now, first and last; -1 when none.
    std::pair<int, int> visibleRows() const;
    // The invisible view over the cell whose tooltip is shown, for the
    // tooltip bubble to point at.
    QWidget* tooltipAnchor() const { return m_anchor; }

Q_SIGNALS:
    void controlClicked(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void setHovered(const QModelIndex& index);
    void showCellTooltip();
    void hideCellTooltip();

    ControlHitTest m_hitsControl;
    QPersistentModelIndex m_pressedControl;
    QPersistentModelIndex m_hovered;
    bool m_customTooltips = false;
    QTimer* m_tooltipTimer;
    QPointer<QWidget> m_anchor;
};
