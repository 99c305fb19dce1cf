/*
 * Tests the main window. Building it must show no other top-level window before it. It must open
 * at its minimum content size near the screen centre, and it must be centred again with its menu
 * bar. The title bar controller must take the height it is given. minimumContentSizeWithin is
 * checked against several screen, frame and menu bar sizes. ShownWindows is an application-wide
 * event filter that records the class name of each top-level widget that gets a Show event, and it
 * lets every event pass on.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "support/TestMain.h"
#include "shell/MainTitlebarController.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"

#include <QMenuBar>
#include <QScreen>
#include <QTest>

namespace {

// Notes every window that is shown, by its class name.
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow())
            names << QString::fromLatin1(object->metaObject()->className());
        // Returning false leaves every event to its normal handling, so the filter only watches.
        return false;
    }
    QStringList names;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Building the window shows nothing: its bars and screens wait for it,
    // so none of them flashes up as a window of its own before it.
    void nothingShowsBeforeTheMainWindow_data() {
        QTest::addColumn<bool>("onboardingCompleted");
        QTest::newRow("returning user") << true;
        QTest::newRow("first start") << false;
    }
    void nothingShowsBeforeTheMainWindow() {
        QFETCH(bool, onboardingCompleted);
        // Both onboarding states are covered, so that neither the first-start path nor the
        // returning-user path shows a window early.
        quorl::app::appStateWritable()->setOnboardingCompleted(onboardingCompleted);
        quorl::app::appStateWritable()->setIsHistoryToggleVisible(true);
        ShownWindows shown;
        std::unique_ptr<MainWindow> window(MainWindow::makeMainWindow());
        // Lets any queued events run, so a window shown through the event loop would be recorded
        // before the check.
        QCoreApplication::processEvents();
        QCOMPARE(shown.names, QStringList());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(shown.names, QStringList{QStringLiteral("MainWindow")});
    }

    void theMainWindowOpensAtItsMinimumContentSize() {
        std::unique_ptr<MainWindow> window(MainWindow::makeMainWindow());
        QVERIFY(window->contentViewController());
        QCOMPARE(window->centralWidget(), window->contentViewController()->view());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->centralWidget()->size(), QSize(1080, 761));
        QCOMPARE(window->centralWidget()->minimumSize(), QSize(1080, 761));
        // 1080 / 1.42 is about 760.56. The widget's height of 761 is that value rounded.
        QCOMPARE(MainWindow::minimumContentSize().height(), 1080.0 / 1.42);
        const QPoint screenCentre = window->screen()->availableGeometry().center();
        // Up to 40 pixels apart (Manhattan distance) is accepted, because the frame and menu bar
        // can change the geometry after the first show.
        QVERIFY((window->geometry().center() - screenCentre).manhattanLength() <= 40);
    }

    // The minimum content size, cut to what a screen's available area holds
    // with the window's frame and menu bar.
    void theMinimumFitsTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<int>("menuBar");
        QTest::addColumn<QSize>("expected");
        // Expected height is the available height minus the frame's top and bottom and the menu
        // bar, capped at 761. Desktop: 1080 - 25 - 21 leaves room for 761. Laptop: 744 - 25 - 21 =
        // 698. Unknown frame: 768 - 0 - 21 = 747. At 1024 wide, the width is 1024 - 2 = 1022 and
        // the height is 768 - 25 - 0 = 743.
        QTest::newRow("desktop") << QRect(0, 0, 1920, 1080) << QMargins(1, 20, 1, 5) << 21
                                 << QSize(1080, 761);
        QTest::newRow("1366x768 laptop under a panel")
            << QRect(0, 24, 1366, 744) << QMargins(1, 20, 1, 5) << 21 << QSize(1080, 698);
        QTest::newRow("1366x768, frame not known yet")
            << QRect(0, 0, 1366, 768) << QMargins() << 21 << QSize(1080, 747);
        QTest::newRow("1024 wide")
            << QRect(0, 0, 1024, 768) << QMargins(1, 20, 1, 5) << 0 << QSize(1022, 743);
    }
    void theMinimumFitsTheScreen() {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(int, menuBar);
        QFETCH(QSize, expected);
        QCOMPARE(MainWindow::minimumContentSizeWithin(available, frame, menuBar), expected);
    }

    // Opened again once its menu bar is there, the window with its frame
    // and the bar is centred in the available area.
    void theWindowIsCentredWithItsMenuBar() {
        std::unique_ptr<MainWindow> window(MainWindow::makeMainWindow());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->menuBar()->addMenu(QStringLiteral("Quorindel"));
        window->fitToScreen(true);
        const QRect available = window->screen()->availableGeometry();
        // QTRY waits through event loop turns, because the menu bar's height and the re-centred
        // frame may only settle after fitToScreen() returns.
        QTRY_VERIFY(window->menuBar()->height() > 0);
        QTRY_VERIFY((window->frameGeometry().center() - available.center()).manhattanLength() <= 2);
        QVERIFY(available.contains(window->frameGeometry()));
        QCOMPARE(window->centralWidget()->size(), QSize(1080, 761));
    }

    void theTitleStripTakesItsHeight() {
        MainTitlebarController titlebar;
        // Setting the bar height is expected to pin the content container's minimum and maximum
        // height to that same value.
        titlebar.setBarHeight(40);
        QCOMPARE(titlebar.barContentHeight(), 40.0);
        QCOMPARE(titlebar.barContentContainer()->minimumHeight(), 40);
        QCOMPARE(titlebar.barContentContainer()->maximumHeight(), 40);
    }
};

QUORINDEL_TEST(MainWindowTest)
#include "tst_MainWindow.moc"
