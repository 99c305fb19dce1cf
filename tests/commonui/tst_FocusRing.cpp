#include "commonui/controls/IconTextRowActionTile.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/controls/ToggleSwitch.h"
#include "core/AppConstants.h"
#include "commonui/views/FocusRing.h"
#include "platform/Appearance.h"
#include "resources/SymbolNames.h"
#include "support/DrawnContrast.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using platform::Appearance;

// The keyboard focus is drawn on the custom controls, in both appearances:
// a ring along the control's edge that stands out from the window at 3:1,
// after Tab but not after a click.
class FocusRingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Appearance::instance().force(Appearance::Scheme::Light); }

    void drawnAfterTabNotAfterAClick_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true})
            for (const char* kind :
                 {"primary button", "clear button", "tile", "blue badge", "switch"})
                QTest::addRow("%s %s", kind, dark ? "dark" : "light") << QString(kind) << dark;
    }

    void drawnAfterTabNotAfterAClick() {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        Appearance::instance().force(dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(12, 12, 12, 12);
        auto* before = new QLineEdit(&host);
        column->addWidget(before);
        QWidget* control = nullptr;
        if (kind == "primary button")
            control = LayerButton::make(LayerButton::ButtonType::Primary, "Translate", &host);
        else if (kind == "clear button")
            control = LayerButton::make(LayerButton::ButtonType::Clear, "Next", &host);
        else if (kind == "blue badge") {
            // Filled with the accent's own blue, as SIGN IN is.
            const QColor blue = quorl::color::primaryColor();
            auto* badge = new LayerButton("SIGN IN", DynamicColor{blue, blue},
                                          DynamicColor{Qt::white, Qt::white}, &host);
            badge->setFixedHeight(20);
            control = badge;
        } else if (kind == "switch") {
            control = new ToggleSwitch(&host);
        } else {
            auto* tile = new IconTextRowActionTile(&host);
            tile->setTitle("Translate text");
            int clicks = 0;
            tile->onClick([&clicks](IconTextRowActionTile*) { ++clicks; });
            control = tile;
        }
        column->addWidget(control);
        host.resize(240, 140);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));

        // Along the top edge, in the middle (the switch's knob is at a side).
        const auto edge = [&](int y) {
            const QImage image = host.grab().toImage();
            const QPoint top = control->mapTo(&host, QPoint(control->width() / 2, y));
            return image.pixelColor(top);
        };
        const auto ringEdge = [&] { return edge(1); };
        before->setFocus(Qt::OtherFocusReason);
        const QColor plain = ringEdge();
        // What lies just inside the ring: the control's own fill, or the
        // window where it has none.
        const QColor inside = edge(FocusRing::kWidth + 1);
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        const QColor ring = ringEdge();
        QVERIFY2(ring != plain, qPrintable(ring.name()));
        QCOMPARE(ring.rgb(), FocusRing::of(control)->ringColor().rgb());
        // The ring stands out at 3:1 from what it borders inside: a blue
        // ring on a blue badge would not be seen.
        QVERIFY2(testsupport::contrastRatio(ring, inside) >= 3.0,
                 qPrintable(ring.name() + " by " + inside.name()));

        // Away and back with the mouse: no ring.
        before->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(ringEdge(), plain);
        control->setFocus(Qt::MouseFocusReason);
        QCOMPARE(ringEdge(), plain);
    }

    // As on the desktop, the ring shows while the keyboard is in use: a
    // click anywhere hides it, even one on a control that takes no focus
    // from a click (two tiles would look chosen), and focus the program
    // moves shows it only after a key press.
    void aClickHidesTheRingUntilTheKeyboardIsUsed() {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* field = new QLineEdit(&host);
        column->addWidget(field);
        QList<IconTextRowActionTile*> tiles;
        for (const char* title : {"Translate text", "Translate files"}) {
            auto* tile = new IconTextRowActionTile(&host);
            tile->setTitle(title);
            tile->onClick([](IconTextRowActionTile*) {});
            column->addWidget(tile);
            tiles << tile;
        }
        host.resize(240, 200);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        const auto ringShown = [](QWidget* control) { return FocusRing::of(control)->isVisible(); };

        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(tiles[0]->hasFocus());
        QVERIFY(ringShown(tiles[0]));
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        QVERIFY(tiles[0]->hasFocus()); // a click leaves the keyboard where it was
        QVERIFY(!ringShown(tiles[0]));
        QVERIFY(!ringShown(tiles[1]));
        QTest::keyClick(tiles[0], Qt::Key_Tab);
        QTRY_VERIFY(tiles[1]->hasFocus());
        QVERIFY(ringShown(tiles[1]));
        QTest::keyClick(tiles[1], Qt::Key_Backtab);
        QTRY_VERIFY(tiles[0]->hasFocus());
        QVERIFY(ringShown(tiles[0]) && !ringShown(tiles[1]));

        // A control hidden after a click passes the focus on as Tab would:
        // no ring, the mouse is in use.
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        tiles[0]->hide();
        QTRY_VERIFY(tiles[1]->hasFocus());
        QVERIFY(!ringShown(tiles[1]));
        tiles[0]->show();

        // Focus the program moves: no ring after a click, a ring after a key.
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        tiles[1]->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(tiles[1]->hasFocus());
        QVERIFY(!ringShown(tiles[1]));
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_A);
        tiles[1]->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(tiles[1]->hasFocus());
        QVERIFY(ringShown(tiles[1]));
    }

    // A focused button or tile takes Enter (and the keypad's) as it takes
    // Space, once per press, over a window's own Enter shortcut; that
    // shortcut acts where no control takes the key.
    void enterPressesTheFocusedControl_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"button", "tile", "switch", "symbol button"})
            QTest::newRow(kind) << QString(kind);
    }

    void enterPressesTheFocusedControl() {
        QFETCH(QString, kind);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* field = new QLineEdit(&host);
        column->addWidget(field);
        int presses = 0;
        QWidget* control = nullptr;
        if (kind == "tile") {
            auto* tile = new IconTextRowActionTile(&host);
            tile->setTitle("Translate websites");
            tile->onClick([&presses](IconTextRowActionTile*) { ++presses; });
            control = tile;
        } else {
            QAbstractButton* button = nullptr;
            if (kind == "button")
                button = LayerButton::make(LayerButton::ButtonType::Primary, "Sign in", &host);
            else if (kind == "switch")
                button = new ToggleSwitch(&host);
            else
                button = new TintedSymbolButton(SymbolName::gearshape, 18, &host);
            connect(button, &QAbstractButton::clicked, &host, [&presses] { ++presses; });
            control = button;
        }
        column->addWidget(control);
        int shortcuts = 0;
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), &host);
        connect(shortcut, &QShortcut::activated, &host, [&shortcuts] { ++shortcuts; });
        host.resize(240, 140);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());

        QTest::keyClick(control, Qt::Key_Return);
        QCOMPARE(presses, 1);
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(presses, 2);
        QTest::keyClick(control, Qt::Key_Space);
        QCOMPARE(presses, 3);
        QTest::keyClick(control, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(presses, 3);
        QCOMPARE(shortcuts, 0);

        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(shortcuts, 1);
        QCOMPARE(presses, 3);
    }

    // A control whose layout changed while the focus was away is resized
    // as its ring shows (showing lays out the widgets above the ring): the
    // ring takes the control's new size all the same.
    void theRingFollowsAControlResizedAsItShows() {
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* field = new QLineEdit(&host);
        row->addWidget(field);
        // A button as wide as the label it shows, as the language buttons.
        auto* button = new QPushButton(&host);
        button->setFocusPolicy(Qt::TabFocus);
        FocusRing* ring = FocusRing::attach(button, 4);
        auto* label = new QLabel(button);
        auto* inside = new QHBoxLayout(button);
        inside->addWidget(label);
        const auto setTitle = [&](const char* title) {
            label->setText(title);
            button->setMinimumWidth(label->sizeHint().width() + 16);
        };
        setTitle("Select the target language");
        row->addWidget(button);
        row->addStretch(1);
        host.resize(600, 60);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus() && ring->isVisible());
        QTest::keyClick(button, Qt::Key_Backtab);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!ring->isVisible());

        const int before = button->width();
        setTitle("German");
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QVERIFY(ring->isVisible());
        QVERIFY(button->width() < before);
        QCOMPARE(ring->geometry(), button->rect());
    }

    // A tile is chosen from the keyboard too.
    void tileTakesSpaceAndReturn() {
        IconTextRowActionTile tile;
        int clicks = 0;
        tile.onClick([&clicks](IconTextRowActionTile*) { ++clicks; });
        QCOMPARE(tile.focusPolicy(), Qt::TabFocus);
        QTest::keyClick(&tile, Qt::Key_Space);
        QTest::keyClick(&tile, Qt::Key_Return);
        QTest::keyClick(&tile, Qt::Key_A);
        QCOMPARE(clicks, 2);
        tile.setEnabled(false);
        QTest::keyClick(&tile, Qt::Key_Space);
        QCOMPARE(clicks, 2);
    }
};

QUORINDEL_TEST(FocusRingTest)
#include "tst_FocusRing.moc"
