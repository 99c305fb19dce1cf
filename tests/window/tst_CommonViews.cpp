/*
 * Checks shared view helpers: localized string lookups and their case variants, read from an
 * overridden string table under the default locale; a controller that builds its view only once; a
 * container that, with interaction turned off, lets childAt find nothing over it; and a rounded
 * background whose colour follows the palette set on the view. Some tests change process-wide
 * state (the table override and the default locale), and cleanup restores both after each test so
 * a data row cannot leak into the next.
 */
#include "core/AppConstants.h"
#include "resources/Localized.h"
#include "commonui/views/ViewCommon.h"
#include "commonui/views/ViewController.h"
#include "platform/Appearance.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

// Counts viewDidLoad calls, so a test can check that the view is built once however often view()
// is asked for.
class CountingController : public ViewController {
public:
    int loads = 0;

protected:
    void viewDidLoad() override { ++loads; }
};

// Renders the widget with grab() and samples its middle pixel, for a 60 by 40 view pixel (30, 20),
// which lies inside the rounded background where the corners do not.
QColor centreColour(QWidget& widget) {
    return widget.grab().toImage().pixelColor(widget.width() / 2, widget.height() / 2);
}

} // namespace

class CommonViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Removes the table override and resets the default locale to C, both of which lookupVariants
    // sets per row.
    void cleanup() {
        StringTables::overrideTable("Localizable", std::nullopt);
        QLocale::setDefault(QLocale::c());
    }

    void lookupVariants_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("lowercased");
        QTest::addColumn<QString>("uppercased");
        QTest::addColumn<QString>("capitalized");
        QTest::newRow("words") << "send to TRANSLATION"
                               << "en_US"
                               << "send to translation"
                               << "SEND TO TRANSLATION"
                               << "Send To Translation";
        QTest::newRow("punctuation") << "don't stop-now"
                                     << "en_US"
                                     << "don't stop-now"
                                     << "DON'T STOP-NOW"
                                     << "Don't Stop-Now";
        // Lower and upper case ignore the locale; capitals follow it.
        QTest::newRow("turkish i") << "istanbul Irmak"
                                   << "tr_TR"
                                   << "istanbul irmak"
                                   << "ISTANBUL IRMAK"
                                   << "İstanbul Irmak";
        // The same text under en_US capitalises to a plain "I". Together with the Turkish row,
        // this shows that only capitalisation depends on the default locale.
        QTest::newRow("english i") << "istanbul Irmak"
                                   << "en_US"
                                   << "istanbul irmak"
                                   << "ISTANBUL IRMAK"
                                   << "Istanbul Irmak";
        // Upper-casing turns ß into the two letters "SS", so the result is one character longer
        // than the input, while capitalising only touches the initial s and keeps ß.
        QTest::newRow("sharp s") << "straße"
                                 << "de_DE"
                                 << "straße"
                                 << "STRASSE"
                                 << "Straße";
    }
    void lookupVariants() {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, lowercased);
        QFETCH(QString, uppercased);
        QFETCH(QString, capitalized);
        // A table holding the single key "greeting" makes localized() return the row's text
        // unchanged, which the first compare checks; the case variants are then judged against
        // that text under the locale set on the next line.
        StringTables::overrideTable("Localizable", QHash<QString, QString>{{"greeting", text}});
        QLocale::setDefault(QLocale(locale));
        const LocalizedStringResource resource{"greeting", "greeting", "Localizable"};
        QCOMPARE(localized(resource), text);
        QCOMPARE(localizedLowercased(resource), lowercased);
        QCOMPARE(localizedUppercased(resource), uppercased);
        QCOMPARE(localizedCapitalized(resource), capitalized);
    }

    // The first view() call loads the view; the second must return the same pointer without
    // calling viewDidLoad again, so loads stays at 1.
    void aViewLoadsOnce() {
        CountingController controller;
        QVERIFY(!controller.isViewLoaded());
        QWidget* view = controller.view();
        QCOMPARE(controller.view(), view);
        QCOMPARE(controller.loads, 1);
    }

    // With interaction off, childAt finds neither the child at (100, 100) nor the container itself
    // at (10, 10), where no child lies; turning it back on makes the child found again.
    void aDisabledContainerTakesNoMouse() {
        QWidget window;
        window.resize(200, 200);
        auto* container = new InteractiveContainerView(&window);
        container->setGeometry(0, 0, 200, 200);
        auto* child = new QWidget(container);
        child->setGeometry(50, 50, 100, 100);
        QCOMPARE(window.childAt(100, 100), child);
        container->setInteractionEnabled(false);
        QVERIFY(!container->isInteractionEnabled());
        QCOMPARE(window.childAt(100, 100), nullptr);
        QCOMPARE(window.childAt(10, 10), nullptr);
        container->setInteractionEnabled(true);
        QCOMPARE(window.childAt(100, 100), child);
    }

    // The light palette picks the first colour of the pair and the dark palette the second;
    // changing only the palette is enough for the next grab to show the other colour. The 8 is the
    // corner rounding, which keeps pixel (0, 0) outside the shape.
    void aLayerBackgroundFollowsTheViewsAppearance() {
        QWidget view;
        view.resize(60, 40);
        view.setPalette(platform::Appearance::lightPalette());
        applyLayerBackground(&view, DynamicColor{Qt::red, Qt::blue}, 8);
        QCOMPARE(centreColour(view), QColor(Qt::red));
        view.setPalette(platform::Appearance::darkPalette());
        QCOMPARE(centreColour(view), QColor(Qt::blue));

        // A second colour replaces the first for good.
        applyLayerBackground(&view, DynamicColor{Qt::green, Qt::yellow}, 8);
        // The dark palette is still set, so the new pair shows its second colour, yellow, and the
        // old blue is gone.
        QCOMPARE(centreColour(view), QColor(Qt::yellow));
        view.setPalette(platform::Appearance::lightPalette());
        QCOMPARE(centreColour(view), QColor(Qt::green));
        // The corners stay outside the rounded shape.
        QVERIFY(view.grab().toImage().pixelColor(0, 0) != QColor(Qt::green));
    }
};

QUORINDEL_TEST(CommonViewsTest)
#include "tst_CommonViews.moc"
