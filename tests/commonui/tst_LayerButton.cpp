/*
 * Tests LayerButton's setup by type and size, its palette-dependent colours, width sizing, loading
 * state and title image. Many checks compare the reported properties with the rendered pixels from
 * grab(), so painting and properties must agree. paintedBackground samples the fill beside the
 * title. titleMargins measures the blank columns on each side of the title, and sameRgb allows a
 * small per-channel difference in rendered colours. The data-driven test passes the type and size
 * enums as int through the table and casts them back.
 */
#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "platform/Appearance.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using platform::Appearance;
using Type = LayerButton::ButtonType;
using Size = LayerButton::ButtonSize;

namespace {

// The painted background, sampled beside the title.
QColor paintedBackground(LayerButton& button) {
    // Column 4 at half height lies left of the title for these widths and is vertically clear of
    // the rounded corners, so it reads the plain fill.
    return button.grab().toImage().pixelColor(4, button.height() / 2);
}

// The blank columns left and right of the painted title, looked for in the
// band between the rounded corners.
std::pair<int, int> titleMargins(LayerButton& button) {
    // The scan skips rows within the corner radius, rounded up, so that corner pixels are not
    // mistaken for title ink.
    const QImage image = button.grab().toImage();
    const int top = int(std::ceil(button.cornerRadius()));
    // The reference background is read at column 2, half height, and every other pixel is judged
    // against it.
    const QColor background = image.pixelColor(2, image.height() / 2);
    int first = -1;
    int last = -1;
    // Columns are scanned left to right. A column counts as ink once any pixel in the band differs
    // enough, and the break then moves on to the next column. first keeps the leftmost ink column
    // and last keeps the rightmost.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < image.height() - top; ++y) {
            const QColor c = image.pixelColor(x, y);
            // The summed channel difference must exceed 60. For example, a pixel 20 off in each of
            // the three channels sums to exactly 60 and still counts as background.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                    qAbs(c.blue() - background.blue()) >
                60) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    // If no ink is found, both margins are -1, which fails any padding check.
    if (first < 0)
        return {-1, -1};
    // The right margin is the number of columns after the last ink. For example, width 200 with
    // last = 179 gives 200 - 1 - 179 = 20.
    return {first, image.width() - 1 - last};
}

