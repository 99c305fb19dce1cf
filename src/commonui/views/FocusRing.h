#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <functional>

// The keyboard focus drawn over a control: a two-pixel ring just inside the
// control's edge, shown while the control has the focus. The ring is a
// child of the control laid over it, so it needs no help from the
// control's own painting and follows its size and palette.
//
// As on the desktop, the ring of a button or tile shows only while the
// keyboard is being used: focus that comes with Tab, Shift+Tab or a
// shortcut shows it, a click shows none, and any click in the application
// hides the rings until the keyboard moves the focus again.
//
// A focused button or tile takes Enter as it takes Space: a button is
// pressed, a tile is handed the key, and a window's own Enter shortcut (a
// default button) does not act over it.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    enum class Shown {
        byKeyboard, // after keyboard navigation, not after a click: buttons and tiles
        always,     // whenever focused: text panes
    };

    static constexpr int kWidth = 2;

    // Gives `control` a ring with corners of `radius`; a second call only
    // changes the radius and when it shows.
    static FocusRing* attach(QWidget* control, qreal radius, Shown shown = Shown::byKeyboard);
    // The control's ring, if it has one (tests).
    static FocusRing* of(const QWidget* control);

    // The ring's colour over the window colour: the accent, lightened or
    // darkened where it would not stand out at 3:1 from the window (with a
    // margin for bars a shade off it).
    static QColor color(const QPalette& palette);
    // The ring's colour over a control filled with `fill`: the colour above
    // where it stands out at 3:1 from the fill, else white or black,
    // whichever stands out more from the fill and the window (a blue badge
    // gets a black ring on a light window, a white one on a dark window),
    // else, where neither stands out at 3:1 from both, the accent's shade
    // that stands out most from both (a black fill on a light window).
    static QColor color(const QPalette& palette, const QColor& fill);

    // For a control that fills its own background: what it is filled with
    // now (an invalid colour: nothing), so the ring stands out from it.
    void setFill(std::function<QColor()> fill);
    // For a control that draws its shape inside its edge: the ring follows
    // that shape, `insets` inside the control's edge.
    void setInsets(const QMargins& insets);
    // The colour the ring is drawn in now.
    QColor ringColor() const;

    ~FocusRing() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FocusRingKeyboardUse;
    FocusRing(QWidget* control, qreal radius, Shown shown);
    void place();
    // A click somewhere in the application: the keyboard's ring goes.
    void pointerUsed();

    QWidget* m_control;
    qreal m_radius;
    Shown m_shown;
    bool m_keptShown = false;
    QMargins m_insets;
    std::function<QColor()> m_fill;
};
