// The windows that move by their background, on a private X server under a
// window manager, with real pointer events (xdotool): a tap (press and
// release within milliseconds, as tap-to-click gives) leaves the window
// where it is, however the pointer moves afterwards; a drag past the drag
// distance moves it, also when it starts right after a click, and the move
// ends with the button. A maximised or full-screen window stays as the
// window manager keeps it.
#include "core/AppState.h"
#include "flows/X11Desktop.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "registry/AppFacade.h"
#include "shell/AboutWindowController.h"
#include "shell/MainWindow.h"
#include "shell/RatingWindowController.h"
#include "shell/RootViewController.h"
#include "support/LocalRegistry.h"
#include "support/RegistryScreens.h"
#include "support/TestMain.h"

#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <functional>

using x11test::xdotool;

namespace {

// Counts the left presses that reach a window itself (those on its
// background), those among them that came as a double click (a press soon
// after a click), and the pointer moves with the left button down after
// them.
class BackgroundPresses : public QObject {
public:
    explicit BackgroundPresses(QWidget* window) : m_window(window) {
        window->installEventFilter(this);
    }
    int count = 0;
    int doubleClicks = 0;
    int drags = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseMove)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseMove) {
            if (mouse->buttons() & Qt::LeftButton)
                ++drags;
        } else if (mouse->button() == Qt::LeftButton) {
            ++count;
            if (type == QEvent::MouseButtonDblClick)
                ++doubleClicks;
        }
        return false;
    }

private:
    QWidget* m_window;
};

QStringList at(QPoint point) {
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// The window's frame on the screen, as the X server has it now.
QPoint framePosition(QWidget* window) {
    return window->frameGeometry().topLeft();
}

// The window's frame on the screen as the window manager has drawn it now
// (its own extents, _NET_FRAME_EXTENTS, which Qt does not follow when a
// window is maximised).
QRect frameOnScreen(QWidget* window) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    const auto extents = x->cardinals(quint32(window->winId()), x->atom("_NET_FRAME_EXTENTS"),
                                      XCB_ATOM_CARDINAL);
    if (!extents || extents->size() != 4)
        return {};
    return window->geometry().adjusted(-int((*extents)[0]), -int((*extents)[2]),
                                       int((*extents)[1]), int((*extents)[3]));
}

// The window manager's states of `window` (_NET_WM_STATE) named `names`
// that it has now.
int statesHeld(QWidget* window, const QList<const char*>& names) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    const auto states =
        x->cardinals(quint32(window->winId()), x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    int held = 0;
    for (const char* name : names)
        held += states && states->contains(x->atom(name)) ? 1 : 0;
    return held;
}

// Asks the window manager to add the states `names` to `window`, as a
// pager or the desktop's own controls do.
void addStates(QWidget* window, const QList<const char*>& names) {
    platform::x11::Connection* x = platform::x11::Connection::shared();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = quint32(window->winId());
    message.type = x->atom("_NET_WM_STATE");
    message.data.data32[0] = 1; // add
    message.data.data32[1] = x->atom(names.value(0));
    message.data.data32[2] = names.size() > 1 ? x->atom(names[1]) : 0;
    message.data.data32[3] = 2; // on the user's behalf
    xcb_send_event(x->raw(), 0, x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    x->flush();
}

} // namespace

