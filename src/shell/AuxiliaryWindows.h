#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class AuxiliaryWindowController;
class QWidget;

// The two windows of their own that the utility toolbar toggles.
enum class AuxiliaryWindowKind { help, settings };

// Keeps the help and the settings window: at most one of each, built by the
// maker it was given on first use, forgotten when it closes (the next
// opening builds a new one). It reports when the toolbar's button of a
// window is to show it open or not.
class AuxiliaryWindows : public QObject {
    Q_OBJECT
public:
    using Maker = std::function<AuxiliaryWindowController*(AuxiliaryWindowKind)>;

    // The windows it builds become QObject children of `windowOwner`
    // unless they already have a parent.
    AuxiliaryWindows(QObject* windowOwner, Maker make);
    ~AuxiliaryWindows() override;

    // The name of the window's interface description.
    static QString storyboardName(AuxiliaryWindowKind kind);

    // Closes the window of `kind` when it is on screen, brings it back
    // when it exists but is minimised or hidden, and else builds and shows
    // a new one centred on the screen.
    void toggle(AuxiliaryWindowKind kind);
    // Builds and shows the window of `kind` centred on the screen, or
    // brings the one there is to the front as it is.
    void show(AuxiliaryWindowKind kind);
    // Opens the settings window (or brings the open one to the front and
    // centres it) at the section of index `section`.
    void openSettings(int section);
    // A window is closing: when it is one of these it is forgotten and its
    // button unmarked. Other windows are ignored.
    void windowWillClose(QWidget* window);

    AuxiliaryWindowController* controller(AuxiliaryWindowKind kind) const;

Q_SIGNALS:
    // The toolbar's button of `kind` is to show its window as open
    // (`active`) or not.
    void buttonStateChanged(AuxiliaryWindowKind kind, bool active);

private:
    QPointer<AuxiliaryWindowController>& field(AuxiliaryWindowKind kind);
    void present(AuxiliaryWindowController* controller);

    QObject* m_windowOwner;
    Maker m_make;
    QPointer<AuxiliaryWindowController> m_help;
    QPointer<AuxiliaryWindowController> m_settings;
};
