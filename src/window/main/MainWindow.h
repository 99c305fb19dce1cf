#pragma once

#include <QMainWindow>
#include <QSizeF>

class RootViewController;

// The application's main window; its content is the root view controller's
// view. It opens at its minimum content size, centred on the screen, and
// moves when dragged by an empty part of its background.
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

    // Fixes the window's behaviour and size; runs once, when the window is
    // made.
    void windowDidLoad();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    RootViewController* m_controller;
    bool m_movableByBackground = false;
};
