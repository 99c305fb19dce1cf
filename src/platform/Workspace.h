#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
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
    // The window's class name, for logs.
    QString name;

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

// Asks the window manager to show the top-level window `windowId` on every
// virtual desktop (EWMH _NET_WM_DESKTOP 0xFFFFFFFF), whether it is mapped
// yet or not. Nothing outside X11.
void showOnAllDesktops(quint64 windowId);

// Makes the workspace for the running platform: the X11 one when Qt runs
// on xcb and the display answers, else a NullWorkspace.
std::unique_ptr<Workspace> makeWorkspace();

} // namespace platform

Q_DECLARE_METATYPE(platform::RunningApplication)
