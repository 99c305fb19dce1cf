/*
 * Checks the color helpers: colorFromHex turning text into an optional color with a given alpha,
 * the fixed palette colors, and the colors that switch with the light or dark appearance. The data
 * rows set which texts parse and which channels they give. The last slot forces a scheme through
 * platform::Appearance before each read of a dynamic color.
 */
#include "core/AppConstants.h"
#include "platform/Appearance.h"
#include "support/TestMain.h"

#include <QTest>

class AppConstantsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows expect '#' to be dropped wherever it stands, a leading space and 0x prefix to be
    // accepted, and reading to stop at the first non-hex character, so 'zz' after the digits is
    // ignored while 'zz' before them gives no color. The digits form one number whose low three
    // bytes are the channels: '#FFF' is 0xFFF, so red 0, green 0x0F = 15 and blue 0xFF = 255, and
    // '#80112233' keeps only 0x11, 0x22, 0x33.
    void hexTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("with hash") << "#6888C0" << true << 104 << 136 << 192;
        QTest::newRow("without hash") << "6888C0" << true << 104 << 136 << 192;
        QTest::newRow("lower case") << "#6888c0" << true << 104 << 136 << 192;
        QTest::newRow("hash anywhere") << "68#88#C0" << true << 104 << 136 << 192;
        QTest::newRow("three digits") << "#FFF" << true << 0 << 15 << 255;
        QTest::newRow("eight digits") << "#80112233" << true << 0x11 << 0x22 << 0x33;
        QTest::newRow("trailing junk") << "#4270C0zz" << true << 66 << 112 << 192;
        QTest::newRow("0x prefix") << " 0x5BC77A" << true << 91 << 199 << 122;
        QTest::newRow("no digits") << "#zz1234" << false << 0 << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0;
    }
    void hexTexts() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Every row asks for alpha 0.5, and every valid row must keep it, the eight-digit row
        // included.
        const auto color = colorFromHex(text, 0.5);
        QCOMPARE(color.has_value(), valid);
        if (!valid)
            return;
        QTEST(color->red(), "red");
        QTEST(color->green(), "green");
        QTEST(color->blue(), "blue");
        QVERIFY(qAbs(color->alphaF() - 0.5f) < 0.001f);
    }

    void noTextGivesNoColor() { QVERIFY(!colorFromHex(std::nullopt)); }

    void constants() {
        QCOMPARE(quorl::color::primaryColor(), QColor(104, 136, 192));
        QCOMPARE(quorl::color::linkColor(), QColor(66, 112, 192));
        QCOMPARE(quorl::color::warningColor(), QColor(232, 150, 12));
        QCOMPARE(quorl::color::successColor(), QColor(91, 199, 122));
        QCOMPARE(quorl::color::panelBackgroundColor(), QColor(243, 245, 249));
        QColor tint = quorl::color::primaryTintColor();
        QCOMPARE(tint.rgb(), QColor(104, 136, 192).rgb());
        QVERIFY(qAbs(tint.alphaF() - 0.15f) < 0.001f);
        // Both calls must return the same object, not two equal colors.
        QCOMPARE(&quorl::color::primaryColor(), &quorl::color::primaryColor());
    }

    void dynamicColorsFollowTheAppearance() {
        auto& appearance = platform::Appearance::instance();
        // The same dynamic color objects answer current() differently after each force call, so
        // every read follows the last scheme forced.
        appearance.force(platform::Appearance::Scheme::Dark);
        QCOMPARE(quorl::color::secondaryTextColor().current(), QColor(0x66, 0x66, 0x66));
        QCOMPARE(quorl::color::hoverOverlayColor().current().rgb(), QColor(Qt::white).rgb());
        appearance.force(platform::Appearance::Scheme::Light);
        QCOMPARE(quorl::color::secondaryTextColor().current(), QColor(0x99, 0x99, 0x99));
        QCOMPARE(quorl::color::hoverOverlayColor().current().rgb(), QColor(Qt::black).rgb());
        QVERIFY(qAbs(quorl::color::hoverOverlayColor().current().alphaF() - 0.1f) < 0.001f);
    }
};

QUORINDEL_TEST(AppConstantsTest)
#include "tst_AppConstants.moc"
