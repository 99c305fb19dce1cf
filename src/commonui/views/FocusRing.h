#pragma once

#include <QColor>
#include <QWidget>

// The keyboard focus drawn over a control: a two-pixel ring in the accent
// colour just inside the control's edge, shown while the control has the
// focus. The ring is a child of the control laid over it, so it needs no
// help from the control's own painting and follows its size and palette.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    enum class Shown {
        byKeyboard, // after Tab, not after a click: buttons and tiles
        always,     // whenever focused: text panes
    };

    static constexpr int kWidth = 2;

    // Gives `control` a ring with corners of `radius`; a second call only
    // changes the radius and when it shows.
    static FocusRing* attach(QWidget* control, qreal radius, Shown shown = Shown::byKeyboard);
    // The control's ring, if it has one (tests).
    static FocusRing* of(const QWidget* control);

    // The ring's colour: the accent, lightened where it would not stand out
    // at 3:1 from the window colour.
    static QColor color(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing(QWidget* control, qreal radius, Shown shown);
    void place();

    QWidget* m_control;
    qreal m_radius;
    Shown m_shown;
    bool m_keptShown = false;
};
