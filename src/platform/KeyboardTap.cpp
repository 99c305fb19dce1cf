#include "platform/KeyboardTap.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>

// Xlib last: its macros (None, Bool, KeyPress, ...) would clash with Qt's.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace platform {

namespace {

// The text of a key symbol: Latin-1 symbols are their own code points and
// Unicode symbols carry theirs above 0x01000000. Other symbols (function
// keys, arrows, dead keys) produce no text.
QString keysymText(KeySym keysym) {
    char32_t code = 0;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        code = static_cast<char32_t>(keysym);
    else if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        code = static_cast<char32_t>(keysym - 0x01000000);
    else if (keysym == 0x20ac) // EuroSign
        code = 0x20ac;
    if (!code)
        return {};
    return QString::fromUcs4(&code, 1);
}

// Xlib ends the whole process when one of its connections breaks (the X
// server went). The tap's own connections end only the tap: their calls fail
// from then on, its reader thread returns and the tap reports itself dead.
// Qt's own connection keeps Qt's handling.
namespace OwnConnections {

std::mutex mutex;
// The tap's open connections, and whether each has broken.
std::map<Display*, bool> connections;
XIOErrorHandler previousHandler = nullptr;

int onBroken(Display* display) {
    {
        std::lock_guard lock(mutex);
        if (const auto it = connections.find(display); it != connections.end()) {
            it->second = true;
            return 0;
        }
    }
    return previousHandler(display);
}

// Called after the handler above; returning keeps the process alive.
void stayAlive(Display*, void*) {}

void adopt(Display* display) {
    std::lock_guard lock(mutex);
    // Installed once, after Qt has set its own, which stays in force for
    // every other connection.
    if (!previousHandler)
        previousHandler = XSetIOErrorHandler(onBroken);
    XSetIOErrorExitHandler(display, stayAlive, nullptr);
    connections[display] = false;
}

bool isBroken(Display* display) {
    std::lock_guard lock(mutex);
    const auto it = connections.find(display);
    return it != connections.end() && it->second;
}

// Closes one of the tap's connections, broken or not.
void close(Display* display) {
    {
        std::lock_guard lock(mutex);
        connections.erase(display);
    }
    XCloseDisplay(display);
}

} // namespace OwnConnections

class X11KeyboardTap;

// Reads the recorded events on its own connection; ends when the context is
// disabled or the connection breaks. It only queues each event to the tap.
class RecordThread final : public QThread {
public:
    RecordThread(Display* data, XRecordContext context, X11KeyboardTap* tap)
        : m_data(data), m_context(context), m_tap(tap) {}

    // The tap is going: queue nothing more to it.
    void detach() { m_tap.store(nullptr); }

protected:
    void run() override;

private:
    static void intercept(XPointer closure, XRecordInterceptData* data);

    Display* m_data;
    XRecordContext m_context;
    std::atomic<X11KeyboardTap*> m_tap;
};

class X11KeyboardTap final : public KeyboardTap {
public:
    explicit X11KeyboardTap(Display* control) : m_control(control) {}

    ~X11KeyboardTap() override {
        stop();
        OwnConnections::close(m_control);
    }

    bool start() override {
        if (m_context)
            return true;
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(m_control, &major, &minor))
            return false;
        m_decoder = std::make_unique<RecordedEventDecoder>(
            readModifierMap(),
            [this](int keycode, unsigned flags) { return describeKey(keycode, flags); });
        connect(m_decoder.get(), &RecordedEventDecoder::event, this,
                [this](const TapEvent& event) { Q_EMIT KeyboardTap::event(event); });
        Display* data = XOpenDisplay(DisplayString(m_control));
        if (!data)
            return false;
        OwnConnections::adopt(data);
        // The extension is set up on the reading connection here, while
        // the server answers, rather than on the thread as it starts: a
        // server that goes in the middle of that set-up leaves Xlib's shared
        // extension records broken for every connection.
        XRecordRange* range =
            XRecordQueryVersion(data, &major, &minor) ? XRecordAllocRange() : nullptr;
        if (!range) {
            OwnConnections::close(data);
            return false;
        }
        range->device_events.first = KeyPress;
        range->device_events.last = ButtonPress;
        XRecordClientSpec clients = XRecordAllClients;
        const XRecordContext context = XRecordCreateContext(m_control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(m_control, False);
        if (!context || OwnConnections::isBroken(m_control)) {
            OwnConnections::close(data);
            return false;
        }
        m_context = context;
        m_data = data;
        m_thread = new RecordThread(data, context, this);
        // A thread that outlives stop() frees itself once it ends.
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->start();
        return true;
    }

    bool isActive() const override { return m_context != 0; }

    bool isAlive() const override { return m_thread && !m_thread->isFinished(); }

    bool restartIfDead() override {
        if (!m_context)
            return false;
        if (isAlive())
            return true;
        stop();
        return start();
    }

