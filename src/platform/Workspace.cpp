#include "platform/Workspace.h"

#include "platform/Log.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

Workspace* g_testWorkspace = nullptr;

bool processExists(qint64 pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The desktop as an EWMH window manager describes it on the root window.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(x11::Connection* connection) : m_x(connection) {
        m_activeWindow = m_x->atom("_NET_ACTIVE_WINDOW");
        m_x->watchRootProperties();
        connect(m_x, &x11::Connection::rootPropertyChanged, this, [this](xcb_atom_t property) {
            if (property == m_activeWindow)
                activeWindowChanged();
        });
        m_active = frontmostApplication();
    }

    bool isAvailable() const override { return true; }

    std::optional<RunningApplication> frontmostApplication() const override {
        const auto active = m_x->cardinals(m_x->root(), m_activeWindow, XCB_ATOM_WINDOW);
        if (!active || active->isEmpty() || active->first() == XCB_WINDOW_NONE)
            return std::nullopt;
        return describe(active->first());
    }

    std::optional<RunningApplication> focusedApplication() const override {
        if (auto front = frontmostApplication())
            return front;
        // No window manager: the focus window, or its nearest ancestor that
        // carries a window class.
        xcb_connection_t* c = m_x->raw();
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(focus);
        for (int depth = 0; depth < 8 && window > 1 && window != m_x->root(); ++depth) {
            if (m_x->bytes(window, XCB_ATOM_WM_CLASS))
                return describe(window);
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
        }
        return std::nullopt;
    }

    bool ownsSelection(const RunningApplication& app) const override {
        if (!app.window)
            return false;
        const xcb_window_t owner = m_x->selectionOwner(XCB_ATOM_PRIMARY);
        if (!owner)
            return false;
        // One process may draw many top-level windows (a terminal server),
        // each holding its own highlight: an owner inside a managed window
        // belongs to that window alone.
        if (const xcb_window_t topLevel = managedTopLevelOf(owner))
            return topLevel == app.window;
        // Every client's resource ids share the server's id mask; the bits
        // outside it name the client that made the window. The owner is
        // often a hidden helper window of the program, not the one shown.
        const quint32 mask = xcb_get_setup(m_x->raw())->resource_id_mask;
        return (owner & ~mask) == (quint32(app.window) & ~mask);
    }

    bool isTerminated(const RunningApplication& app) const override {
        if (app.pid > 0)
            return !processExists(app.pid);
        bool exists = false;
        m_x->isViewable(static_cast<xcb_window_t>(app.window), &exists);
        return !exists;
    }

    bool hasOnScreenWindow(const RunningApplication& app) const override {
        for (xcb_window_t window : windowsOf(app))
            if (isOrdinaryOnScreen(window))
                return true;
        return false;
    }

    bool activate(const RunningApplication& app) override {
        const QList<xcb_window_t> candidates = windowsOf(app);
        if (candidates.isEmpty())
            return false;
        // The window that was active comes first; else the topmost other
        // window of the same process.
        xcb_window_t target = candidates.first();
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = m_activeWindow;
        message.data.data32[0] = 2; // a request on the user's behalf
        message.data.data32[1] = XCB_CURRENT_TIME;
        const auto current = m_x->cardinals(m_x->root(), m_activeWindow, XCB_ATOM_WINDOW);
        message.data.data32[2] = current && !current->isEmpty() ? current->first() : 0;
        xcb_send_event(m_x->raw(), 0, m_x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        m_x->flush();
        return true;
    }

private:
    // The window manager's client window (the one carrying WM_STATE) that
    // is `window` or contains it; 0 when there is none, as for an unmapped
    // helper window or on a desktop without a window manager.
    xcb_window_t managedTopLevelOf(xcb_window_t window) const {
        xcb_connection_t* c = m_x->raw();
        const xcb_atom_t wmState = m_x->atom("WM_STATE");
        for (int depth = 0; depth < 16 && window > 1 && window != m_x->root(); ++depth) {
            if (m_x->cardinals(window, wmState, XCB_ATOM_ANY))
                return window;
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
        }
        return 0;
    }

    RunningApplication describe(xcb_window_t window) const {
        RunningApplication app;
        app.window = window;
        if (const auto pid = m_x->cardinals(window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            pid && !pid->isEmpty())
            app.pid = pid->first();
        if (const auto wmClass = m_x->bytes(window, XCB_ATOM_WM_CLASS)) {
            // Instance and class name, each ending in a NUL.
            const QList<QByteArray> parts = wmClass->split('\0');
            app.instanceName = QString::fromUtf8(parts.value(0));
            app.name = QString::fromUtf8(parts.size() > 1 ? parts.at(1) : parts.value(0));
        }
        return app;
    }

    bool sameApplication(const RunningApplication& a, const RunningApplication& b) const {
        if (a.pid > 0 && b.pid > 0)
            return a.pid == b.pid;
        return a.window == b.window;
    }

    // The managed windows of the application, topmost first, with its
    // remembered window ahead of the rest.
    QList<xcb_window_t> windowsOf(const RunningApplication& app) const {
        QList<xcb_window_t> result;
        auto clients =
            m_x->cardinals(m_x->root(), m_x->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (!clients)
            clients = m_x->cardinals(m_x->root(), m_x->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        const QList<quint32> windows = clients.value_or(QList<quint32>{});
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            const xcb_window_t window = *it;
            if (window == app.window) {
                result.prepend(window);
                continue;
            }
            if (app.pid <= 0)
                continue;
            const auto pid = m_x->cardinals(window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (pid && !pid->isEmpty() && pid->first() == app.pid)
                result.append(window);
        }
        return result;
    }

    // Mapped and viewable, not minimised, and an ordinary window rather
    // than the desktop, a dock or a panel.
    bool isOrdinaryOnScreen(xcb_window_t window) const {
        if (!m_x->isViewable(window))
            return false;
        if (const auto state = m_x->cardinals(window, m_x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
            state && state->contains(m_x->atom("_NET_WM_STATE_HIDDEN")))
            return false;
        if (const auto types =
                m_x->cardinals(window, m_x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
            static const char* const excluded[] = {
                "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
                "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
                "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
            for (const char* name : excluded)
                if (types->contains(m_x->atom(name)))
                    return false;
        }
        return true;
    }

    void activeWindowChanged() {
        const std::optional<RunningApplication> now = frontmostApplication();
        if (m_active && (!now || !sameApplication(*m_active, *now))) {
            const RunningApplication deactivated = *m_active;
            m_active = now;
            Q_EMIT didDeactivateApplication(deactivated);
            return;
        }
        if (now)
            m_active = now;
    }

    x11::Connection* m_x;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    std::optional<RunningApplication> m_active;
};

// The terminal emulators, by window class (instance or class name, in lower
// case). A name ending in "*" stands for every name that begins with the
// rest ("st-256color").
constexpr const char* kTerminals[] = {
    "xterm",
    "uxterm",
    "rxvt*",
    "urxvt*",
    "aterm",
    "eterm",
    "gnome-terminal*",
    "org.gnome.terminal",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "ptyxis",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "xfce4-terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "deepin-terminal",
    "terminator",
    "tilix",
    "com.gexperts.tilix",
    "guake",
    "tilda",
    "sakura",
    "terminology",
    "kitty",
    "alacritty",
    "org.wezfurlong.wezterm",
    "wezterm*",
    "st",
    "st-*",
    "foot*",
    "contour",
    "com.mitchellh.ghostty",
    "ghostty",
    "cool-retro-term",
};

bool isKnownTerminal(const QString& windowClass) {
    if (windowClass.isEmpty())
        return false;
    const QByteArray name = windowClass.toLower().toUtf8();
    for (const char* terminal : kTerminals) {
        const QByteArray pattern(terminal);
        if (pattern.endsWith('*') ? name.startsWith(pattern.chopped(1)) : name == pattern)
            return true;
    }
    return false;
}

} // namespace

bool isTerminalEmulator(const RunningApplication& app) {
    return isKnownTerminal(app.instanceName) || isKnownTerminal(app.name);
}

Workspace::Workspace(QObject* parent) : QObject(parent) {
    qRegisterMetaType<RunningApplication>();
}

Workspace::~Workspace() {
    if (g_testWorkspace == this)
        g_testWorkspace = nullptr;
}

Workspace& Workspace::shared() {
    if (g_testWorkspace)
        return *g_testWorkspace;
    static Workspace* instance = [] {
        Workspace* made = makeWorkspace().release();
        if (QCoreApplication* app = QCoreApplication::instance())
            made->setParent(app);
        return made;
    }();
    return *instance;
}

void Workspace::setSharedForTesting(Workspace* workspace) {
    g_testWorkspace = workspace;
}

namespace {

// Sets the window's desktop: the property for a window not mapped yet, a
// request to the window manager for a mapped one.
void setWindowDesktop(quint64 windowId, quint32 desktopNumber) {
    x11::Connection* x = x11::Connection::shared();
    if (!x || !windowId)
        return;
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t desktop = x->atom("_NET_WM_DESKTOP");
    xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                        1, &desktopNumber);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktop;
    message.data.data32[0] = desktopNumber;
    message.data.data32[1] = 2; // on the user's behalf
    xcb_send_event(x->raw(), 0, x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    x->flush();
}

} // namespace

QList<quint64> stackingOrder(const QList<quint64>& windowIds) {
    x11::Connection* x = x11::Connection::shared();
    if (!x)
        return windowIds;
    const auto stacking =
        x->cardinals(x->root(), x->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!stacking)
        return windowIds;
    QList<quint64> ordered;
    for (quint32 window : *stacking)
        if (windowIds.contains(window))
            ordered.append(window);
    for (quint64 window : windowIds)
        if (!ordered.contains(window))
            ordered.append(window);
    return ordered;
}

void showOnAllDesktops(quint64 windowId) {
    setWindowDesktop(windowId, 0xFFFFFFFF);
}

void moveToCurrentDesktop(quint64 windowId) {
    x11::Connection* x = x11::Connection::shared();
    if (!x)
        return;
    const auto current =
        x->cardinals(x->root(), x->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (current && !current->isEmpty())
        setWindowDesktop(windowId, current->first());
}

namespace {

// The desktop's launcher, the arguments before the file included; empty
// when neither is installed.
QStringList launcherCommand() {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return {xdgOpen};
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty())
        return {gio, QStringLiteral("open")};
    return {};
}

// Starts `arguments` (the program's absolute path first) in a session of its
// own, reading nothing; 0 when it could not start.
pid_t spawnDetachedFromInput(const QStringList& arguments) {
    std::vector<QByteArray> encoded;
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        qCWarning(lcApp, "cannot start %s: %s", argv.front(), std::strerror(error));
        return 0;
    }
    return pid;
}

// Waits for a launcher without blocking: looks at it again and again, more
// rarely the longer it runs (a launcher that runs the program itself lasts
// as long as the program), reaps it and reports how it ended. Lives with
// the application, so a launcher is reaped after its caller went; one still
// running at the end is left running.
class LauncherWatch : public QObject {
public:
    LauncherWatch(pid_t pid, QObject* context, std::function<void(bool)> done)
        : QObject(QCoreApplication::instance()), m_pid(pid), m_context(context),
          m_done(std::move(done)) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &LauncherWatch::check);
        m_timer.start(m_interval);
    }

private:
    void check() {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) {
            m_interval = qMin(m_interval * 2, 1000);
            m_timer.start(m_interval);
            return;
        }
        // Reaped by someone else (ECHILD): its answer is lost, and the
        // program may well have opened.
        const bool opened = ended != m_pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (!opened)
            qCInfo(lcApp, "the desktop's launcher could not open a file (%s %d)",
                   WIFEXITED(status) ? "exit status" : "signal",
                   WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        if (m_context)
            m_done(opened);
        deleteLater();
    }

    pid_t m_pid;
    QPointer<QObject> m_context;
    std::function<void(bool)> m_done;
    QTimer m_timer;
    int m_interval = 10;
};

} // namespace

void openWithDefaultProgram(const QString& path, QObject* context,
                            std::function<void(bool opened)> done) {
    const QStringList launcher = launcherCommand();
    if (launcher.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(
            context, [done = std::move(done), opened] { done(opened); }, Qt::QueuedConnection);
        return;
    }
    const pid_t pid = spawnDetachedFromInput(launcher + QStringList{path});
    if (pid == 0) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    new LauncherWatch(pid, context, std::move(done));
}

std::unique_ptr<Workspace> makeWorkspace() {
    if (x11::Connection* connection = x11::Connection::shared())
        return std::make_unique<X11Workspace>(connection);
    return std::make_unique<NullWorkspace>();
}

} // namespace platform