// Alpha is ignored, and each channel may differ by up to 2.
bool sameRgb(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
           qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

class LayerButtonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the expected fixed height, corner radius, font pixel size, colours and border
    // width. The two Full rows differ in font size (15 for primary, 17 for secondary), so the font
    // depends on the type as well as the size. Only the clear row has a border, and its fill is
    // the light palette's Window colour.
    void typesAndSizes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("title");
        QTest::addColumn<qreal>("border");
        const QColor white(Qt::white);
        const QColor grey99(0x99, 0x99, 0x99);
        QTest::newRow("full primary") << int(Type::Primary) << int(Size::Full) << 36 << 8.0 << 15
                                      << QColor(0x68, 0x88, 0xC0) << white << 0.0;
        QTest::newRow("small secondary") << int(Type::Secondary) << int(Size::Small) << 26 << 5.0
                                         << 11 << grey99 << white << 0.0;
        QTest::newRow("tiny clear")
            << int(Type::Clear) << int(Size::Tiny) << 16 << 3.0 << 8
            << Appearance::lightPalette().color(QPalette::Window) << QColor(0x5e, 0x5e, 0x5e) << 1.5;
        QTest::newRow("full secondary")
            << int(Type::Secondary) << int(Size::Full) << 36 << 8.0 << 17 << grey99 << white << 0.0;
    }
    void typesAndSizes() {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(int, height);
        QFETCH(qreal, radius);
        QFETCH(int, fontPixels);
        QFETCH(QColor, background);
        QFETCH(QColor, title);
        QFETCH(qreal, border);

        LayerButton button;
        button.setPalette(Appearance::lightPalette());
        button.configure(Type(type), Size(size), "Go");
        // The height the button set for itself is kept and only the width is made 120, which
        // leaves room for the painted sample.
        button.resize(120, button.height());
        QCOMPARE(button.buttonType(), Type(type));
        QCOMPARE(button.height(), height);
        // The minimum and maximum heights equal the height, so the height is fixed by the size.
        QCOMPARE(button.minimumHeight(), height);
        QCOMPARE(button.maximumHeight(), height);
        QCOMPARE(button.cornerRadius(), radius);
        QCOMPARE(button.font().pixelSize(), fontPixels);
        QCOMPARE(button.font().weight(), QFont::Medium);
        QCOMPARE(button.backgroundColor(), background);
        QCOMPARE(button.titleColor(), title);
        QCOMPARE(button.borderWidth(), border);
        QVERIFY(sameRgb(paintedBackground(button), background));
    }

    // The factories map to the table's sizes: make gives 36 px, makeSmall gives 26 px and makeTiny
    // gives 16 px.
    void factoriesGiveTheirSize() {
        std::unique_ptr<LayerButton> full(LayerButton::make(Type::Primary, "A"));
        std::unique_ptr<LayerButton> small(LayerButton::makeSmall(Type::Primary, "A"));
        std::unique_ptr<LayerButton> tiny(LayerButton::makeTiny(Type::Primary, "A"));
        QCOMPARE(full->height(), 36);
        QCOMPARE(small->height(), 26);
        QCOMPARE(tiny->height(), 16);
        QCOMPARE(full->title(), QString("A"));
    }

    void coloursFollowTheAppearance() {
        LayerButton secondary;
        secondary.setPalette(Appearance::lightPalette());
        secondary.configure(Type::Secondary, Size::Full, "Later");
        secondary.resize(100, 36);
        QCOMPARE(secondary.backgroundColor(), QColor(0x99, 0x99, 0x99));
        // Changing the palette alone updates both the reported and the painted secondary fill,
        // without calling configure again.
        secondary.setPalette(Appearance::darkPalette());
        QCOMPARE(secondary.backgroundColor(), QColor(0x66, 0x66, 0x66));
        QVERIFY(sameRgb(paintedBackground(secondary), QColor(0x66, 0x66, 0x66)));

        LayerButton clear;
        clear.setPalette(Appearance::darkPalette());
        clear.configure(Type::Clear, Size::Full, "Skip");
        QCOMPARE(clear.backgroundColor(), Appearance::darkPalette().color(QPalette::Window));
        // Title and border stand on the window colour alone: darker in light,
        // lighter in dark.
        QCOMPARE(clear.borderColor(), QColor(0xb0, 0xb0, 0xb0));
        // A clear button uses one colour for its title and border: 0xb0 grey on the dark palette
        // and 0x5e grey on the light one.
        QCOMPARE(clear.titleColor(), QColor(0xb0, 0xb0, 0xb0));
        clear.setPalette(Appearance::lightPalette());
        QCOMPARE(clear.borderColor(), QColor(0x5e, 0x5e, 0x5e));

        // Primary stays the brand colour in both.
        std::unique_ptr<LayerButton> primary(LayerButton::make(Type::Primary, "Go"));
        primary->setPalette(Appearance::darkPalette());
        QCOMPARE(primary->backgroundColor(), QColor(0x68, 0x88, 0xC0));
    }

    void stateDoesNotChangeTheBackground() {
        std::unique_ptr<LayerButton> button(LayerButton::make(Type::Primary, "Go"));
        button->resize(100, 36);
        const QColor normal = paintedBackground(*button);
        // Being held down or disabled leaves the painted fill the same as the normal fill.
        button->setDown(true);
        QVERIFY(sameRgb(paintedBackground(*button), normal));
        button->setDown(false);
        button->setEnabled(false);
        QVERIFY(sameRgb(paintedBackground(*button), normal));
        QCOMPARE(button->backgroundColor(), QColor(0x68, 0x88, 0xC0));
    }

    void widthFollowsTheTitleAboveTheMinimum() {
        std::unique_ptr<LayerButton> button(LayerButton::make(Type::Primary, "OK"));
        // Without a minimum width the width is left to the title.
        QCOMPARE(button->minimumWidth(), 0);
        QCOMPARE(button->maximumWidth(), QWIDGETSIZE_MAX);
        // Even a 60-character title sets no maximum width.
        button->setTitle(QString(60, QChar('W')));
        QCOMPARE(button->maximumWidth(), QWIDGETSIZE_MAX);

        button->setTitle("OK");
        // setSizing(180) fixes the width at 180 and caps it there while the title fits.
        button->setSizing(180);
        QCOMPARE(button->width(), 180);
        QCOMPARE(button->maximumWidth(), 180);

        // A title too long for the minimum widens the button just enough to
        // keep the padding (16 unless told) clear on both sides; the glyphs'
        // own side bearings add a pixel or two.
        const auto paddedBy = [&](int padding) {
            // The lambda accepts margins from padding - 1 to padding + 4 on each side, so padding
            // 16 allows 15 to 20. It also returns the measured pair as text for the failure
            // message.
            const auto [left, right] = titleMargins(*button);
            const QString margins = QStringLiteral("%1 | %2").arg(left).arg(right);
            return std::pair{left >= padding - 1 && left <= padding + 4 && right >= padding - 1 &&
                                 right <= padding + 4,
                             margins};
        };
        button->setTitle("Translate every document in this folder now");
        const int narrow = button->width();
        QVERIFY2(narrow > 180, qPrintable(QString::number(narrow)));
        auto [padded, margins] = paddedBy(16);
        QVERIFY2(padded, qPrintable(margins));

        button->setSizing(180, 40);
        // A padding of 40 instead of 16 adds 24 px on each side, which is 48 px in all over the
        // width with the default padding.
        QCOMPARE(button->width(), narrow + 48);
        std::tie(padded, margins) = paddedBy(40);
        QVERIFY2(padded, qPrintable(margins));
        button->setTitle("OK");
        // A short title returns the width to the 180 minimum even with the wider padding.
        QCOMPARE(button->width(), 180);
    }

    void loadingKeepsTheOriginalTitleAndIgnoresClicks() {
        std::unique_ptr<LayerButton> button(LayerButton::make(Type::Primary, "Send"));
        button->resize(120, 36);
        button->show();
        QSignalSpy clicks(button.get(), &QAbstractButton::clicked);

        // Loading blanks the title, disables the button and shows a child spinner. Because the
        // button is disabled, the click below emits nothing.
        button->startLoading();
        QWidget* spinner = button->spinner();
        QVERIFY(spinner);
        QVERIFY(spinner->isVisible());
        QCOMPARE(button->title(), QString());
        QVERIFY(!button->isEnabled());
        QVERIFY(button->isLoading());
        QTest::mouseClick(button.get(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);

        // A second start neither loses the title nor makes a second spinner.
        button->startLoading(LayerButton::SpinnerSize::Regular);
        QCOMPARE(button->spinner(), spinner);
        QCOMPARE(spinner->width(), 32);
        QCOMPARE(spinner->geometry().center(), button->rect().center());

        // Stopping restores the title saved at the first start, hides the spinner and re-enables
        // the button, so clicks count again.
        button->stopLoading();
        QCOMPARE(button->title(), QString("Send"));
        QVERIFY(spinner->isHidden());
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isLoading());
        QTest::mouseClick(button.get(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);

        button->startLoading();
        QCOMPARE(button->spinner(), spinner);
        // After a further start, the button has exactly two child widgets, so no spinner builds up
        // across cycles.
        QCOMPARE(button->findChildren<QWidget*>().size(), 2); // the spinner and the focus ring
        button->stopLoading();
        QCOMPARE(button->title(), QString("Send"));

        // Stopping without a start changes nothing.
        button->stopLoading();
        QCOMPARE(button->title(), QString("Send"));
    }

    void titleWithImage() {
        std::unique_ptr<LayerButton> button(LayerButton::make(Type::Primary, "Mic"));
        QPixmap square(16, 16);
        square.fill(Qt::black);
        // The size hint is taken before the image is added, so the growth can be measured.
        const QSize plain = button->sizeHint();
        button->setTitle("Mic", QIcon(square));
        QVERIFY(!button->titleImage().isNull());
        QCOMPARE(button->title(), QString("Mic"));
        // The image is twice the font tall and sits before the title.
        QVERIFY(button->sizeHint().width() >= plain.width() + 30);

        // Drawn in the title colour (white), not in the image's own black.
        button->resize(button->sizeHint());
        const QImage image = button->grab().toImage();
        // The sampled column is 15 px right of left, at half height, which falls on the image. Its
        // pixel must be the title colour rather than the pixmap's black.
        const int left = (button->width() - (button->sizeHint().width() - 16)) / 2;
        QVERIFY(sameRgb(image.pixelColor(left + 15, button->height() / 2), Qt::white));

        // Either a null icon or a setTitle call without an icon clears the image.
        button->setTitle("Mic", QIcon());
        QVERIFY(button->titleImage().isNull());
        button->setTitle("Mic", QIcon(square));
        button->setTitle("Other");
        QVERIFY(button->titleImage().isNull());
    }

    void customColourInitialisers() {
        // With the light palette the first colour of each pair is used, so the background is red.
        // The title is yellow in both appearances.
        const DynamicColor background{Qt::red, Qt::darkRed};
        LayerButton custom("Custom", background, DynamicColor{Qt::yellow, Qt::yellow});
        custom.setPalette(Appearance::lightPalette());
        // The colour constructor yields a Primary button with radius 8 and a 14 px font, not the
        // 15 px of a configured Full primary.
        QCOMPARE(custom.buttonType(), Type::Primary);
        QCOMPARE(custom.backgroundColor(), QColor(Qt::red));
        QCOMPARE(custom.titleColor(), QColor(Qt::yellow));
        QCOMPARE(custom.cornerRadius(), 8.0);
        QCOMPARE(custom.font().pixelSize(), 14);
        // nullopt leaves an invalid QColor as the background.
        custom.setBackgroundColor(std::nullopt);
        QVERIFY(!custom.backgroundColor().isValid());

        // The title-only constructor yields a Secondary button with a mostly transparent fill,
        // alpha below 0.3.
        LayerButton plain("Plain");
        QCOMPARE(plain.buttonType(), Type::Secondary);
        QVERIFY(plain.backgroundColor().alphaF() < 0.3);
    }
};

QUORINDEL_TEST(LayerButtonTest)
#include "tst_LayerButton.moc"