    void stop() override {
        if (!m_context)
            return;
        if (m_thread)
            m_thread->detach();
        XRecordDisableContext(m_control, m_context);
        XSync(m_control, False);
        if (m_thread) {
            m_thread->wait(2000);
            if (m_thread->isFinished())
                delete m_thread.data();
            // A thread that does not end in time holds the data connection;
            // it is never freed under it, but frees itself when it ends.
            m_thread = nullptr;
        }
        XRecordFreeContext(m_control, m_context);
        XSync(m_control, False);
        m_context = 0;
        m_data = nullptr;
        if (m_decoder)
            m_decoder->clear();
    }

    // An empty append to a property of a window of our own: the server
    // answers with a property notice stamped with its time now.
    std::optional<quint32> serverTime() override {
        if (!m_clockWindow) {
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            m_clockWindow = XCreateWindow(m_control, DefaultRootWindow(m_control), -1, -1, 1, 1,
                                          0, 0, InputOnly, CopyFromParent, CWEventMask,
                                          &attributes);
            m_clockProperty = XInternAtom(m_control, "_QUORINDEL_SERVER_TIME", False);
        }
        if (!m_clockWindow || !m_clockProperty)
            return std::nullopt;
        const unsigned char nothing = 0;
        XChangeProperty(m_control, m_clockWindow, m_clockProperty, XA_STRING, 8, PropModeAppend,
                        &nothing, 0);
        XFlush(m_control);
        // The notice comes at once; a server that has gone never sends it.
        XEvent notice;
        for (int waited = 0; waited < 1000; waited += 50) {
            if (XCheckWindowEvent(m_control, m_clockWindow, PropertyChangeMask, &notice))
                return static_cast<quint32>(notice.xproperty.time);
            if (OwnConnections::isBroken(m_control))
                return std::nullopt;
            pollfd readable{ConnectionNumber(m_control), POLLIN, 0};
            ::poll(&readable, 1, 50);
        }
        return std::nullopt;
    }

    // On the main thread, in recording order.
    void receive(const RecordedEvent& raw) {
        if (m_decoder)
            m_decoder->receive(raw);
    }

private:
    TapEvent describeKey(int keycode, unsigned flags) const {
        TapEvent event;
        event.type = TapEvent::Type::keyDown;
        event.flags = flags;
        const auto code = static_cast<KeyCode>(keycode);
        event.baseKeysym = static_cast<quint32>(XkbKeycodeToKeysym(m_control, code, 0, 0));
        const bool shifted = flags & ModifierFlag::shift;
        KeySym withShift = XkbKeycodeToKeysym(m_control, code, 0, shifted ? 1 : 0);
        if (!withShift)
            withShift = event.baseKeysym;
        event.characters = keysymText(withShift);
        return event;
    }

    // Which key codes are Control, Alt, Shift and Super. Lock, Num Lock and
    // the remaining modifiers are not tracked.
    QHash<int, unsigned> readModifierMap() {
        QHash<int, unsigned> keys;
        XModifierKeymap* map = XGetModifierMapping(m_control);
        if (!map)
            return keys;
        const struct {
            int index;
            unsigned flag;
        } tracked[] = {{ShiftMapIndex, ModifierFlag::shift},
                       {ControlMapIndex, ModifierFlag::control},
                       {Mod1MapIndex, ModifierFlag::option},
                       {Mod4MapIndex, ModifierFlag::command}};
        for (const auto& t : tracked)
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[t.index * map->max_keypermod + i];
                if (code)
                    keys.insert(code, t.flag);
            }
        XFreeModifiermap(map);
        return keys;
    }

    Display* m_control;
    Window m_clockWindow = 0;
    Atom m_clockProperty = 0;
    Display* m_data = nullptr;
    XRecordContext m_context = 0;
    // Cleared when a thread that ended on its own has freed itself.
    QPointer<RecordThread> m_thread;
    std::unique_ptr<RecordedEventDecoder> m_decoder;
};

void RecordThread::run() {
    // Returns when the context is disabled or the connection breaks.
    XRecordEnableContext(m_data, m_context, &RecordThread::intercept,
                         reinterpret_cast<XPointer>(this));
    OwnConnections::close(m_data);
}

void RecordThread::intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<RecordThread*>(closure);
    if (data->category == XRecordFromServer && data->data && data->data_len * 4 >= sizeof(xEvent)) {
        const auto* e = reinterpret_cast<const xEvent*>(data->data);
        RecordedEvent raw;
        switch (e->u.u.type & 0x7f) {
        case KeyPress:
            raw.type = RecordedEvent::Type::keyPress;
            break;
        case KeyRelease:
            raw.type = RecordedEvent::Type::keyRelease;
            break;
        case ButtonPress:
            raw.type = RecordedEvent::Type::buttonPress;
            break;
        default:
            XRecordFreeData(data);
            return;
        }
        raw.detail = e->u.u.detail;
        raw.time = e->u.keyButtonPointer.time;
        raw.position = QPoint(e->u.keyButtonPointer.rootX, e->u.keyButtonPointer.rootY);
        if (X11KeyboardTap* tap = self->m_tap.load())
            QMetaObject::invokeMethod(tap, [tap, raw] { tap->receive(raw); }, Qt::QueuedConnection);
    }
    XRecordFreeData(data);
}

} // namespace

