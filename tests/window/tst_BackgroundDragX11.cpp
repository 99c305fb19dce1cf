// The windows that move by their background, on a private X server under a
// window manager, with real pointer events (xdotool): a tap (press and
// release within milliseconds, as tap-to-click gives) leaves the window
// where it is, however the pointer moves afterwards; a drag past the drag
// distance moves it, and the move ends with the button.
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
#include <QTest>
#include <functional>

using x11test::xdotool;

namespace {

// Counts the left presses that reach a window itself (those on its
// background), and the pointer moves with the left button down after them.
class BackgroundPresses : public QObject {
public:
    explicit BackgroundPresses(QWidget* window) : m_window(window) {
        window->installEventFilter(this);
    }
    int count = 0;
    int drags = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            ++count;
        else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton))
            ++drags;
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

} // namespace

class BackgroundDragX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<PopupTranslationPanel> m_popup;

    // Shows the window named `kind` and answers it with a point of its
    // background, in its own coordinates.
    QWidget* showWindow(const QString& kind, QPoint& background) {
        QWidget* window = nullptr;
        if (kind == QLatin1String("main")) {
            m_main.reset(MainWindow::makeMainWindow());
            window = m_main.get();
            window->show();
            // The root view's left margin, beside the screen.
            QWidget* root = m_main->contentViewController()->view();
            background = root->mapTo(window, QPoint(6, root->height() / 2));
        } else if (kind == QLatin1String("About")) {
            AboutWindowController::showAboutWindow();
            window = AboutWindowController::shared()->window();
            background = QPoint(6, 6);
        } else if (kind == QLatin1String("rating")) {
            RatingWindowController::show();
            window = RatingWindowController::panel();
            background = QPoint(window->width() / 2, 4);
        } else {
            m_popup = std::make_unique<PopupTranslationPanel>(testsupport::screenServices());
            m_popup->showAt(QPoint(400, 200));
            window = m_popup.get();
            background = QPoint(window->width() / 2, 3);
        }
        return window;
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
        QPoint background;
        QWidget* window = showWindow(kind, background);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        platform::x11::Connection* x = platform::x11::Connection::shared();
        QTRY_VERIFY_WITH_TIMEOUT(
            x->cardinals(quint32(window->winId()), x->atom("WM_STATE"), XCB_ATOM_ANY), 10000);
        // Placed for good (the main window places itself again once its
        // frame is known).
        QTRY_VERIFY_WITH_TIMEOUT(!moves(window, framePosition(window)), 10000);
        BackgroundPresses presses(window);
        const QPoint start = framePosition(window);
        const QPoint press = window->mapToGlobal(background);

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
};

QUORINDEL_TEST(BackgroundDragX11Test)
#include "tst_BackgroundDragX11.moc"
