#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWidget;
class ViewController;

// A top-level window of its own (the help or the settings window) and the
// controller of its content. It owns both; the window goes when this does.
class AuxiliaryWindowController : public QObject {
    Q_OBJECT
public:
    // Takes `content`; the window is titled `title` and opens at `size`.
    AuxiliaryWindowController(ViewController* content, const QString& title, QSize size,
                              QObject* parent = nullptr);
    ~AuxiliaryWindowController() override;

    QWidget* window() const { return m_window; }
    ViewController* contentViewController() const { return m_content; }

    // Shows the window, restoring it when minimised, and brings it to the
    // front.
    void showAndActivate();
    // Centres the window on the available area of its screen (the primary
    // screen when it has none).
    void centreOnScreen();

Q_SIGNALS:
    // The window is closing (the user closed it, or close() was called).
    void windowWillClose(QWidget* window);

private:
    QPointer<QWidget> m_window;
    QPointer<ViewController> m_content;
};
