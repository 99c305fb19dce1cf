/*
 * Drives three bar controllers through Qt Test: the option callout that lists text sizes or voice
 * speeds, the utility toolbar that opens those callouts in popovers and forwards settings and help
 * to a root host, and the flow selector whose tiles switch flows through that root. Each test
 * builds a controller and calls view() before it reads rows or tiles. It then checks selection
 * marks, button tints and the calls that RecordingRoot records. The chosen size and speed live in
 * the shared app state, which outlives a single test, so each callout and toolbar test starts by
 * resetting both to normal.
 */
#include "BarFakes.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/controls/IconTextRowActionTile.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/Popover.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/CalloutOptionController.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QLabel>
#include <QTest>

using barfakes::RecordingRoot;

namespace {

// Keeps the order that itemViews() returns, so comparing the result with a literal list also
// checks the row order; the tests call view() on the controller before reading it.
QStringList rowTitles(const CalloutOptionController& callout) {
    QStringList titles;
    for (const CalloutOptionItemView* row : callout.itemViews())
        titles << row->label()->text();
    return titles;
}

// Collects each marked row's optionIndex, not its position in itemViews(). With one row marked the
// result has one entry, e.g. {2} when the text size is Normal.
QList<int> selectedRows(const CalloutOptionController& callout) {
    QList<int> selected;
    for (const CalloutOptionItemView* row : callout.itemViews())
        if (row->isSelected())
            selected << row->optionIndex();
    return selected;
}

// Counts the settings store's text-size announcements.
struct TextSizeEvents {
    // Rises only for translationTextSizeChanged; voice-speed and other app-state events are not
    // counted.
    int count = 0;
    SubscriptionToken token;
    TextSizeEvents() {
        // The lambda captures this, and the destructor unsubscribes with the same token, so the
        // counter must stay alive for as long as the subscription is used within one test.
        token = quorl::app::appStateReadable()->subscribe([this](AppStateEvent event) {
            if (event == AppStateEvent::translationTextSizeChanged)
                ++count;
        });
    }
    ~TextSizeEvents() { quorl::app::appStateReadable()->unsubscribe(token); }
};

} // namespace

// Checks the callout on its own, built through the templated make with a getter and a setter
// lambda, against either no-op lambdas or the app state.
class OptionCalloutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before every test function. aPressWritesAndMarksAtOnce relies on Normal,
    // row 2, being the starting mark.
    void init() {
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeOption::normal);
        quorl::app::appStateWritable()->setTranslationVoiceSpeed(VoiceSpeedOption::normal);
    }

    // The getters return default-constructed options and the setters discard their argument, so
    // only the option type decides the rows: five text sizes and four speeds.
    void rowsStandInTheOptionsOrder() {
        std::unique_ptr<CalloutOptionController> sizes(
            CalloutOptionController::make<TextSizeOption>([] { return TextSizeOption(); },
                                                          [](TextSizeOption) {}));
        sizes->view();
        QCOMPARE(rowTitles(*sizes),
                 (QStringList{"Very small", "Small", "Normal", "Large", "Very large"}));
        // Both lists share the same width, and their heights differ between the five-row and the
        // four-row list.
        QCOMPARE(sizes->view()->size(), QSize(172, 188));

        std::unique_ptr<CalloutOptionController> speeds(
            CalloutOptionController::make<VoiceSpeedOption>([] { return VoiceSpeedOption(); },
                                                            [](VoiceSpeedOption) {}));
        speeds->view();
        QCOMPARE(rowTitles(*speeds), (QStringList{"0.5x", "0.75x", "1x", "1.5x"}));
        QCOMPARE(speeds->view()->size(), QSize(172, 156));
    }

    // The callout is wired to the app state, and TextSizeEvents counts what the store announces.
    void aPressWritesAndMarksAtOnce() {
        TextSizeEvents events;
        std::unique_ptr<CalloutOptionController> callout(
            CalloutOptionController::make<TextSizeOption>(
                [] { return quorl::app::appStateReadable()->translationTextSize(); },
                [](TextSizeOption option) {
                    quorl::app::appStateWritable()->setTranslationTextSize(option);
                }));
        QWidget* view = callout->view();
        view->show();
        // Showing the view reads the getter, which returns the normal size set in init.
        QCOMPARE(selectedRows(*callout), QList<int>{2});
        CalloutOptionItemView* largest = callout->itemViews().at(4);
        // Taken before the press so the test can show that marking changes the label colour,
        // instead of the row already using the window colour.
        const QColor unmarked = largest->labelColor();

        // The press itself chooses, before any release.
        QTest::mousePress(largest, Qt::LeftButton);
        QCOMPARE(quorl::app::appStateReadable()->translationTextSize(),
                 TextSizeOption(TextSizeOption::veryLarge));
        QCOMPARE(events.count, 1);
        QCOMPARE(selectedRows(*callout), QList<int>{4});
        // A marked row draws its label in the palette's Window colour.
        QCOMPARE(largest->labelColor(), view->palette().color(QPalette::Window));
        QVERIFY(largest->labelColor() != unmarked);
        QTest::mouseRelease(largest, Qt::LeftButton);

        // The marked row pressed again still writes.
        QTest::mouseClick(largest, Qt::LeftButton);
        // The count reaches 2, so a press on the row that is already marked is not filtered out
        // before the write.
        QCOMPARE(events.count, 2);

        // A value changed elsewhere shows at the next appearance.
        view->hide();
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeOption::small);
        // While the view is hidden the marks are not refreshed: row 4 stays marked although the
        // store now holds small.
        QCOMPARE(selectedRows(*callout), QList<int>{4});
        view->show();
        // Showing the view again reads the getter, and row 1, Small, becomes the only mark.
        QCOMPARE(selectedRows(*callout), QList<int>{1});
    }
};

