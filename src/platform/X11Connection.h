#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <optional>
#include <xcb/xcb.h>

class QSocketNotifier;

namespace platform::x11 {

// Our own connection to the X server of the session (separate from Qt's,
// so selecting events on the root window cannot disturb Qt's event masks).
// Opened on first use when Qt runs on the xcb platform; absent elsewhere.
// Requests here are all checked or reply-bearing, so a window that vanished
// meanwhile yields an empty answer instead of a stray error. Main thread.
class Connection : public QObject {
    Q_OBJECT
public:
    // The session's connection; nullptr when Qt does not run on X11 or the
    // display cannot be opened.
    static Connection* shared();
    ~Connection() override;

    xcb_connection_t* raw() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // The number of the default screen, as in ":0.N".
    int screenNumber() const { return m_screenNumber; }

    // The atom of `name`, interned once and cached.
    xcb_atom_t atom(const char* name);

    // 32-bit items of a window property of `type` (XCB_ATOM_ANY for any);
    // nullopt when the window or the property is missing.
    std::optional<QList<quint32>> cardinals(xcb_window_t window, xcb_atom_t property,
                                            xcb_atom_t type);
    // An 8-bit property as bytes; nullopt when missing.
    std::optional<QByteArray> bytes(xcb_window_t window, xcb_atom_t property);

    // Whether the window exists and is viewable (mapped with all its
    // ancestors); `exists` tells whether it exists at all.
    bool isViewable(xcb_window_t window, bool* exists = nullptr);

    // The window that owns the selection `selection`; 0 when none does.
    xcb_window_t selectionOwner(xcb_atom_t selection);

    // Selects property-change events on the root window.
    void watchRootProperties();

    void flush();

Q_SIGNALS:
    // A property of the root window changed.
    void rootPropertyChanged(xcb_atom_t property);
    // Any event that reached this connection (the windows made on it get
    // their selection and property events here); valid during the call only.
    void eventReceived(const xcb_generic_event_t* event);

private:
    Connection(xcb_connection_t* connection, xcb_window_t root, int screenNumber);
    void drainEvents();
    // Replies may pull events into xcb's queue, where the socket notifier
    // does not see them: look at the queue again from the event loop.
    void scheduleDrain();

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    int m_screenNumber;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    bool m_drainScheduled = false;
};

} // namespace platform::x11
