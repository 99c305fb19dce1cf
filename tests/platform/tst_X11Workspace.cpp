/*
 * Drives the X11 Workspace and KeySynth against a private X server, with the test itself playing
 * the window manager. FakeDesktop holds its own xcb connection. It creates client windows carrying
 * _NET_WM_PID and WM_CLASS, and writes the root-window properties a window manager would publish,
 * following each change with a round trip so the server has applied it before the workspace looks.
 * Sleeper supplies a live process id whose death a test can bring about. Workspace tests build
 * their windows before making the workspace, then read what it reports or what it sends back to
 * the root window.
 */
#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "platform/X11Connection.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using platform::RunningApplication;
using platform::Workspace;

namespace {

// Plays the window manager on a private X server: creates client windows
// with their EWMH properties and publishes the active window and the
// client list on the root window, as a real window manager would.
class FakeDesktop {
public:
    // Connects to the display named by DISPLAY and takes the first screen's root, on which every
    // window-manager property here is written.
    FakeDesktop() {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    // Root properties outlive this connection, so the active window and the stacking list are
    // cleared for the next test; setActive may also wait here for the application to see the
    // change.
    ~FakeDesktop() {
        setActive(XCB_WINDOW_NONE);
        setWindows(atom("_NET_CLIENT_LIST_STACKING"), {});
        xcb_disconnect(m_c);
    }

    // only_if_exists is 0, so a name the server does not know yet is created as a new atom rather
    // than returned as none.
    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply->atom;
        std::free(reply);
        return result;
    }

    // A top-level window; pid 0 leaves _NET_WM_PID unset.
    xcb_window_t createWindow(qint64 pid, const QByteArray& className, bool mapped = true) {
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 10, 10, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid > 0) {
            const quint32 value = quint32(pid);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &value);
        }
        // WM_CLASS holds two NUL-terminated strings, instance then class; the tests expect the
        // class part, such as "Editor", to come back as the application's name.
        const QByteArray wmClass = QByteArray("instance") + '\0' + className + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, wmClass.size(), wmClass.constData());
        if (mapped)
            xcb_map_window(m_c, window);
        sync();
        return window;
    }

    // Replaces a whole atom-list property such as _NET_WM_STATE or _NET_WM_WINDOW_TYPE; an empty
    // list stores a zero-length property rather than deleting it.
    void setAtoms(xcb_window_t window, const char* property, const QList<const char*>& names) {
        QList<quint32> values;
        for (const char* name : names)
            values.append(atom(name));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM, 32,
                            values.size(), values.constData());
        sync();
    }
    // From now on each setActive() waits until the application's own
    // connection has passed the change on; call it once the workspace is
    // made, so the workspace hears each change before this does.
    void followTheApplication() {
        // The application's shared X connection is the one the workspace reads, so a change
        // counted here has also reached the workspace.
        platform::x11::Connection* connection = platform::x11::Connection::shared();
        QVERIFY(connection);
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        // m_context as the receiver ties the lambda's connection to this object, so it is cut
        // before m_activeChangesSeen goes away.
        QObject::connect(connection, &platform::x11::Connection::rootPropertyChanged, &m_context,
                         [this, active](xcb_atom_t property) {
                             if (property == active)
                                 ++m_activeChangesSeen;
                         });
        m_following = true;
    }
    // Like a user switching: the application sees each change before the
    // next one comes.
    void setActive(xcb_window_t window) {
        // Snapshot of the counter; the wait below ends only after at least one further
        // _NET_ACTIVE_WINDOW notification, so two quick switches are never merged into one.
        const int before = m_activeChangesSeen;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
        if (m_following)
            QVERIFY(QTest::qWaitFor([&] { return m_activeChangesSeen > before; }, 5000));
    }
    // The managed windows, bottom to top.
    void setClients(const QList<quint32>& windows) {
        setWindows(atom("_NET_CLIENT_LIST_STACKING"), windows);
    }
    void map(xcb_window_t window, bool mapped) {
        if (mapped)
            xcb_map_window(m_c, window);
        else
            xcb_unmap_window(m_c, window);
        sync();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(m_c, window);
        sync();
    }
    // Receive what clients ask the window manager on the root window.
    void redirectRoot() {
        // SubstructureRedirect on the root is what a window manager selects; after this, client
        // messages sent to the root with that mask are delivered to this connection.
        const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    // The next activation request sent to the root window, if one comes.
    std::optional<xcb_client_message_event_t> nextActivationRequest() {
        std::optional<xcb_client_message_event_t> found;
        (void)QTest::qWaitFor(
            [&] {
                // Drains every queued event on each poll; anything that is not an activation
                // request is freed and dropped.
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                    // Events delivered through SendEvent have the high bit of response_type set,
                    // so it is masked off before comparing with XCB_CLIENT_MESSAGE.
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                        if (message->type == atom("_NET_ACTIVE_WINDOW"))
                            found = *message;
                    }
                    std::free(event);
                    if (found)
                        return true;
                }
                // Nothing yet; qWaitFor keeps processing events and polls again until its 2000 ms
                // run out, leaving found empty.
                return false;
            },
            2000);
        return found;
    }

