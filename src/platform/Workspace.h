#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Another program's presence on the desktop: one of its top-level windows
// and its process.
struct RunningApplication {
    // The top-level (client) window that was active; 0 when unknown.
    quint64 window = 0;
    // Its process identifier as the window declares it; 0 when it does not.
    qint64 pid = 0;
    // The window's class name (the second part of WM_CLASS).
    QString name;
    // The window's instance name (the first part of WM_CLASS).
    QString instanceName;

    bool operator==(const RunningApplication& other) const {
        return window == other.window && pid == other.pid;
    }
};

// The desktop's applications: which one is active, activation changes,
// bringing one to the front. On an X11 session this speaks the window
// manager's EWMH properties (_NET_ACTIVE_WINDOW, _NET_WM_PID,
// _NET_CLIENT_LIST); elsewhere (Wayland, no display, the offscreen
// platform) nothing is known and nothing can be activated. Main thread only.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override;

    // The desktop's workspace, chosen once by the running Qt platform.
    static Workspace& shared();
    // Replaces what shared() answers (tests); nullptr restores the real one.
    static void setSharedForTesting(Workspace* workspace);

    // Whether activation changes can be seen at all.
    virtual bool isAvailable() const = 0;
    // The application whose window is active now, if any.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The application that has the keyboard: the active window, or, where
    // no window manager names one, the window with the input focus.
    virtual std::optional<RunningApplication> focusedApplication() const {
        return frontmostApplication();
    }
    // Whether the text highlighted on the desktop (the primary selection)
    // belongs to `app`: the selection's owner lies inside the application's
    // window, or, when it lies inside no shown window at all (a hidden
    // helper window), it was made by the same X client.
    virtual bool ownsSelection(const RunningApplication& app) const {
        Q_UNUSED(app);
        return false;
    }
    // Whether the application has quit (its process is gone, or, when the
    // window names no process, its window is gone).
    virtual bool isTerminated(const RunningApplication& app) const = 0;
    // Whether the application shows an ordinary window on screen (mapped,
    // not minimised, not a dock, desktop or panel).
    virtual bool hasOnScreenWindow(const RunningApplication& app) const = 0;
    // Asks the window manager to activate the application's window (or
    // another ordinary window of the same process when that one is gone).
    // False when there was nothing to activate.
    virtual bool activate(const RunningApplication& app) = 0;

Q_SIGNALS:
    // Another application took over activation from `app`; sent for every
    // application, this one included.
    void didDeactivateApplication(const platform::RunningApplication& app);

protected:
    explicit Workspace(QObject* parent = nullptr);
};

// The workspace where activation cannot be observed.
class NullWorkspace final : public Workspace {
public:
    using Workspace::Workspace;
    bool isAvailable() const override { return false; }
    std::optional<RunningApplication> frontmostApplication() const override { return {}; }
    bool isTerminated(const RunningApplication&) const override { return true; }
    bool hasOnScreenWindow(const RunningApplication&) const override { return false; }
    bool activate(const RunningApplication&) override { return false; }
};

// Whether the application is a terminal emulator, known by its window
// class. A terminal reads Control+C as the interrupt of the program running
// in it and Control+V as a literal next character, so neither may be sent
// to it; it pastes with Shift+Insert.
bool isTerminalEmulator(const RunningApplication& app);

// The top-level windows `windowIds` bottom first, as the window manager
// stacks them (EWMH _NET_CLIENT_LIST_STACKING); windows it does not list
// follow in their given order. The given order where nothing is known.
QList<quint64> stackingOrder(const QList<quint64>& windowIds);

// Asks the window manager to show the top-level window `windowId` on every
// virtual desktop (EWMH _NET_WM_DESKTOP 0xFFFFFFFF), whether it is mapped
// yet or not. Nothing outside X11.
void showOnAllDesktops(quint64 windowId);
// Asks the window manager to move the top-level window `windowId` to the
// virtual desktop the user is on. Nothing outside X11.
void moveToCurrentDesktop(quint64 windowId);

// Opens the local file `path` with the desktop's default program for its
// type, through the desktop's launcher: xdg-open, or "gio open" where there
// is none. The launcher runs as a process of its own, in its own session,
// with the path as one argument, and is reaped when it ends, also after
// `context` is gone; nothing waits for it. `done` runs on the main thread,
// while `context` lives, with whether the launcher reported success (a
// failure: no program for the type, or the program would not start). Where
// neither launcher is installed, Qt's own opener answers. Main thread only.
void openWithDefaultProgram(const QString& path, QObject* context,
                            std::function<void(bool opened)> done);

// Makes the workspace for the running platform: the X11 one when Qt runs
// on xcb and the display answers, else a NullWorkspace.
std::unique_ptr<Workspace> makeWorkspace();

} // namespace platform

Q_DECLARE_METATYPE(platform::RunningApplication)
