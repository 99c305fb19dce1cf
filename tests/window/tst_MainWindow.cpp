#include "support/TestMain.h"
#include "window/main/MainTitlebarController.h"
#include "window/main/MainWindow.h"
#include "window/main/RootViewController.h"

#include <QScreen>
#include <QTest>

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theMainWindowOpensAtItsMinimumContentSize() {
        std::unique_ptr<MainWindow> window(MainWindow::makeMainWindow());
        QVERIFY(window->contentViewController());
        QCOMPARE(window->centralWidget(), window->contentViewController()->view());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->centralWidget()->size(), QSize(1080, 761));
        QCOMPARE(window->centralWidget()->minimumSize(), QSize(1080, 761));
        QCOMPARE(MainWindow::minimumContentSize().height(), 1080.0 / 1.42);
        const QPoint screenCentre = window->screen()->availableGeometry().center();
        QVERIFY((window->geometry().center() - screenCentre).manhattanLength() <= 40);
    }

    void theTitleStripTakesItsHeight() {
        MainTitlebarController titlebar;
        titlebar.setBarHeight(40);
        QCOMPARE(titlebar.barContentHeight(), 40.0);
        QCOMPARE(titlebar.barContentContainer()->minimumHeight(), 40);
        QCOMPARE(titlebar.barContentContainer()->maximumHeight(), 40);
    }
};

QUORINDEL_TEST(MainWindowTest)
#include "tst_MainWindow.moc"