class BackgroundDragX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<PopupTranslationPanel> m_popup;

    // Shows the window named `kind`.
    QWidget* showWindow(const QString& kind) {
        if (kind == QLatin1String("main")) {
            m_main.reset(MainWindow::makeMainWindow());
            m_main->show();
            return m_main.get();
        }
        if (kind == QLatin1String("About")) {
            AboutWindowController::showAboutWindow();
            return AboutWindowController::shared()->window();
        }
        if (kind == QLatin1String("rating")) {
            RatingWindowController::show();
            return RatingWindowController::panel();
        }
        m_popup = std::make_unique<PopupTranslationPanel>(testsupport::screenServices());
        m_popup->showAt(QPoint(400, 200));
        return m_popup.get();
    }

    // A point of the background of the window `kind` shown in `window`, on
    // the screen.
    QPoint background(const QString& kind, QWidget* window) const {
        if (kind == QLatin1String("main")) {
            // The root view's left margin, beside the screen.
            QWidget* root = m_main->contentViewController()->view();
            return root->mapToGlobal(QPoint(6, root->height() / 2));
        }
        if (kind == QLatin1String("About"))
            return window->mapToGlobal(QPoint(6, 6));
        if (kind == QLatin1String("rating"))
            return window->mapToGlobal(QPoint(window->width() / 2, 4));
        return window->mapToGlobal(QPoint(window->width() / 2, 3));
    }

    // Shows the window `kind` and waits until the window manager has placed
    // it for good (the main window places itself again once its frame is
    // known). Check QTest::currentTestFailed() after.
    void showPlaced(const QString& kind, QWidget*& window) {
        window = showWindow(kind);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        platform::x11::Connection* x = platform::x11::Connection::shared();
        QTRY_VERIFY_WITH_TIMEOUT(
            x->cardinals(quint32(window->winId()), x->atom("WM_STATE"), XCB_ATOM_ANY), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!moves(window, framePosition(window)), 10000);
    }

    static void windowKinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("main window") << QStringLiteral("main");
        QTest::newRow("About") << QStringLiteral("About");
        QTest::newRow("rating") << QStringLiteral("rating");
        QTest::newRow("pop-up") << QStringLiteral("pop-up");
    }

    // Whether the window leaves `where` within a moment, while nothing
    // moves it on purpose.
    static bool moves(QWidget* window, QPoint where) {
        return QTest::qWaitFor([&] { return framePosition(window) != where; }, 300);
    }