private:
    void setWindows(xcb_atom_t property, const QList<quint32>& windows) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, property, XCB_ATOM_WINDOW, 32,
                            windows.size(), windows.constData());
        sync();
    }
    // GetInputFocus is a cheap round trip: once its reply arrives, the server has handled every
    // earlier request on this connection.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    QObject m_context;
    // Grows by one per _NET_ACTIVE_WINDOW change seen on the application's connection, only once
    // followTheApplication has run.
    int m_activeChangesSeen = 0;
    bool m_following = false;
};

// A process that runs until killed, to own windows.
struct Sleeper {
    QProcess process;
    // A real child process gives the workspace a pid it can find alive, and one the tests can
    // later kill.
    Sleeper() {
        process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        process.waitForStarted();
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished();
    }
};

std::unique_ptr<Sleeper> startSleeper() {
    return std::make_unique<Sleeper>();
}

} // namespace

// Runs against a private X server (xvfb-run), with the test acting as the
// window manager.
class X11WorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The tests talk to X directly, so under any other Qt platform plugin there is no server to
    // drive.
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
    }

    void deactivationFollowsTheActiveApplication() {
        FakeDesktop desktop;
        auto sleeper = startSleeper();
        const qint64 editorPid = sleeper->process.processId();
        const xcb_window_t editor = desktop.createWindow(editorPid, "Editor");
        const xcb_window_t editorSecond = desktop.createWindow(editorPid, "Editor");
        const xcb_window_t terminal = desktop.createWindow(0, "Terminal");
        // Carries this test process's own pid, so making it active takes the focus away from the
        // editor application.
        const xcb_window_t ours = desktop.createWindow(QCoreApplication::applicationPid(), "Ours");

        std::unique_ptr<Workspace> workspace = platform::makeWorkspace();
        QVERIFY(workspace->isAvailable());
        // Comes after the workspace is made, so each setActive below returns only once the
        // workspace could have reacted.
        desktop.followTheApplication();
        QSignalSpy deactivated(workspace.get(), &Workspace::didDeactivateApplication);
        auto last = [&] { return deactivated.last().at(0).value<RunningApplication>(); };

        desktop.setActive(editor);
        QTRY_VERIFY(workspace->frontmostApplication().has_value());
        QCOMPARE(workspace->frontmostApplication()->pid, editorPid);
        QCOMPARE(workspace->frontmostApplication()->name, QStringLiteral("Editor"));
        // Same pid, so no deactivation is expected here, but the remembered window becomes
        // editorSecond, which the signal later reports.
        desktop.setActive(editorSecond); // another window of the same application
        desktop.setActive(ours);
        // One signal for editor, then editorSecond, then ours: only the change of application
        // counts.
        QTRY_COMPARE(deactivated.count(), 1);
        QCOMPARE(last().pid, editorPid);
        QCOMPARE(last().window, quint64(editorSecond));

        // Leaving our own window reports our own application as deactivated.
        desktop.setActive(terminal);
        QTRY_COMPARE(deactivated.count(), 2);
        QCOMPARE(last().pid, QCoreApplication::applicationPid());
        // Having no active window still deactivates the terminal; its pid is 0 because no
        // _NET_WM_PID was set, and its name comes from WM_CLASS.
        desktop.setActive(XCB_WINDOW_NONE);
        QTRY_COMPARE(deactivated.count(), 3);
        QCOMPARE(last().window, quint64(terminal));
        QCOMPARE(last().pid, 0);
        QCOMPARE(last().name, QStringLiteral("Terminal"));
        QVERIFY(!workspace->frontmostApplication());
    }

    void onScreenWindowsAndTermination() {
        FakeDesktop desktop;
        auto sleeper = startSleeper();
        const qint64 pid = sleeper->process.processId();
        const xcb_window_t window = desktop.createWindow(pid, "Editor");
        const xcb_window_t panel = desktop.createWindow(pid, "Editor");
        desktop.setAtoms(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
        // panel is a dock owned by the same process; the list runs bottom to top.
        desktop.setClients({window, panel});
        std::unique_ptr<Workspace> workspace = platform::makeWorkspace();
        // Only the window and pid are filled in; the other two fields stay default.
        const RunningApplication app{window, pid, {}, {}};

        QVERIFY(workspace->hasOnScreenWindow(app));
        desktop.setAtoms(window, "_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
        QVERIFY(!workspace->hasOnScreenWindow(app)); // minimised; the dock does not count
        desktop.setAtoms(window, "_NET_WM_STATE", {});
        // With the hidden state removed, being unmapped is enough to count as off screen.
        desktop.map(window, false);
        QVERIFY(!workspace->hasOnScreenWindow(app));

        QVERIFY(!workspace->isTerminated(app));
        // Once the owner is dead, the pid check reports termination although its windows still
        // exist.
        sleeper->process.kill();
        sleeper->process.waitForFinished();
        QVERIFY(workspace->isTerminated(app));

        // Without a process identifier the window's life decides.
        const xcb_window_t anonymous = desktop.createWindow(0, "Anonymous");
        const RunningApplication windowOnly{anonymous, 0, {}, {}};
        QVERIFY(!workspace->isTerminated(windowOnly));
        desktop.destroy(anonymous);
        QVERIFY(workspace->isTerminated(windowOnly));
    }

    void activationAsksTheWindowManager() {
        FakeDesktop desktop;
        auto sleeper = startSleeper();
        const qint64 pid = sleeper->process.processId();
        const xcb_window_t first = desktop.createWindow(pid, "Editor");
        const xcb_window_t second = desktop.createWindow(pid, "Editor");
        const xcb_window_t other = desktop.createWindow(0, "Other");
        // Bottom to top, so first is the process's topmost window and other sits between the two.
        desktop.setClients({second, other, first});
        std::unique_ptr<Workspace> workspace = platform::makeWorkspace();
        // Selected after the workspace is made, so only requests that activate() sends are caught.
        desktop.redirectRoot();

        QVERIFY(workspace->activate({second, pid, {}, {}}));
        auto request = desktop.nextActivationRequest();
        QVERIFY(request);
        QCOMPARE(request->window, second);
        // The first data word is the EWMH source indication; 2 marks a request from a pager or
        // direct user action rather than an ordinary application.
        QCOMPARE(request->data.data32[0], 2u);

        // The remembered window is gone: another window of the process.
        desktop.setClients({other, first});
        // The stacking list no longer names second, so the workspace must fall back to first, the
        // only other listed window with that pid.
        desktop.destroy(second);
        QVERIFY(workspace->activate({second, pid, {}, {}}));
        request = desktop.nextActivationRequest();
        QVERIFY(request);
        QCOMPARE(request->window, first);

        // Neither the window nor the pid exists on this desktop, so activate reports failure.
        QVERIFY(!workspace->activate({0x7fffff, 999999, {}, {}}));
    }

    // Uses a real Qt window with keyboard focus and needs no FakeDesktop; the shortcuts are
    // synthesized through X.
    void pasteKeystrokeReachesTheFocusedField() {
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        // Placed on the clipboard before the keystroke, so the paste must insert exactly this
        // text.
        platform::Pasteboard::general().setString(QStringLiteral("pasted text"));

        std::unique_ptr<platform::KeySynth> keys = platform::makeKeySynth();
        QVERIFY(keys->isAvailable());
        QVERIFY(keys->postPaste());
        QTRY_COMPARE(field.text(), QStringLiteral("pasted text"));

        field.setText(QStringLiteral("copied words"));
        // The synthesized copy shortcut takes the selection, so the whole text is expected on the
        // clipboard.
        field.selectAll();
        QVERIFY(keys->postCopy());
        QTRY_COMPARE(platform::Pasteboard::general().string(), QStringLiteral("copied words"));
        // Control is released again afterwards.
        QTRY_COMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
    }
};

QUORINDEL_TEST(X11WorkspaceTest)
#include "tst_X11Workspace.moc"
