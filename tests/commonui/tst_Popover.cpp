#include "commonui/views/Popover.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QTest>

using Edge = Popover::Edge;
Q_DECLARE_METATYPE(Popover::Edge)

// Where an anchored panel goes: beside its anchor, inside the anchor's
// window where it fits and always inside the screen's available area.
class PopoverTest : public QObject {
    Q_OBJECT

    // A 1366x768 laptop screen under a 24 px panel.
    const QRect available{0, 24, 1366, 744};

private Q_SLOTS:
    void placement_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("expected");

        const QRect window(143, 24, 1080, 744);
        QTest::newRow("room below: centred under the anchor")
            << QRect(600, 100, 100, 30) << QSize(200, 150) << QSize(50, 50) << Edge::bottom
            << window << QRect(550, 134, 200, 150);
        // The language picker: as wide as the flow area, under the source
        // title in the window's left half.
        QTest::newRow("wide panel shifted into the window")
            << QRect(300, 80, 200, 30) << QSize(1056, 600) << QSize(300, 200) << Edge::bottom
            << window << QRect(143, 114, 1056, 600);
        QTest::newRow("too tall below: shortened to the room there")
            << QRect(300, 80, 200, 30) << QSize(1056, 700) << QSize(300, 200) << Edge::bottom
            << window << QRect(143, 114, 1056, 654);
        // On a large screen the picker stops at the window's bottom rather
        // than hang below it.
        QTest::newRow("too tall for the window below: shortened to the window")
            << QRect(300, 150, 200, 30) << QSize(1056, 650) << QSize(300, 200) << Edge::bottom
            << QRect(143, 100, 1080, 500) << QRect(143, 184, 1056, 416);
        QTest::newRow("no room below: flipped above")
            << QRect(600, 700, 100, 30) << QSize(200, 150) << QSize(50, 50) << Edge::bottom
            << window << QRect(550, 546, 200, 150);
        QTest::newRow("no room above: flipped below")
            << QRect(600, 40, 100, 30) << QSize(200, 150) << QSize(50, 50) << Edge::top << window
            << QRect(550, 74, 200, 150);
        QTest::newRow("not even its minimum fits: shifted onto the screen")
            << QRect(600, 700, 100, 30) << QSize(200, 900) << QSize(50, 700) << Edge::bottom
            << window << QRect(550, 24, 200, 700);
        QTest::newRow("anchor at the screen's left edge")
            << QRect(0, 300, 20, 20) << QSize(300, 100) << QSize(50, 50) << Edge::top
            << QRect(0, 24, 800, 600) << QRect(0, 196, 300, 100);
        QTest::newRow("wider than the window: kept on the screen")
            << QRect(1300, 300, 20, 20) << QSize(600, 100) << QSize(50, 50) << Edge::bottom
            << QRect(1000, 100, 300, 300) << QRect(766, 324, 600, 100);
        QTest::newRow("beside on the right, flipped left at the screen's edge")
            << QRect(1300, 300, 20, 20) << QSize(200, 100) << QSize(50, 50) << Edge::right
            << QRect(900, 24, 466, 744) << QRect(1096, 260, 200, 100);
    }
    void placement() {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(Edge, edge);
        QFETCH(QRect, window);
        QFETCH(QRect, expected);
        const QRect frame = Popover::frameFor(anchor, size, minimum, edge, available, window);
        QCOMPARE(frame, expected);
        QVERIFY(available.contains(frame));
    }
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
        // Aligned with the window's own area, not with its decorations.
        QCOMPARE(frame.right(), window.geometry().right());
        QVERIFY(frame.top() > button->mapToGlobal(QPoint(0, button->height())).y());
        popover.close();
        delete content;
    }
};

QUORINDEL_TEST(PopoverTest)
#include "tst_Popover.moc"
