/*
 * Exercises IconTextRowActionTile on its own by sending it synthetic enter, leave and mouse
 * events, then reading back the state it derives: pressed and hovering flags, border colour and
 * width, title and subtitle colours, alpha and content geometry. Each test starts from a fresh
 * tile built by makeTile, which sets the light palette, so the expected colours are the light
 * entries of tileStyle(). Together the checks fix how the states rank. A disabled tile ignores
 * hover and press, pressed beats hover, hover beats selection, and selection beats the plain look.
 */
#include "core/AppConstants.h"
#include "commonui/controls/IconTextRowActionTile.h"
#include "platform/Appearance.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <memory>

using platform::Appearance;

namespace {

// The event is built at local point (5,5) with its matching global point and is delivered
// synchronously. Hover state is therefore updated before the next statement, with no real cursor
// movement needed.
void sendEnter(QWidget* widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

// A plain QEvent::Leave carries no position, and the tile only needs the event type to drop hover.
void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Gives the link colour with its alpha replaced, so a comparison covers RGB and alpha together.
// For example, linkAt(0.6) is the expected border of a selected tile.
QColor linkAt(qreal alpha) {
    QColor color = quorl::color::linkColor();
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

class IconTextRowActionTileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<IconTextRowActionTile> makeTile() {
        // The 220x60 size puts the click point (20,20) inside the tile and the release point
        // (300,20) outside it.
        auto tile = std::make_unique<IconTextRowActionTile>();
        tile->setPalette(Appearance::lightPalette());
        tile->setTitle("Text");
        tile->setSubtitle("Type or paste");
        tile->resize(220, 60);
        return tile;
    }

private Q_SLOTS:
    void clickNeedsPressAndReleaseInside() {
        auto tile = makeTile();
        QList<IconTextRowActionTile*> clicked;
        bool pressedDuringHandler = false;
        // The handler records the tile it is handed and whether that tile still reports pressed.
        // This shows that the click fires before the pressed state is cleared.
        tile->onClick([&](IconTextRowActionTile* t) {
            clicked << t;
            pressedDuringHandler = t->isPressed();
        });

        QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked, QList<IconTextRowActionTile*>{tile.get()});
        QVERIFY(pressedDuringHandler);
        QVERIFY(!tile->isPressed());

        // Pressed inside, released outside: no click, no pressed look left.
        QTest::mousePress(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(tile->isPressed());
        QCOMPARE(tile->borderColor(), tile->tileStyle().borderPressed.light);
        // x = 300 lies past the 220 px width. Releasing there cancels the click but must still
        // clear the pressed state.
        QTest::mouseRelease(tile.get(), Qt::LeftButton, {}, QPoint(300, 20));
        QCOMPARE(clicked.size(), 1);
        QVERIFY(!tile->isPressed());
    }

    void disabledTileIsFadedAndDeaf() {
        auto tile = makeTile();
        int clicks = 0;
        tile->onClick([&](IconTextRowActionTile*) { ++clicks; });
        tile->setEnabled(false);
        const auto& style = tile->tileStyle();
        // A disabled tile reports 0.55 alpha, the disabled text colours and a fully transparent
        // border.
        QCOMPARE(tile->alphaValue(), 0.55);
        QCOMPARE(tile->titleColor(), style.titleDisabled.light);
        QCOMPARE(tile->subtitleColor(), style.subtitleDisabled.light);
        QCOMPARE(tile->borderColor().alpha(), 0);

        // While the tile is disabled, neither hover nor a full press and release registers.
        sendEnter(tile.get());
        QVERIFY(!tile->isHovering());
        QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!tile->isPressed());
        QCOMPARE(clicks, 0);

        // Re-enabling the tile restores full alpha and the normal title colour and lets clicks
        // through again.
        tile->setEnabled(true);
        QCOMPARE(tile->alphaValue(), 1.0);
        QCOMPARE(tile->titleColor(), style.titleNormal.light);
        QTest::mouseClick(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicks, 1);
    }

    void hoverAndSelectionBorders() {
        auto tile = makeTile();
        const auto& style = tile->tileStyle();
        // A plain tile has a 1.0 border width and a transparent border.
        QCOMPARE(tile->borderWidth(), 1.0);
        QCOMPARE(tile->borderColor().alpha(), 0);

        tile->setSelected(true);
        QCOMPARE(tile->borderColor(), linkAt(0.6));
        QCOMPARE(tile->borderWidth(), 1.5);
        QCOMPARE(tile->titleColor(), quorl::color::linkColor());

        // Hovered: the hover border at the plain width, even when selected.
        sendEnter(tile.get());
        QVERIFY(tile->isHovering());
        QCOMPARE(tile->borderColor(), style.borderHover.light);
        QCOMPARE(tile->borderWidth(), 1.0);
        // Pressed while selected: the pressed border at the selected width.
        QTest::mousePress(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(tile->borderColor(), style.borderPressed.light);
        QCOMPARE(tile->borderWidth(), 1.5);
        QTest::mouseRelease(tile.get(), Qt::LeftButton, {}, QPoint(20, 20));

        sendLeave(tile.get());
        QCOMPARE(tile->borderColor(), linkAt(0.6));
        QCOMPARE(tile->borderWidth(), 1.5);

        // The hover colour follows the tile's appearance.
        sendEnter(tile.get());
        // Changing only the palette while hovered re-derives the border from the dark entry. No
        // new event is needed, and the style reference holds both variants.
        tile->setPalette(Appearance::darkPalette());
        QCOMPARE(tile->borderColor(), style.borderHover.dark);
    }

    void onlyTheSelectedTileIsHighlighted() {
        std::vector<std::unique_ptr<IconTextRowActionTile>> tiles;
        for (int i = 0; i < 5; ++i)
            tiles.push_back(makeTile());
        // Two rounds move the selection from one tile to another. A count of one therefore proves
        // that deselecting resets the title colour, not just that selecting sets it.
        for (int selected : {1, 3}) {
            for (int i = 0; i < 5; ++i)
                tiles[i]->setSelected(i == selected);
            int highlighted = 0;
            for (const auto& tile : tiles)
                highlighted += tile->titleColor() == quorl::color::linkColor() ? 1 : 0;
            QCOMPARE(highlighted, 1);
            QCOMPARE(tiles[selected]->titleColor(), quorl::color::linkColor());
        }
    }

    void contentSitsFourPixelsInside() {
        auto tile = makeTile();
        tile->setIcon(QIcon());
        tile->show();
        QVERIFY(QTest::qWaitForWindowExposed(tile.get()));
        // The content view is inset 4 px on every side. After resizing to 300x80 that gives 300 -
        // 8 = 292 by 80 - 8 = 72, starting at (4,4).
        QCOMPARE(tile->contentView()->geometry(), tile->rect().adjusted(4, 4, -4, -4));
        tile->resize(300, 80);
        // QTRY_COMPARE spins the event loop until the geometry matches, which gives any posted
        // relayout time to run.
        QTRY_COMPARE(tile->contentView()->geometry(), QRect(4, 4, 292, 72));
        QCOMPARE(tile->titleLabel()->text(), QString("Text"));
        QCOMPARE(tile->subtitleLabel()->text(), QString("Type or paste"));
        // The title label uses plain text, so markup in a title is shown literally.
        QCOMPARE(tile->titleLabel()->textFormat(), Qt::PlainText);
    }
};

QUORINDEL_TEST(IconTextRowActionTileTest)
#include "tst_IconTextRowActionTile.moc"
