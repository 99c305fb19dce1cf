#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QSizeF>

class RootViewController;

// The application's main window; its content is the root view controller's
// view. It opens at its minimum content size, centred on the screen, and
// moves when dragged by an empty part of its background. On a screen too
// small for that minimum (a 1366x768 laptop) the minimum shrinks to what
// the screen's available area holds.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(RootViewController* controller, QWidget* parent = nullptr);

    RootViewController* contentViewController() const { return m_controller; }

    // The main window as the application creates it at start-up.
    static MainWindow* makeMainWindow();

    // 1080 by 1080 / 1.42; the content area is never smaller (in whole
    // pixels, so the height rounds up to 761).
    static QSizeF minimumContentSize() { return {1080.0, 1080.0 / 1.42}; }

    // The content's minimum on a screen whose available area is
    // `available`, for a window with `frame` (the window manager's
    // decoration) and `menuBarHeight` above its content: the size above,
    // cut to what fits.
    static QSize minimumContentSizeWithin(const QRect& available, const QMargins& frame,
                                          int menuBarHeight);

    // Fixes the window's behaviour and size; runs once, when the window is
    // made.
    void windowDidLoad();

    // Fits the minimum size to the window's screen; with `open`, also sets
    // the window to that minimum, centred in the available area with its
    // frame. Runs when the window is made, when its menu bar is added, once
    // its frame is known on screen and whenever it changes screens.
    void fitToScreen(bool open);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchNativeWindow();

    RootViewController* m_controller;
    bool m_placedWithFrame = false;
    bool m_watchingNativeWindow = false;
};
