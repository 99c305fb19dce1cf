#pragma once

#include <QObject>
#include <QPoint>
#include <optional>

class QMouseEvent;
class QWidget;

// Moves a window by its background. A left press that no control inside
// took only arms the move; once the pointer has gone past the desktop's drag
// distance with the button still down, the window follows the pointer until
// the button is let go (under Wayland the compositor moves it). A tap, a
// press and release in place, never moves it. A maximised or full-screen
// window is not moved by hand: it stays where it is.
class BackgroundDrag : public QObject {
public:
    // Watches the presses that reach `window` itself (a top-level widget);
    // lives as long as the window.
    static BackgroundDrag* install(QWidget* window);

    // While false, presses on the background do nothing.
    void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BackgroundDrag(QWidget* window);
    bool pressed(QMouseEvent* event);
    bool moved(QMouseEvent* event);
    void end();

    QWidget* m_window;
    bool m_enabled = true;
    // Where the pointer went down, in desktop coordinates, while armed.
    std::optional<QPoint> m_pressAt;
    // The pointer's offset from the window's frame at the press.
    QPoint m_grabOffset;
    // The window follows the pointer itself.
    bool m_following = false;
};