private Q_SLOTS:
    void initTestCase() {
        x11test::startWindowManager(m_windowManager);
    }
    void cleanupTestCase() { x11test::end(m_windowManager); }

    void init() {
        testsupport::buildLocalRegistry();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
    }
    void cleanup() {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        RatingWindowController::closeRatingWindow();
        m_popup.reset();
        m_main.reset();
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
    }

    void tapsAndDrags_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("taps");
        QTest::newRow("main window") << QStringLiteral("main") << 20;
        QTest::newRow("About") << QStringLiteral("About") << 3;
        QTest::newRow("rating") << QStringLiteral("rating") << 3;
        QTest::newRow("pop-up") << QStringLiteral("pop-up") << 3;
    }
    void tapsAndDrags() {
        QFETCH(QString, kind);
        QFETCH(int, taps);
        QWidget* window = nullptr;
        showPlaced(kind, window);
        if (QTest::currentTestFailed())
            return;
        BackgroundPresses presses(window);
        const QPoint start = framePosition(window);
        const QPoint press = background(kind, window);

        // Taps, each followed by the pointer going elsewhere.
        for (int tap = 0; tap < taps; ++tap) {
            xdotool(at(press) + QStringList{"click", "1"});
            QTRY_VERIFY2(presses.count == tap + 1,
                         qPrintable(QStringLiteral("tap %1: the press never reached the window "
                                                   "(the window manager, still moving it, took "
                                                   "it)")
                                        .arg(tap + 1)));
            xdotool(at(press + QPoint(-120, 60)));
            QVERIFY2(!moves(window, start),
                     qPrintable(QStringLiteral("tap %1 of %2 left the window following the "
                                               "pointer")
                                    .arg(tap + 1)
                                    .arg(taps)));
        }

        // A drag: once the pointer is past the drag distance the window
        // follows it, keeping the point that was pressed under it.
        xdotool(at(press) + QStringList{"mousedown", "1"});
        QTRY_COMPARE(presses.count, taps + 1);
        const QPoint grab = press + QPoint(-20, 0);
        xdotool(at(grab));
        QTRY_VERIFY(presses.drags > 0);
        const QPoint target = grab + QPoint(-60, 0);
        xdotool(at(target));
        QTRY_COMPARE(framePosition(window), start + (target - press));
        const QPoint moved = framePosition(window);
        xdotool({"mouseup", "1"});
        xdotool(at(press + QPoint(-100, 50)));
        QVERIFY2(!moves(window, moved), "the move went on after the button was let go");
    }

    // A click, then at once a press and a drag by (60, 40): the second press
    // comes as a double click, and the window follows the pointer all the
    // same, by exactly its travel.
    void aDragRightAfterAClickMoves_data() { windowKinds(); }
    void aDragRightAfterAClickMoves() {
        QFETCH(QString, kind);
        QWidget* window = nullptr;
        showPlaced(kind, window);
        if (QTest::currentTestFailed())
            return;
        BackgroundPresses presses(window);
        const QPoint start = framePosition(window);
        const QPoint press = background(kind, window);
        xdotool(at(press) + QStringList{"click", "1", "mousedown", "1"});
        QTRY_COMPARE(presses.count, 2);
        QCOMPARE(presses.doubleClicks, 1);
        xdotool(at(press + QPoint(30, 20)));
        QTRY_VERIFY(presses.drags > 0);
        xdotool(at(press + QPoint(60, 40)));
        QTRY_COMPARE(framePosition(window), start + QPoint(60, 40));
        xdotool({"mouseup", "1"});
    }

    // Maximised or full screen by the window manager, a window dragged by
    // its background by (60, 40) keeps its place, its size and its state,
    // as when its title bar is dragged. (The rating form and the pop-up can
    // be neither; About, of a fixed size, can only be full screen, where
    // the window manager leaves its size.)
    void aMaximisedWindowStaysPut_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("fills"); // the whole screen, or all but the panels
        QTest::newRow("main window, maximised") << QStringLiteral("main") << false << true;
        QTest::newRow("main window, full screen") << QStringLiteral("main") << true << true;
        QTest::newRow("About, full screen") << QStringLiteral("About") << true << false;
    }
    void aMaximisedWindowStaysPut() {
        QFETCH(QString, kind);
        QFETCH(bool, fullScreen);
        QFETCH(bool, fills);
        QWidget* window = nullptr;
        showPlaced(kind, window);
        if (QTest::currentTestFailed())
            return;
        const QList<const char*> states =
            fullScreen ? QList<const char*>{"_NET_WM_STATE_FULLSCREEN"}
                       : QList<const char*>{"_NET_WM_STATE_MAXIMIZED_VERT",
                                            "_NET_WM_STATE_MAXIMIZED_HORZ"};
        addStates(window, states);
        QTRY_COMPARE_WITH_TIMEOUT(statesHeld(window, states), int(states.size()), 10000);
        const QRect screen = window->screen()->geometry();
        if (fills)
            QTRY_COMPARE_WITH_TIMEOUT(frameOnScreen(window),
                                      fullScreen ? screen : window->screen()->availableGeometry(),
                                      10000);
        const auto changes = [window](QRect from) {
            return QTest::qWaitFor([&] { return frameOnScreen(window) != from; }, 300);
        };
        QTRY_VERIFY(!changes(frameOnScreen(window)));
        const QRect placed = frameOnScreen(window);
        QVERIFY(screen.contains(placed));

        BackgroundPresses presses(window);
        const QPoint press = background(kind, window);
        xdotool(at(press) + QStringList{"mousedown", "1"});
        QTRY_COMPARE(presses.count, 1);
        xdotool(at(press + QPoint(30, 20)));
        QTRY_VERIFY(presses.drags > 0);
        const int drags = presses.drags;
        xdotool(at(press + QPoint(60, 40)));
        QTRY_VERIFY(presses.drags > drags);
        QVERIFY2(!changes(placed), "the window was moved by hand");
        xdotool({"mouseup", "1"});
        QVERIFY(!changes(placed));
        QCOMPARE(statesHeld(window, states), int(states.size()));
    }
};

QUORINDEL_TEST(BackgroundDragX11Test)
#include "tst_BackgroundDragX11.moc"