// Each test builds the toolbar from the factory's model and the test screen services, then shows
// it inside a window local to that test.
class UtilityToolbarTest : public QObject {
    Q_OBJECT

    static QWidget* showToolbar(UtilityToolbarController& toolbar, QWidget& window) {
        // Places the bar in a shown 300x60 window before the tests send clicks and mouse presses
        // to its buttons.
        QWidget* bar = toolbar.view();
        bar->setParent(&window);
        window.resize(300, 60);
        window.show();
        bar->show();
        return bar;
    }

private Q_SLOTS:
    void init() {
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeOption::normal);
        quorl::app::appStateWritable()->setTranslationVoiceSpeed(VoiceSpeedOption::normal);
    }

    // A click checks the button, changes its tint from label to accent and shows the text-size
    // popover with Normal, row 2, marked.
    void theTextSizeCalloutOpensAtItsButton() {
        QWidget window;
        UtilityToolbarController toolbar(UtilityToolbarModelFactory::make(), testsupport::screenServices());
        showToolbar(toolbar, window);
        TintedSymbolButton* button = toolbar.textSizeButton();
        QVERIFY(!button->isChecked());
        QCOMPARE(button->tint(), TintedSymbolButton::Tint::label);
        QCOMPARE(customTooltip(button), std::optional<QString>("Text size"));

        button->click();
        QVERIFY(button->isChecked());
        QCOMPARE(button->tint(), TintedSymbolButton::Tint::accent);
        QVERIFY(toolbar.textSizePopover()->isShown());
        QCOMPARE(selectedRows(*toolbar.textSizeCallout()), QList<int>{2});

        // The fifth size is written at once and the callout stays open.
        QTest::mousePress(toolbar.textSizeCallout()->itemViews().at(4), Qt::LeftButton);
        // rawValue 4 matches the index of the pressed row, and the popover is still shown after
        // the write.
        QCOMPARE(quorl::app::appStateReadable()->translationTextSize().rawValue(), 4);
        QVERIFY(toolbar.textSizePopover()->isShown());

        // A press elsewhere closes it and the button goes off; the other
        // button is untouched.
        QTest::mousePress(toolbar.settingsButton(), Qt::LeftButton);
        // Pressing the settings button hides the popover and resets both the check state and the
        // tint of the text-size button.
        QVERIFY(!toolbar.textSizePopover()->isShown());
        QVERIFY(!button->isChecked());
        QCOMPARE(button->tint(), TintedSymbolButton::Tint::label);
        QVERIFY(!toolbar.voiceSpeedButton()->isChecked());
        // The release is sent only after the checks, so the assertions see what the press alone
        // did.
        QTest::mouseRelease(toolbar.settingsButton(), Qt::LeftButton);
    }

    void theVoiceSpeedCalloutClosesFromItsButton() {
        QWidget window;
        UtilityToolbarController toolbar(UtilityToolbarModelFactory::make(), testsupport::screenServices());
        showToolbar(toolbar, window);
        TintedSymbolButton* button = toolbar.voiceSpeedButton();
        // Called directly, without click(), the button keeps its unchecked state.
        toolbar.buttonPressed(button); // unchanged state: off, nothing opens
        QVERIFY(!toolbar.voiceSpeedPopover()->isShown());
        // click() checks the button, and the speed popover then shows.
        button->click();
        QVERIFY(toolbar.voiceSpeedPopover()->isShown());
        // Row 0 is the slowest speed, half.
        QTest::mousePress(toolbar.voiceSpeedCallout()->itemViews().at(0), Qt::LeftButton);
        QCOMPARE(quorl::app::appStateReadable()->translationVoiceSpeed(),
                 VoiceSpeedOption(VoiceSpeedOption::half));
        // A press on the open callout's own button only closes it.
        QTest::mouseClick(button, Qt::LeftButton);
        // Pressing the button a second time hides the popover and unchecks the button, and it does
        // not reopen the popover.
        QVERIFY(!toolbar.voiceSpeedPopover()->isShown());
        QVERIFY(!button->isChecked());
    }

    // Settings and help do not open popovers; they are forwarded to the root host as calls.
    void settingsAndHelpGoThroughTheRoot() {
        QWidget window;
        UtilityToolbarController toolbar(UtilityToolbarModelFactory::make(), testsupport::screenServices());
        showToolbar(toolbar, window);
        // The help button starts hidden, yet the programmatic click() below still reaches the
        // root.
        QVERIFY(toolbar.infoWindowButton()->isHidden());

        // Without a root only the button flips.
        toolbar.settingsButton()->click();
        QVERIFY(toolbar.settingsButton()->isChecked());
        // The second click unchecks the button again, so the click made with a root attached
        // starts from off.
        toolbar.settingsButton()->click();

        RecordingRoot root;
        toolbar.setRootHost(&root);
        toolbar.settingsButton()->click();
        toolbar.infoWindowButton()->click();
        // RecordingRoot stores one entry per click, in call order.
        QCOMPARE(root.calls, (QStringList{"settings", "help"}));

        // The root reports the windows; the tint follows.
        toolbar.setSettingsButtonActive(false);
        QVERIFY(!toolbar.isSettingsButtonActive());
        QCOMPARE(toolbar.settingsButton()->tint(), TintedSymbolButton::Tint::label);
        toolbar.setHelpButtonActive(true);
        QVERIFY(toolbar.isHelpButtonActive());
        QCOMPARE(toolbar.infoWindowButton()->tint(), TintedSymbolButton::Tint::accent);
    }
};

class FlowSelectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Gives the expected starting tile for each flow: text, image and audio select tiles 0, 2 and
    // 4, and settings, which has no tile of its own, yields tile 0.
    void theTilesAndTheStartingSelection_data() {
        QTest::addColumn<ActiveFlowType>("flow");
        QTest::addColumn<int>("selected");
        QTest::newRow("text") << ActiveFlowType::textTranslator << 0;
        QTest::newRow("image") << ActiveFlowType::imageTranslator << 2;
        QTest::newRow("audio") << ActiveFlowType::audioTranscriber << 4;
        QTest::newRow("settings") << ActiveFlowType::settings << 0;
    }
    void theTilesAndTheStartingSelection() {
        QFETCH(ActiveFlowType, flow);
        QFETCH(int, selected);
        // The factory receives only the active flow, and the tile selection comes from it.
        FlowSelectorController selector(FlowSelectorModelFactory::make(flow));
        selector.view();
        const QList<IconTextRowActionTile*> tiles = selector.tiles();
        // Five tiles for every flow, and exactly the expected one is selected.
        QCOMPARE(tiles.size(), 5);
        for (int i = 0; i < tiles.size(); ++i)
            QCOMPARE(tiles.at(i)->isSelected(), i == selected);
        QCOMPARE(tiles.at(3)->titleLabel()->text(), QStringLiteral("Translate websites"));
        QCOMPARE(tiles.at(3)->subtitleLabel()->text(), QStringLiteral("translate websites"));
        QCOMPARE(tiles.at(1)->subtitleLabel()->text(), QStringLiteral("PDF, DOCX, PPTX and more"));
    }

    void clicksAreIgnoredDuringASwitch() {
        RecordingRoot root;
        FlowSelectorController selector(FlowSelectorModelFactory::make(ActiveFlowType::textTranslator));
        selector.setRootHost(&root);
        selector.view();

        selector.selectFlow(0); // the flow shown: nothing
        QVERIFY(root.calls.isEmpty());

        // The click moves the model index and the tile mark at once, and it leaves the selector
        // transitioning.
        QTest::mouseClick(selector.tiles().at(1), Qt::LeftButton);
        QCOMPARE(selector.model()->selectedIndex(), 1);
        QVERIFY(selector.tiles().at(1)->isSelected());
        QVERIFY(selector.isTransitioning());
        // The root starts the switch and tells the bar, which changes nothing.
        selector.flowDidChange(ActiveFlowType::docTranslator);
        QTest::mouseClick(selector.tiles().at(2), Qt::LeftButton);
        // Only the first click reached the root; the click on tile 2 during the switch left no
        // call.
        QCOMPARE(root.calls, QStringList{"show docTranslator animated"});
        QCOMPARE(selector.model()->selectedIndex(), 1);

        // finishSwitch on RecordingRoot ends the transition, so the next click reaches the root
        // again.
        root.finishSwitch();
        QVERIFY(!selector.isTransitioning());
        QTest::mouseClick(selector.tiles().at(2), Qt::LeftButton);
        // Tile 2 maps to imageTranslator, just as it is the starting tile of that flow in the data
        // above.
        QCOMPARE(root.calls.last(), QStringLiteral("show imageTranslator animated"));
    }

    void theSelectionFollowsSwitchesFromElsewhere() {
        FlowSelectorController selector(FlowSelectorModelFactory::make(ActiveFlowType::textTranslator));
        selector.view();
        // With no root host set, an outside switch to docTranslator still moves the mark to tile
        // 1.
        selector.flowDidChange(ActiveFlowType::docTranslator);
        QVERIFY(selector.tiles().at(1)->isSelected());
        QVERIFY(!selector.tiles().at(0)->isSelected());
        // A flow without a tile changes nothing.
        selector.flowDidChange(ActiveFlowType::settings);
        QCOMPARE(selector.model()->selectedIndex(), 1);
    }

    // The event callback fires only when the index actually changes.
    void theModelAnnouncesOnlyChanges() {
        const auto model = FlowSelectorModelFactory::make(ActiveFlowType::textTranslator);
        int events = 0;
        model->setOnEvent([&](const FlowSelectorEvent&) { ++events; });
        // The text flow already holds index 0, so this set raises no event; moving to 3 raises
        // exactly one.
        model->setSelectedIndex(0);
        QCOMPARE(events, 0);
        model->setSelectedIndex(3);
        QCOMPARE(events, 1);
    }
};

// Registers each suite with the shared test main. The moc include supplies the Q_OBJECT code for
// classes defined in this .cpp file.
QUORINDEL_TEST(OptionCalloutTest)
QUORINDEL_TEST(UtilityToolbarTest)
QUORINDEL_TEST(FlowSelectorTest)
#include "tst_FlowBars.moc"