RecordedEventDecoder::RecordedEventDecoder(QHash<int, unsigned> modifierKeys,
                                           DescribeKey describeKey, int releaseHoldMs,
                                           QObject* parent)
    : QObject(parent), m_modifierKeys(std::move(modifierKeys)),
      m_describeKey(std::move(describeKey)) {
    m_releaseFlush.setSingleShot(true);
    m_releaseFlush.setInterval(releaseHoldMs);
    connect(&m_releaseFlush, &QTimer::timeout, this, [this] { flushPendingRelease(); });
}

void RecordedEventDecoder::clear() {
    m_held.clear();
    m_pendingRelease.reset();
    m_releaseFlush.stop();
}

void RecordedEventDecoder::receive(const RecordedEvent& raw) {
    using Type = RecordedEvent::Type;
    if (m_pendingRelease) {
        const RecordedEvent pending = *m_pendingRelease;
        if (raw.type == Type::keyPress && raw.detail == pending.detail &&
            raw.time == pending.time) {
            // An auto-repeat of a held modifier: neither half happened.
            m_pendingRelease.reset();
            m_releaseFlush.stop();
            return;
        }
        flushPendingRelease();
    }
    switch (raw.type) {
    case Type::keyPress:
        if (m_modifierKeys.contains(raw.detail)) {
            if (m_held.contains(raw.detail))
                return; // an auto-repeat press without its release
            m_held.insert(raw.detail);
            emitFlagsChanged(raw.time);
        } else if (m_describeKey) {
            TapEvent event = m_describeKey(raw.detail, currentFlags());
            event.type = TapEvent::Type::keyDown;
            event.flags = currentFlags();
            event.time = raw.time;
            Q_EMIT this->event(event);
        }
        break;
    case Type::keyRelease:
        if (m_modifierKeys.contains(raw.detail) && m_held.contains(raw.detail)) {
            m_pendingRelease = raw;
            m_releaseFlush.start();
        }
        break;
    case Type::buttonPress: {
        TapEvent event;
        event.type = TapEvent::Type::mouseDown;
        event.flags = currentFlags();
        event.button = raw.detail;
        event.position = raw.position;
        event.time = raw.time;
        Q_EMIT this->event(event);
        break;
    }
    }
}

void RecordedEventDecoder::flushPendingRelease() {
    if (!m_pendingRelease)
        return;
    const RecordedEvent release = *m_pendingRelease;
    m_pendingRelease.reset();
    m_releaseFlush.stop();
    if (m_held.remove(release.detail))
        emitFlagsChanged(release.time);
}

unsigned RecordedEventDecoder::currentFlags() const {
    unsigned flags = 0;
    for (int keycode : m_held)
        flags |= m_modifierKeys.value(keycode);
    return flags;
}

void RecordedEventDecoder::emitFlagsChanged(quint32 time) {
    TapEvent event;
    event.type = TapEvent::Type::flagsChanged;
    event.flags = currentFlags();
    event.time = time;
    Q_EMIT this->event(event);
}

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

GlobalCaptureSupport globalCaptureSupport() {
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const QString platformName = gui ? QGuiApplication::platformName() : QString();
    if (platformName.startsWith(QLatin1String("wayland")))
        return GlobalCaptureSupport::unavailable;
    if (!isWaylandSession())
        return GlobalCaptureSupport::available;
    if (platformName == QLatin1String("xcb"))
        return GlobalCaptureSupport::xwaylandOnly;
    // Another platform in a Wayland session: X11 would need a display.
    return qEnvironmentVariableIsSet("DISPLAY") ? GlobalCaptureSupport::xwaylandOnly
                                                : GlobalCaptureSupport::unavailable;
}

QString globalShortcutsNotice() {
    switch (globalCaptureSupport()) {
    case GlobalCaptureSupport::available:
        return {};
    case GlobalCaptureSupport::xwaylandOnly:
        return QStringLiteral(
            "You are using a Wayland session. The global shortcuts, translating the selected "
            "text, pasting the translation back and capturing text on the screen need an X11 "
            "session; under Wayland they work only with programs that run through XWayland. "
            "Everything else works as usual. To use them everywhere, choose an X11 (Xorg) "
            "session on the login screen.");
    case GlobalCaptureSupport::unavailable:
        break;
    }
    return QStringLiteral(
        "Global shortcuts and screen capture are not available in this session: it is a "
        "Wayland session without X11 (XWayland), so the shortcuts, translating the selected "
        "text, pasting the translation back and capturing text on the screen do nothing. "
        "Everything else works as usual. To use them, choose an X11 (Xorg) session on the "
        "login screen, or start Quorindel with XWayland available.");
}

std::unique_ptr<KeyboardTap> makeKeyboardTap(const QByteArray& display) {
    qRegisterMetaType<platform::TapEvent>();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<NullKeyboardTap>();
    Display* control = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!control)
        return std::make_unique<NullKeyboardTap>();
    OwnConnections::adopt(control);
    return std::make_unique<X11KeyboardTap>(control);
}

} // namespace platform
