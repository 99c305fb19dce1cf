#pragma once

#include <QMainWindow>
#include <QPointer>

class RootViewController;

// The application's main window; its content is the root view controller's
// view.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(RootViewController* controller, QWidget* parent = nullptr);

    RootViewController* contentViewController() const { return m_controller; }

    // The main window as the application creates it at start-up.
    static MainWindow* makeMainWindow();

private:
    RootViewController* m_controller;
};
