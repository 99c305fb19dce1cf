#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

// Plays the right slide panel's move in or out. Widgets cannot be moved
// under a transform, so the panel's snapshot is painted sliding between its
// place and beyond the right edge of `host`, in an overlay over the
// panel's container, with the ease-in-ease-out curve. The container itself
// is already in its end state. At the end the overlay calls `finished` and
// deletes itself; deleting it earlier calls nothing.
class SlidePanelOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Direction { in, out };

    SlidePanelOverlay(QWidget* host, QWidget* container, QPixmap snapshot, Direction direction,
                      std::chrono::milliseconds duration, std::function<void()> finished);

    Direction direction() const { return m_direction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeOverContainer();

    QPointer<QWidget> m_container;
    QPixmap m_snapshot;
    Direction m_direction;
    std::function<void()> m_finished;
    qreal m_progress = 0;
};
