#include "platform/X11SelectionReader.h"

#include "platform/X11Connection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <cstdlib>

namespace platform::x11 {

namespace {

// More than any text worth translating; a transfer that goes on past it
// ends with what has come.
constexpr qsizetype kMaxSelectionBytes = 4 * 1024 * 1024;

// One request for the selection's text, through a window of its own that
// receives the owner's answer. It deletes itself when done.
class SelectionRead final : public QObject {
public:
    SelectionRead(Connection* x, xcb_atom_t selection, int timeoutMs,
                  std::function<void(std::optional<QString>)> done)
        : QObject(x), m_x(x), m_selection(selection), m_done(std::move(done)) {
        // Text targets in the order of preference: UTF-8, then Latin-1.
        m_targets = {m_x->atom("UTF8_STRING"), m_x->atom("text/plain;charset=utf-8"),
                     XCB_ATOM_STRING};
        m_property = m_x->atom("QUORINDEL_SELECTION");
        m_incr = m_x->atom("INCR");
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeoutMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    }

    void start() {
        if (!m_x->selectionOwner(m_selection)) {
            // Nobody to ask: the answer comes from the event loop all the same.
            QTimer::singleShot(0, this, [this] { finish(std::nullopt); });
            return;
        }
        xcb_connection_t* c = m_x->raw();
        m_window = xcb_generate_id(c);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        connect(m_x, &Connection::eventReceived, this,
                [this](const xcb_generic_event_t* event) { handle(event); });
        m_timer.start();
        requestNextTarget();
    }

private:
    void requestNextTarget() {
        if (m_targetIndex >= m_targets.size()) {
            finish(std::nullopt);
            return;
        }
        xcb_convert_selection(m_x->raw(), m_window, m_selection, m_targets[m_targetIndex],
                              m_property, XCB_CURRENT_TIME);
        m_x->flush();
    }

    void handle(const xcb_generic_event_t* event) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            if (notify->requestor != m_window || m_receivingIncrements)
                return;
            if (notify->property == XCB_ATOM_NONE) {
                // Refused: this target is not on offer (an image, say).
                ++m_targetIndex;
                requestNextTarget();
                return;
            }
            const std::optional<Chunk> chunk = takeProperty();
            if (!chunk) {
                finish(std::nullopt);
            } else if (chunk->type == m_incr) {
                // A long text comes in parts; deleting the property (done by
                // reading it) asks for the first.
                m_receivingIncrements = true;
                m_timer.start();
            } else {
                finish(decode(chunk->type, chunk->data));
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (!m_receivingIncrements || notify->window != m_window ||
                notify->atom != m_property || notify->state != XCB_PROPERTY_NEW_VALUE)
                return;
            const std::optional<Chunk> chunk = takeProperty();
            if (!chunk) {
                finish(std::nullopt);
                return;
            }
            if (m_dataType == XCB_ATOM_NONE)
                m_dataType = chunk->type;
            // An empty part ends the transfer.
            if (chunk->data.isEmpty() || m_data.size() + chunk->data.size() > kMaxSelectionBytes) {
                m_data += chunk->data.left(kMaxSelectionBytes - m_data.size());
                finish(decode(m_dataType, m_data));
                return;
            }
            m_data += chunk->data;
            m_timer.start();
        }
    }

    struct Chunk {
        xcb_atom_t type;
        QByteArray data;
    };

    // Reads the property the owner wrote, and deletes it.
    std::optional<Chunk> takeProperty() {
        xcb_connection_t* c = m_x->raw();
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c,
            xcb_get_property(c, 1, m_window, m_property, XCB_ATOM_ANY, 0,
                             kMaxSelectionBytes / 4 + 1),
            nullptr);
        std::optional<Chunk> result;
        if (reply && reply->type != XCB_ATOM_NONE) {
            const int bytes = xcb_get_property_value_length(reply);
            result = Chunk{reply->type, QByteArray(static_cast<const char*>(
                                                       xcb_get_property_value(reply)),
                                                   bytes)};
            if (reply->bytes_after > 0)
                xcb_delete_property(c, m_window, m_property);
        }
        std::free(reply);
        m_x->flush();
        return result;
    }

    QString decode(xcb_atom_t type, const QByteArray& data) const {
        if (type == XCB_ATOM_STRING)
            return QString::fromLatin1(data);
        return QString::fromUtf8(data);
    }

    void finish(std::optional<QString> text) {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        disconnect(m_x, &Connection::eventReceived, this, nullptr);
        // (A read still under way when the connection closes at exit just
        // goes with it.)
        if (m_window) {
            xcb_destroy_window(m_x->raw(), m_window);
            m_x->flush();
        }
        deleteLater();
        m_done(std::move(text));
    }

    Connection* m_x;
    xcb_atom_t m_selection;
    std::function<void(std::optional<QString>)> m_done;
    QList<xcb_atom_t> m_targets;
    qsizetype m_targetIndex = 0;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_window_t m_window = 0;
    QTimer m_timer;
    bool m_receivingIncrements = false;
    bool m_finished = false;
    xcb_atom_t m_dataType = XCB_ATOM_NONE;
    QByteArray m_data;
};

} // namespace

void readSelectionText(Connection* connection, xcb_atom_t selection, int timeoutMs,
                       std::function<void(std::optional<QString>)> done) {
    auto* read = new SelectionRead(connection, selection, timeoutMs, std::move(done));
    read->start();
}

} // namespace platform::x11
