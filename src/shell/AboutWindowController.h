#pragma once

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;

// The About window: the application's icon, name, a line on what it does,
// its version, a button that checks for updates and the notice line, in one
// centred column of fixed width. At most one exists; closing it lets it go,
// and the next showing builds it afresh.
class AboutWindowController : public QObject {
    Q_OBJECT
public:
    // Centres the open About window and brings it to the front, or makes
    // and shows a new one, centred.
    static void showAboutWindow();
    // The controller of the open window; null while there is none.
    static AboutWindowController* shared();

    QWidget* window() const { return m_window; }
    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }

    // "© <year> Quorindel".
    static QString noticeLine(int year);

private:
    AboutWindowController();
    void centre();
    // Runs the updater of the application's delegate; nothing without one.
    void checkForUpdates();
    void windowWillClose();

    QPointer<QWidget> m_window;
    QPushButton* m_checkForUpdates = nullptr;
};
