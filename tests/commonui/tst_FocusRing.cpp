#include "commonui/controls/IconTextRowActionTile.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FocusRing.h"
#include "platform/Appearance.h"
#include "support/DrawnContrast.h"
#include "support/TestMain.h"

#include <QLineEdit>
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
            for (const char* kind : {"primary button", "clear button", "tile"})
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
        else {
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

        const QColor window = host.palette().color(QPalette::Window);
        const auto edge = [&] {
            const QImage image = host.grab().toImage();
            const QPoint left = control->mapTo(&host, QPoint(1, control->height() / 2));
            return image.pixelColor(left);
        };
        before->setFocus(Qt::OtherFocusReason);
        const QColor plain = edge();
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        const QColor ring = edge();
        QVERIFY2(ring != plain, qPrintable(ring.name()));
        QCOMPARE(ring.rgb(), FocusRing::color(host.palette()).rgb());
        QVERIFY2(testsupport::contrastRatio(ring, window) >= 3.0, qPrintable(ring.name()));

        // Away and back with the mouse: no ring.
        before->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(edge(), plain);
        control->setFocus(Qt::MouseFocusReason);
        QCOMPARE(edge(), plain);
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
