#pragma once
// The desktop of the X11 tests on their private X server: a window manager
// and a separate X client (selection_client) that holds selected text and
// reports on its standard output.
#include "platform/Workspace.h"
#include "platform/X11Connection.h"

#include <QApplication>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QWidget>

namespace x11test {

// Runs xdotool with `arguments`; it must succeed.
inline void xdotool(const QStringList& arguments) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

// Starts openbox in `windowManager` and waits until it manages the screen.
// Check QTest::currentTestFailed() after.
inline void startWindowManager(QProcess& windowManager) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    QVERIFY(x);
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(windowManager.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        x->cardinals(x->root(), x->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW), 10000);
}

// Starts the client with "Guten Morgen" in `client`, its output gathered in
// `output`, and sets `label` to where its label is on the screen. `extra`
// are further arguments ("--terminal", "--class=instance,Class"). Check
// QTest::currentTestFailed() after.
inline void startSelectionClient(QProcess& client, QByteArray& output, QRect& label,
                                 const QStringList& extra = {}) {
    QObject::connect(&client, &QProcess::readyReadStandardOutput, &client,
                     [&client, &output] { output += client.readAllStandardOutput(); });
    client.start(QStringLiteral(QUORINDEL_SELECTION_CLIENT),
                 QStringList{QStringLiteral("Guten Morgen")} + extra);
    QVERIFY(client.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("label:"), 10000);
    const QByteArray geometry = output.mid(output.indexOf("label:") + 6).split('\n').first();
    const QList<QByteArray> parts = geometry.split(',');
    QCOMPARE(parts.size(), 4);
    label = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// Whether `client` is the frontmost application.
inline bool isInFront(const QProcess& client) {
    const auto front = platform::Workspace::shared().frontmostApplication();
    return front && front->pid == client.processId();
}

// Brings the client whose window is titled `title` to the front, whatever
// lies over it, asking the window manager again while it has not, or while
// it does not stay there (a window of ours that was shown may take the
// focus late, on a loaded machine). Check QTest::currentTestFailed() after.
inline void bringToFront(const QProcess& client, const QString& title) {
    platform::RunningApplication app;
    app.pid = client.processId();
    const auto inFront = [&client] { return isInFront(client); };
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!inFront()) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--name"),
                               QLatin1Char('^') + title + QLatin1Char('$'),
                               QStringLiteral("windowactivate")});
            platform::Workspace::shared().activate(app);
        }
        if (QTest::qWaitFor(inFront, 4000) && !QTest::qWaitFor([&] { return !inFront(); }, 300))
            break;
    }
    QCOMPARE(client.state(), QProcess::Running);
    QVERIFY(isInFront(client));
}

// Whether the top-level window `window` is the frontmost application's.
inline bool isInFront(xcb_window_t window) {
    const auto front = platform::Workspace::shared().frontmostApplication();
    return front && front->window == window;
}

// Brings the top-level window `window` to the front once the window manager
// has taken it on, asking again while it has not. Check
// QTest::currentTestFailed() after.
inline void bringToFront(xcb_window_t window) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    QTRY_VERIFY_WITH_TIMEOUT(x->cardinals(window, x->atom("WM_STATE"), XCB_ATOM_ANY), 10000);
    platform::RunningApplication app;
    app.window = window;
    for (int attempt = 0; attempt < 5 && !isInFront(window); ++attempt) {
        platform::Workspace::shared().activate(app);
        (void)QTest::qWaitFor([window] { return isInFront(window); }, 4000);
    }
    QVERIFY(isInFront(window));
}

// The screen-region overlay while it is on screen.
inline QWidget* visibleOverlay() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("screenRegionOverlay") && widget->isVisible())
            return widget;
    return nullptr;
}

// Lets go of every modifier and of the letter keys that tests hold down,
// so that a test that failed while holding them leaves none pressed.
inline void releaseHeldKeys() {
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keyup"), QStringLiteral("Control_L"),
                       QStringLiteral("Alt_L"), QStringLiteral("Shift_L"),
                       QStringLiteral("Super_L"), QStringLiteral("t")});
}

// Ends `process` and waits for it.
inline void end(QProcess& process) {
    process.kill();
    process.waitForFinished();
}

} // namespace x11test
