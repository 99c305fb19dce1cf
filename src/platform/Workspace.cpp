#include "platform/Workspace.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QPointer>
#include <cerrno>
#include <csignal>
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
    RunningApplication describe(xcb_window_t window) const {
        RunningApplication app;
        app.window = window;
        if (const auto pid = m_x->cardinals(window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            pid && !pid->isEmpty())
            app.pid = pid->first();
        if (const auto wmClass = m_x->bytes(window, XCB_ATOM_WM_CLASS)) {
            // Instance and class name, each ending in a NUL.
            const QList<QByteArray> parts = wmClass->split('\0');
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

} // namespace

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

void showOnAllDesktops(quint64 windowId) {
    x11::Connection* x = x11::Connection::shared();
    if (!x || !windowId)
        return;
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t desktop = x->atom("_NET_WM_DESKTOP");
    const quint32 all = 0xFFFFFFFF;
    // Read by the window manager when the window is mapped ...
    xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                        1, &all);
    // ... and asked for when it is mapped already.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktop;
    message.data.data32[0] = all;
    message.data.data32[1] = 2; // on the user's behalf
    xcb_send_event(x->raw(), 0, x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    x->flush();
}

std::unique_ptr<Workspace> makeWorkspace() {
    if (x11::Connection* connection = x11::Connection::shared())
        return std::make_unique<X11Workspace>(connection);
    return std::make_unique<NullWorkspace>();
}

} // namespace platform
