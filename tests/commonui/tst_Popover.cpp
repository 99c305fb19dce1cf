#include "commonui/views/Popover.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QTest>

class PopoverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A popover at a button near the window's right edge is shifted left
    // so that it stays over the window.
    void staysInsideItsWindowSideways() {
        QWidget window;
        window.setGeometry(100, 100, 400, 300);
        auto* button = new QPushButton(&window);
        button->setGeometry(370, 10, 24, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Popover popover;
        auto* content = new QWidget;
        popover.setContentWidget(content);
        popover.setContentSize(QSize(172, 120));
        popover.show(button, button->rect(), Popover::Edge::bottom);
        QVERIFY(popover.isShown());
        const QRect frame = popover.window()->geometry();
        QCOMPARE(frame.right(), window.geometry().right());
        QVERIFY(frame.top() > button->mapToGlobal(QPoint(0, button->height())).y());
        popover.close();
        delete content;
    }
};

QUORINDEL_TEST(PopoverTest)
#include "tst_Popover.moc"
