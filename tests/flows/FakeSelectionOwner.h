#pragma once
// An X client of its own inside the test process: top-level windows of one
// client (as a terminal server shows many windows from one process), each
// with an inner window that can own the highlighted text (PRIMARY) or the
// clipboard and answers requests for it as the test says: with given
// bytes, with an image only, or never. It runs on a thread of its own, so
// it answers even while the test's main thread waits.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace x11test {

class FakeSelectionOwner {
public:
    enum class Answer { text, imageOnly, never };

    // `windowClass` is the WM_CLASS value, instance and class ("urxvt",
    // "URxvt"); the windows are titled "fake window 1", "fake window 2"...
    FakeSelectionOwner(const QByteArray& instance, const QByteArray& windowClass, int windows)
        : m_c(xcb_connect(nullptr, nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        m_root = screen->root;
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        m_png = atom("image/png");
        m_clipboard = atom("CLIPBOARD");
        m_stop = atom("QUORINDEL_TEST_STOP");
        QByteArray wmClass = instance + '\0' + windowClass + '\0';
        for (int i = 0; i < windows; ++i) {
            const xcb_window_t top = xcb_generate_id(m_c);
            const quint32 values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS};
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, top, m_root, 60 + 40 * i, 80 + 40 * i,
                              320, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            const xcb_window_t inner = xcb_generate_id(m_c);
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, inner, top, 0, 0, 320, 200, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            const QByteArray title = "fake window " + QByteArray::number(i + 1);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, top, XCB_ATOM_WM_NAME,
                                XCB_ATOM_STRING, 8, title.size(), title.constData());
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, top, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, wmClass.size(), wmClass.constData());
            xcb_map_window(m_c, inner);
            xcb_map_window(m_c, top);
            m_windows.append({top, inner});
        }
        xcb_flush(m_c);
        m_thread = std::thread([this] { run(); });
    }

    ~FakeSelectionOwner() {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_windows.first().top;
        message.type = m_stop;
        xcb_send_event(m_c, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
        m_thread.join();
        xcb_disconnect(m_c);
    }

    xcb_window_t topLevel(int index) const { return m_windows.at(index).top; }

    // The inner window of window `index` takes the highlighted text.
    void ownHighlight(int index) {
        xcb_set_selection_owner(m_c, m_windows.at(index).inner, XCB_ATOM_PRIMARY,
                                XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }
    // From now on a key pressed with Control held makes window `index` the
    // clipboard's owner, as a copy would.
    void copyOnControlKey(int index) { m_copyWindow = index; }

    void setAnswer(Answer answer, const QByteArray& bytes = {}) {
        QMutexLocker lock(&m_mutex);
        m_answer = answer;
        m_bytes = bytes;
    }
    // How many requests for a selection arrived.
    int requests() const { return m_requests; }

private:
    struct Window {
        xcb_window_t top;
        xcb_window_t inner;
    };

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_c)) {
            const int type = event->response_type & 0x7f;
            bool stop = false;
            if (type == XCB_CLIENT_MESSAGE) {
                stop = reinterpret_cast<xcb_client_message_event_t*>(event)->type == m_stop;
            } else if (type == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            } else if (type == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                const int index = m_copyWindow;
                if (index >= 0 && (key->state & XCB_MOD_MASK_CONTROL)) {
                    xcb_set_selection_owner(m_c, m_windows.at(index).inner, m_clipboard,
                                            key->time);
                    xcb_flush(m_c);
                }
            }
            free(event);
            if (stop)
                break;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        ++m_requests;
        QMutexLocker lock(&m_mutex);
        if (m_answer == Answer::never)
            return;
        const xcb_atom_t offered = m_answer == Answer::text ? m_utf8 : m_png;
        xcb_atom_t property = request.property ? request.property : request.target;
        if (request.target == m_targets) {
            const xcb_atom_t targets[] = {m_targets, offered};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 2, targets);
        } else if (request.target == offered) {
            const QByteArray data = m_answer == Answer::text ? m_bytes : QByteArray("\x89PNG\r\n");
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                offered, 8, data.size(), data.constData());
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_atom_t m_targets = 0, m_utf8 = 0, m_png = 0, m_clipboard = 0, m_stop = 0;
    QList<Window> m_windows;
    std::thread m_thread;
    QMutex m_mutex;
    Answer m_answer = Answer::text;
    QByteArray m_bytes;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_copyWindow{-1};
};

} // namespace x11test
