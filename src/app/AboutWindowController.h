#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

// The application's own About window: logo, name, version, a line on what
// it does and a button that checks for updates. There is one, shared; it is
// made the first time it is asked for and kept.
class AboutWindowController : public QObject {
    Q_OBJECT
public:
    // Centres the shared About window and brings it to the front, making it
    // first when there is none.
    static void showAboutWindow();
    // The shared controller, if it exists.
    static AboutWindowController* shared();

    QWidget* window() const { return m_window; }
    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }

private:
    explicit AboutWindowController(QWidget* window);
    static QWidget* makeWindow();
    void centre();
    // The updater's check, as the main menu's item runs it.
    void checkForUpdates();

    QPointer<QWidget> m_window;
    QPushButton* m_checkForUpdates = nullptr;
};
