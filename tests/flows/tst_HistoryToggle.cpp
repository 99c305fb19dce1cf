/*
 * Tests the history toggle, a checkable button that asks the root host to slide the history panel
 * in or out and that is shown only on the text translator flow. ToggleRecordingRoot records each
 * request and writes the side-panel flag into the app state, which the toggle also reads when it
 * is built. The drawing tests grab the rendered view and compare the pixel that stands out most in
 * the icon and in the title with the expected palette or highlight colour. They do this under
 * forced light and dark appearance and also check that no frame is drawn. init resets both shared
 * flags so each test starts with the panel closed and the toggle visible.
 */
#include "core/AppConstants.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/bars/HistoryToggleController.h"
#include "platform/Appearance.h"
#include "support/DrawnContrast.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

// Records what the toggle asks of the root and keeps the panel flag as the
// root does.
class ToggleRecordingRoot : public QObject, public RootHost {
public:
    // Runs the completion at once, so anything waiting on a flow switch continues synchronously.
    void showFlow(ActiveFlowType, bool, std::function<void()> completion) override {
        if (completion)
            completion();
    }
    void showSlidePanel(ControllerID id) override {
        // Records the panel id as an integer, e.g. "show " followed by int(ControllerID::history).
        calls << QStringLiteral("show %1").arg(int(id));
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
    }
    void hideSlidePanel() override {
        calls << QStringLiteral("hide");
        quorl::app::appStateWritable()->setIsSidePanelShown(false);
    }
    QStringList calls;
};

// The colour of `area` that stands out most from its corner (the background).
QColor inkOf(const QImage& image, const QRect& area) {
    // The top-left pixel serves as the background. Each pixel's distance is the sum of its channel
    // differences; e.g. white background and (30,30,30) give 225*3 = 675. On ties the first pixel
    // wins, and an area of pure background returns the background.
    const QColor background = image.pixelColor(area.topLeft());
    QColor ink = background;
    int best = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                          qAbs(c.blue() - background.blue());
            if (d > best) {
                best = d;
                ink = c;
            }
        }
    return ink;
}

// Each of the three channels must lie within tolerance on its own, and alpha is ignored; e.g.
// black and (40,40,40) are near, black and (41,0,0) are not.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The primary colour's hue, deepened or lightened until the small title
// reads at 4.5:1 on the window of the moment.
bool isPrimaryShade(const QColor& colour) {
    // The window colour is read from the application palette at call time, so the check follows
    // appearance switches. hslHue gives -1 for achromatic colours, so a grey passes only if the
    // primary is grey too.
    const QColor primary = quorl::color::primaryColor();
    const QColor window = QApplication::palette().color(QPalette::Window);
    return std::abs(colour.hslHue() - primary.hslHue()) <= 3 &&
           testsupport::contrastRatio(colour, window) >= 4.5;
}

} // namespace

class HistoryToggleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        quorl::app::appStateWritable()->setIsSidePanelShown(false);
        quorl::app::appStateWritable()->setIsHistoryToggleVisible(true);
    }

    void clicksSlideThePanelInAndOut() {
        ToggleRecordingRoot root;
        HistoryToggleController toggle(testsupport::screenServices());
        toggle.setRootHost(&root);
        QWidget* view = toggle.view();
        view->show();
        QVERIFY(view->isVisible());
        QVERIFY(!toggle.historyButton()->isChecked());
        const QColor rest = toggle.highlightColor();
        // At rest the highlight is not the plain primary colour.
        QVERIFY(rest != quorl::color::primaryColor());
        QCOMPARE(toggle.historyButtonTitle()->text(), QStringLiteral("Translation history"));

        toggle.historyButton()->click();
        QVERIFY(toggle.historyButton()->isChecked());
        // QVERIFY2 prints the colour's name if the check fails.
        QVERIFY2(isPrimaryShade(toggle.highlightColor()), qPrintable(toggle.highlightColor().name()));
        QCOMPARE(root.calls,
                 QStringList{QStringLiteral("show %1").arg(int(ControllerID::history))});

        toggle.historyButton()->click();
        QVERIFY(!toggle.historyButton()->isChecked());
        // Unchecking restores exactly the colour held at rest.
        QCOMPARE(toggle.highlightColor(), rest);
        QCOMPARE(root.calls.last(), QStringLiteral("hide"));
    }

    void leavingTheTextFlowClosesThePanelAndHidesTheToggle() {
        ToggleRecordingRoot root;
        HistoryToggleController toggle(testsupport::screenServices());
        toggle.setRootHost(&root);
        toggle.view()->show();
        toggle.historyButton()->click();
        // Clears the calls made while opening the panel, so only those caused by the flow change
        // are counted.
        root.calls.clear();

        // Leaving the text flow with the panel open asks the root to hide it once. It also
        // unchecks the button, hides the view and clears the stored visibility flag.
        toggle.flowDidChange(ActiveFlowType::docTranslator);
        QCOMPARE(root.calls, QStringList{QStringLiteral("hide")});
        QVERIFY(!toggle.historyButton()->isChecked());
        QVERIFY(!toggle.view()->isVisible());
        QVERIFY(!quorl::app::appStateReadable()->isHistoryToggleVisible());

        // Between two other flows nothing more happens.
        toggle.flowDidChange(ActiveFlowType::siteTranslator);
        // The panel is already hidden, so moving between two other flows adds no call.
        QCOMPARE(root.calls.size(), 1);

        // Back on the text flow the toggle shows, its panel still closed.
        toggle.flowDidChange(ActiveFlowType::textTranslator);
        QVERIFY(toggle.view()->isVisible());
        QVERIFY(!toggle.historyButton()->isChecked());
        QVERIFY(quorl::app::appStateReadable()->isHistoryToggleVisible());
        // There is still one call, so returning to the text flow does not ask the root to show the
        // panel.
        QCOMPARE(root.calls.size(), 1);
    }

    // What is drawn: icon and title both in the primary colour while on, in
    // the text colour of the moment while off (also after a live switch to
    // dark), and no frame around the button in either state.
    void drawsTitleAndIconInTheStateColourWithoutAFrame() {
        // Appearance is a process-wide instance, and the test forces Light both first and last so
        // later tests see the light palette.
        auto& appearance = platform::Appearance::instance();
        appearance.force(platform::Appearance::Scheme::Light);
        HistoryToggleController toggle(testsupport::screenServices());
        // Polled, because the forced scheme may reach the view's palette only through the event
        // loop.
        QTRY_COMPARE(toggle.view()->palette().color(QPalette::WindowText),
                     platform::Appearance::lightPalette().color(QPalette::WindowText));
        QWidget* view = toggle.view();
        view->resize(220, 50);
        view->show();
        QToolButton* button = toggle.historyButton();
        // Grabs the whole view on every call and measures the given child's rectangle mapped into
        // view coordinates.
        const auto drawn = [&](QWidget* part) {
            const QImage image = view->grab().toImage();
            return inkOf(image, QRect(part->mapTo(view, QPoint(0, 0)), part->size()));
        };
        // Compares the two outermost pixel rows and columns on each side of the button with its
        // top-left pixel; any differing pixel counts as a frame.
        const auto frameIsPlain = [&] {
            const QImage image = view->grab().toImage();
            const QRect r(button->mapTo(view, QPoint(0, 0)), button->size());
            const QColor background = image.pixelColor(r.topLeft());
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y : {r.top(), r.top() + 1, r.bottom() - 1, r.bottom()})
                    if (image.pixelColor(x, y) != background)
                        return false;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x : {r.left(), r.left() + 1, r.right() - 1, r.right()})
                    if (image.pixelColor(x, y) != background)
                        return false;
            return true;
        };
        const QColor lightText = platform::Appearance::lightPalette().color(QPalette::WindowText);
        const QColor darkText = platform::Appearance::darkPalette().color(QPalette::WindowText);

        QVERIFY(near(drawn(toggle.historyButtonTitle()), lightText));
        QVERIFY(near(drawn(toggle.historyButtonIcon()), lightText));
        QVERIFY(frameIsPlain());

        button->click();
        QVERIFY(isPrimaryShade(toggle.highlightColor()));
        QVERIFY(near(drawn(toggle.historyButtonTitle()), toggle.highlightColor()));
        QVERIFY(near(drawn(toggle.historyButtonIcon()), toggle.highlightColor()));
        QVERIFY(frameIsPlain());

        button->click();
        appearance.force(platform::Appearance::Scheme::Dark); // off, no click after it
        // Polled, because the repaint after the switch to dark may come later.
        QTRY_VERIFY(near(drawn(toggle.historyButtonTitle()), darkText));
        QVERIFY(near(drawn(toggle.historyButtonIcon()), darkText));
        button->click();
        QVERIFY(isPrimaryShade(toggle.highlightColor()));
        QVERIFY(near(drawn(toggle.historyButtonTitle()), toggle.highlightColor()));
        QVERIFY(frameIsPlain());
        appearance.force(platform::Appearance::Scheme::Light); // on stays on
        // While checked, the button's palette text colour still follows the scheme back to light,
        // and the highlight is again a primary shade that reads on the light window.
        QTRY_COMPARE(button->palette().color(QPalette::WindowText), lightText);
        QVERIFY(isPrimaryShade(toggle.highlightColor()));
        QVERIFY(near(drawn(toggle.historyButtonIcon()), toggle.highlightColor()));
        button->click();
        QVERIFY(near(drawn(toggle.historyButtonIcon()), lightText));
    }

    // In a bar of the main window's height the button, and with it the focus
    // ring drawn on its edge, holds the icon and the title whole.
    void theButtonHoldsItsIconAndTitle() {
        HistoryToggleController toggle(testsupport::screenServices());
        QWidget* view = toggle.view();
        view->resize(220, 42);
        view->show();
        // Waits for the window to be exposed so the children's geometry is laid out before their
        // rectangles are compared.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const QRect button(QPoint(0, 0), toggle.historyButton()->size());
        for (QLabel* part : {toggle.historyButtonIcon(), toggle.historyButtonTitle()}) {
            // Each label, mapped into button coordinates, must lie inside the button and be at
            // least as tall as its size hint.
            const QRect area(part->mapTo(toggle.historyButton(), QPoint(0, 0)), part->size());
            QVERIFY(button.contains(area));
            QVERIFY(part->height() >= part->sizeHint().height());
        }
        // The icon must be at least 20 pixels tall.
        QVERIFY(toggle.historyButtonIcon()->height() >= 20);
    }

    void startsFromTheStoredFlags() {
        // Both flags are set before construction, so the toggle is built hidden and checked.
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
        quorl::app::appStateWritable()->setIsHistoryToggleVisible(false);
        HistoryToggleController toggle(testsupport::screenServices());
        QWidget* view = toggle.view();
        QVERIFY(view->isHidden());
        QVERIFY(toggle.historyButton()->isChecked());
        QVERIFY2(isPrimaryShade(toggle.highlightColor()), qPrintable(toggle.highlightColor().name()));
        // Placing the bar in the window shows it; attaching hides it again.
        QWidget window;
        view->setParent(&window);
        view->show();
        // didAttach applies the stored visibility flag again and hides the view that show()
        // revealed.
        toggle.didAttach();
        QVERIFY(view->isHidden());
        // With no root the click changes only the button and its colours.
        toggle.historyButton()->click();
        QVERIFY(!toggle.historyButton()->isChecked());
        // The flag stays true because, with no root, nothing calls hideSlidePanel.
        QVERIFY(quorl::app::appStateReadable()->isSidePanelShown());
    }
};

QUORINDEL_TEST(HistoryToggleTest)
#include "tst_HistoryToggle.moc"
