/*
 * Opens a private connection to the X server on first use and turns its events into Qt signals.
 * shared() connects only under the xcb platform, walks to the default screen's root window and
 * parents the connection to the application. Each query (atom, cardinals, bytes, isViewable,
 * selectionOwner) sends a request and blocks for its reply, then schedules a drain. Waiting for a
 * reply can pull events into xcb's queue, where the socket notifier does not see them. drainEvents
 * empties that queue, emitting rootPropertyChanged for root property changes and eventReceived for
 * every event.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

namespace platform::x11 {

Connection* Connection::shared() {
    // The lambda runs once; a failure is kept as nullptr and never retried.
    static Connection* instance = []() -> Connection* {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return nullptr;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The screen number comes from the display name: ":0.1" gives 1, so the iterator moves one
        // step. If the server lists fewer screens, rem reaches 0 and the connection is dropped.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(connection);
            return nullptr;
        }
        auto* made = new Connection(connection, it.data->root, screenNumber);
        // Parented to the application, so it is deleted with it.
        made->setParent(qApp);
        return made;
    }();
    return instance;
}

Connection::Connection(xcb_connection_t* connection, xcb_window_t root, int screenNumber)
    : m_connection(connection), m_root(root), m_screenNumber(screenNumber) {
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Connection::drainEvents);
}

Connection::~Connection() {
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    xcb_disconnect(m_connection);
}

xcb_atom_t Connection::atom(const char* name) {
    const QByteArray key(name);
    // A cached atom needs no round trip.
    if (auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return *it;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, key.size(), key.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // XCB_ATOM_NONE is not cached, so a failed lookup is asked again on the next call.
    if (atom != XCB_ATOM_NONE)
        m_atoms.insert(key, atom);
    return atom;
}

std::optional<QList<quint32>> Connection::cardinals(xcb_window_t window, xcb_atom_t property,
                                                    xcb_atom_t type) {
    if (!window || property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 4096), nullptr);
    std::optional<QList<quint32>> result;
    if (reply && reply->format == 32 && reply->type != XCB_ATOM_NONE) {
        const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
        // The value length is in bytes: 12 bytes give 3 items.
        const int count = xcb_get_property_value_length(reply) / 4;
        result = QList<quint32>(values, values + count);
    }
    std::free(reply);
    scheduleDrain();
    return result;
}

std::optional<QByteArray> Connection::bytes(xcb_window_t window, xcb_atom_t property) {
    if (!window || property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ANY, 0, 1024),
        nullptr);
    std::optional<QByteArray> result;
    if (reply && reply->format == 8 && reply->type != XCB_ATOM_NONE)
        result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                            xcb_get_property_value_length(reply));
    std::free(reply);
    scheduleDrain();
    return result;
}

bool Connection::isViewable(xcb_window_t window, bool* exists) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    if (exists)
        *exists = reply != nullptr;
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    scheduleDrain();
    return viewable;
}

xcb_window_t Connection::selectionOwner(xcb_atom_t selection) {
    if (selection == XCB_ATOM_NONE)
        return 0;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : 0;
    std::free(reply);
    scheduleDrain();
    return owner;
}

void Connection::watchRootProperties() {
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Only property changes on the root are selected, and they arrive on this connection, not
    // Qt's.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

void Connection::flush() {
    xcb_flush(m_connection);
}

void Connection::scheduleDrain() {
    // Several queries in one pass of the event loop share one drain.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, &Connection::drainEvents);
}

void Connection::drainEvents() {
    // Cleared first, so a query made from a signal handler below can schedule a fresh drain.
    m_drainScheduled = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The high bit marks events delivered by SendEvent; masking it lets those match too.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == m_root)
                Q_EMIT rootPropertyChanged(notify->atom);
        }
        Q_EMIT eventReceived(event);
        std::free(event);
    }
    // Stops the notifier firing again on a connection that can no longer deliver events.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
}

} // namespace platform::x11
