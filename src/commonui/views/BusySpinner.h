#pragma once

#include <QWidget>

class QTimer;

// A spinning activity indicator of twelve fading spokes, hidden while it is
// stopped. It lets the mouse through to the views beneath.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr, int diameter = 32);

    // Shows the spinner above its siblings and turns it; idempotent.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer != nullptr; }

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    QTimer* m_timer = nullptr;
    int m_step = 0;
};
