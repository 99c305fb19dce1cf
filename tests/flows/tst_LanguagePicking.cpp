#include "RootFixture.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/Popover.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "platform/UserDefaults.h"
#include "resources/ImageAssets.h"
#include "services/doc/DocTranslatorService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"
#include "support/TestMain.h"
#include "shell/RootViewController.h"
#include "support/RegistryScreens.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

LanguageItem catalogueItem(const QString& code) {
    return *quorl::service::languageStore()->language(code);
}

QStringList codesOf(const QList<LanguageItem>& items) {
    QStringList codes;
    for (const LanguageItem& item : items)
        codes << item.code();
    return codes;
}

QStringList resultNames(const LanguagePickerController& picker) {
    QStringList names;
    for (LanguageCell* cell : picker.searchResultCells())
        names << cell->text();
    return names;
}

// The results panel holds its list exactly: no empty strip under a short
// list, no scrolling while the list is shorter than the panel's limit.
bool resultsFitTheirPanel(const LanguagePickerController& picker) {
    const auto* panel = qobject_cast<const QFrame*>(picker.searchPanel());
    const auto* scroll = panel->findChild<QScrollArea*>();
    int list = 0;
    for (const LanguageCell* cell : picker.searchResultCells())
        list += cell->height();
    // 16 above and below the list, inside the panel's frame.
    const int wanted = list + 32 + 2 * panel->frameWidth();
    if (wanted <= LanguagePickerController::kSearchPanelMaxHeight)
        return panel->height() == wanted && scroll->viewport()->height() == list &&
               scroll->verticalScrollBar()->maximum() == 0;
    return panel->height() == LanguagePickerController::kSearchPanelMaxHeight &&
           scroll->verticalScrollBar()->maximum() > 0;
}

QStringList storedSuggestions() {
    return platform::UserDefaults::standard()
        .stringListValue(QStringLiteral("suggestedLanguageCodes"))
        .value_or(QStringList{});
}

} // namespace

class LanguagePickingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<LocalRootHome>(); }
    void cleanup() { home.reset(); }

    void suggestionsAreRecentFirstUniqueAndAtMostNine() {
        auto text = quorl::service::textTranslatorService();
        auto model = LanguagePickerModelFactory::make(LanguageRole::target, text, testsupport::screenServices().languageStore());
        // Nothing stored: the constant English item.
        QCOMPARE(codesOf(model->suggestedLanguages()), QStringList{"en"});
        int events = 0;
        model->setOnEvent([&](LanguagePickerEvent) { ++events; });
        const QStringList picks{"de", "fr", "it", "es", "ja", "ko", "ru", "uk", "pt", "de", "ka"};
        for (const QString& code : picks)
            model->select(catalogueItem(code));
        const QStringList expected{"ka", "de", "pt", "uk", "ru", "ko", "ja", "es", "it"};
        QCOMPARE(codesOf(model->suggestedLanguages()), expected);
        QCOMPARE(storedSuggestions(), expected);
        QCOMPARE(events, picks.size());
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("ka"));
        QVERIFY(platform::UserDefaults::standard().dataValue("textTranslator.targetLanguage"));

        // The automatic item is set on the pair but never suggested.
        auto source = LanguagePickerModelFactory::make(LanguageRole::source, text, testsupport::screenServices().languageStore());
        QVERIFY(source->offersAutoDetect());
        QCOMPARE(source->languages().first(), LanguageItem::autoDetect());
        QVERIFY(!model->languages().contains(LanguageItem::autoDetect()));
        source->select(LanguageItem::autoDetect());
        QCOMPARE(text->sourceLanguage(), LanguageItem::autoDetect());
        QCOMPARE(storedSuggestions(), expected);
    }

    void storedSuggestionsAreFilteredByThePair() {
        platform::UserDefaults::standard().setStringList("suggestedLanguageCodes",
                                                         {"auto", "xx", "ka", "de"});
        auto image = quorl::service::imageTranslatorService();
        auto model = LanguagePickerModelFactory::make(LanguageRole::source, image, testsupport::screenServices().languageStore());
        QCOMPARE(codesOf(model->suggestedLanguages()), QStringList({"ka", "de"}));
        // Georgian is not read by the image recognizer.
        model->configure(LanguageRole::source, image);
        QCOMPARE(codesOf(model->suggestedLanguages()), QStringList{"de"});
        platform::UserDefaults::standard().setStringList("suggestedLanguageCodes", {"auto"});
        model->configure(LanguageRole::target, image);
        QCOMPARE(codesOf(model->suggestedLanguages()), QStringList{"en"});
    }

    void pickerColumnsAndSearch() {
        auto text = quorl::service::textTranslatorService();
        LanguagePickerController picker(
            LanguagePickerModelFactory::make(LanguageRole::target, text, testsupport::screenServices().languageStore()));
        picker.view()->resize(600, 500);
        // The catalogue reads row by row over three columns.
        const auto all = picker.allColumns();
        const int total = all[0].size() + all[1].size() + all[2].size();
        QCOMPARE(all[0].size(), (total + 2) / 3);
        QCOMPARE(all[2].size(), total / 3);
        QCOMPARE(all[1].first()->languageItem(), text->availableLanguages().at(1));
        QVERIFY(!all[0].first()->languageItem().code().isEmpty());

        QTest::keyClicks(picker.searchField(), "g");
        QVERIFY(!picker.isSearchResultsShown());
        QTest::keyClicks(picker.searchField(), "E");
        QVERIFY(picker.isSearchResultsShown());
        QStringList names;
        for (LanguageCell* cell : picker.searchResultCells())
            names << cell->text();
        QCOMPARE(names, QStringList({"Georgian", "German"}));
        QVERIFY(picker.searchPanel()->height() <= LanguagePickerController::kSearchPanelMaxHeight);
        QTest::keyClicks(picker.searchField(), "x");
        QVERIFY(!picker.isSearchResultsShown());
        QVERIFY(!LanguagePickerController::matchesQuery(LanguageItem::autoDetect(), "au"));
        QVERIFY(!LanguagePickerController::matchesQuery(catalogueItem("de"), "erm"));
    }

    // Only the entry that reads as the chosen one is marked: the suggested
    // "English" and the catalogue's "English (United States)" share code and
    // name but are two entries.
    void onlyTheChosenEntryIsMarked() {
        auto text = quorl::service::textTranslatorService();
        text->selectTarget(LanguageItem::en());
        LanguagePickerController picker(
            LanguagePickerModelFactory::make(LanguageRole::target, text, testsupport::screenServices().languageStore()));
        picker.view()->resize(600, 500);
        const auto marked = [&] {
            QStringList names;
            for (const auto& columns : {picker.suggestedColumns(), picker.allColumns()})
                for (const auto& column : columns)
                    for (LanguageCell* cell : column)
                        if (cell->isCheckmarkShown())
                            names << cell->text();
            return names;
        };
        QCOMPARE(marked(), QStringList{"English"});
        text->selectTarget(catalogueItem("en"));
        picker.configure(LanguageRole::target, text);
        QVERIFY(!marked().isEmpty());
        QVERIFY(!marked().contains("English"));
    }

    void cellStatesAndClicks() {
        LanguageCell cell(catalogueItem("de"), QFont(), Qt::black);
        cell.resize(200, 24);
        int clicks = 0;
        cell.onClick = [&](const LanguageItem& item) {
            QCOMPARE(item.code(), QStringLiteral("de"));
            ++clicks;
        };
        QCOMPARE(cell.text(), QStringLiteral("German"));
        // The mark is the plain check symbol in the accent colour.
        const QColor accent = cell.palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(cell.checkmarkPixmap().toImage(),
                 ImageAssets::symbol(QStringLiteral("checkmark"), accent).pixmap(18, 18).toImage());
        cell.setSelected(true);
        cell.setSelected(true);
        QVERIFY(cell.isCheckmarkShown() && cell.isTinted());
        cell.setDisabled(true);
        QVERIFY(cell.isCheckmarkShown() && !cell.isTinted());
        QCOMPARE(cell.opacity(), 0.5);
        QTest::mouseClick(&cell, Qt::LeftButton);
        QCOMPARE(clicks, 0);
        cell.setDisabled(false);
        QCOMPARE(cell.currentTextColor(), QColor(Qt::black));
        QCOMPARE(cell.opacity(), 1.0);
        // Released outside: nothing.
        QTest::mousePress(&cell, Qt::LeftButton);
        QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(500, 5));
        QCOMPARE(clicks, 0);
        QTest::mouseClick(&cell, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // Opened from the source title: the title shows the whole prompt, the
    // first keys typed go to the search, and one or two results fill their
    // panel exactly.
    void searchTakesTheFirstKeysAndItsPanelFitsTheResults() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        openLanguagePicker(root, LanguageRole::source);
        if (QTest::currentTestFailed())
            return;
        auto* bar = qobject_cast<LanguageSwitchController*>(
            root.controllerInCache(ControllerID::languageSwitch));
        auto* title = bar->languageButton(LanguageRole::source)->findChild<QLabel*>();
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Select the source language"));
        QTRY_VERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));

        LanguagePickerController* picker = root.languagePicker();
        QTest::keyClicks(QApplication::focusWidget(), "ger");
        QCOMPARE(resultNames(*picker), QStringList{"German"});
        QTRY_VERIFY(resultsFitTheirPanel(*picker));
        QTest::keyClick(picker->searchField(), Qt::Key_Backspace);
        QCOMPARE(resultNames(*picker), QStringList({"Georgian", "German"}));
        QTRY_VERIFY(resultsFitTheirPanel(*picker));
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), "ma");
        QVERIFY(resultNames(*picker).size() > 8);
        QTRY_VERIFY(resultsFitTheirPanel(*picker));
    }

    // From the keyboard alone: typing filters, Return picks the first result
    // or the highlighted cell, the arrows move a drawn highlight over the
    // results or the grid (row by row, across the columns), and Escape
    // closes without a pick. A pick closes the picker.
    void keyboardFiltersMovesPicksAndCloses() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto text = quorl::service::textTranslatorService();
        const auto open = [&] { openLanguagePicker(root, LanguageRole::target); };
        const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        const auto closed = [&] {
            return !root.languagePickerPopover() || !root.languagePickerPopover()->isShown();
        };

        // "germ", Return: the only result.
        open();
        QTest::keyClicks(QApplication::focusWidget(), "germ");
        key(Qt::Key_Return);
        QVERIFY(closed());
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("de"));

        // "ge": Down highlights Georgian, Down again German; Up goes back.
        open();
        LanguagePickerController* picker = root.languagePicker();
        QTest::keyClicks(QApplication::focusWidget(), "ge");
        QCOMPARE(resultNames(*picker), QStringList({"Georgian", "German"}));
        QVERIFY(!picker->highlightedCell());
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down); // stays on the last
        QVERIFY(picker->highlightedCell());
        QCOMPARE(picker->highlightedCell()->text(), QStringLiteral("German"));
        // The highlight is drawn: the accent fills the cell.
        const QColor accent = picker->view()->palette().color(QPalette::Active, QPalette::Highlight);
        const QImage drawn = picker->highlightedCell()->grab().toImage();
        QCOMPARE(drawn.pixelColor(drawn.width() - 3, drawn.height() / 2), accent);
        key(Qt::Key_Up);
        QCOMPARE(picker->highlightedCell()->text(), QStringLiteral("Georgian"));
        QVERIFY(!picker->searchResultCells().last()->isHighlighted());
        // Typing again starts from no highlight.
        QTest::keyClicks(QApplication::focusWidget(), "r");
        QVERIFY(!picker->highlightedCell());
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QVERIFY(closed());
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("de"));

        // The grid, with nothing typed: Right reads across, Down moves a row.
        open();
        const auto all = picker->allColumns();
        const auto suggested = picker->suggestedColumns();
        QCOMPARE(suggested[0].size(), 1); // German, then English
        QCOMPARE(suggested[1].size(), 1);
        key(Qt::Key_Down);
        QCOMPARE(picker->highlightedCell(), suggested[0][0]);
        key(Qt::Key_Right);
        QCOMPARE(picker->highlightedCell(), suggested[1][0]);
        key(Qt::Key_Down); // into the catalogue, same column
        QCOMPARE(picker->highlightedCell(), all[1][0]);
        key(Qt::Key_Right);
        key(Qt::Key_Right); // past the row's end: the next row's first
        QCOMPARE(picker->highlightedCell(), all[0][1]);
        key(Qt::Key_Down);
        key(Qt::Key_Left); // before the row's start: the row above's last
        QCOMPARE(picker->highlightedCell(), all[2][1]);
        const LanguageItem chosen = all[2][1]->languageItem();
        key(Qt::Key_Return);
        QVERIFY(closed());
        QCOMPARE(text->targetLanguage(), chosen);

        // Escape closes and picks nothing.
        open();
        key(Qt::Key_Down);
        key(Qt::Key_Escape);
        QVERIFY(closed());
        QCOMPARE(text->targetLanguage(), chosen);
    }

    // Up and Down pass over a disabled cell to the next one in the same
    // column; Left and Right pass over it in reading order.
    void arrowsKeepTheColumnPastADisabledCell() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        openLanguagePicker(root, LanguageRole::target);
        if (QTest::currentTestFailed())
            return;
        const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        LanguagePickerController* picker = root.languagePicker();
        const auto all = picker->allColumns();
        QVERIFY(all.size() == 3 && all[1].size() >= 4 && !all[2].isEmpty());
        all[1][1]->setDisabled(true);
        all[1][2]->setDisabled(true);
        all[2][0]->setDisabled(true);

        // Down to the catalogue's first cell (past the suggestions, if any).
        key(Qt::Key_Down);
        if (picker->highlightedCell() != all[0][0])
            key(Qt::Key_Down);
        QCOMPARE(picker->highlightedCell(), all[0][0]);
        key(Qt::Key_Right);
        QCOMPARE(picker->highlightedCell(), all[1][0]);
        key(Qt::Key_Down); // over two disabled cells, in the same column
        QCOMPARE(picker->highlightedCell(), all[1][3]);
        key(Qt::Key_Up);
        QCOMPARE(picker->highlightedCell(), all[1][0]);
        key(Qt::Key_Right); // over the disabled cell to the next row's first
        QCOMPARE(picker->highlightedCell(), all[0][1]);
        key(Qt::Key_Left);
        QCOMPARE(picker->highlightedCell(), all[1][0]);
        key(Qt::Key_Escape);
    }

    void switchBarShowsSwapsAndPicksThroughTheRoot() {
        RootViewController root;
        root.view()->resize(900, 700);
        root.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.view()));
        auto* bar = qobject_cast<LanguageSwitchController*>(
            root.controllerInCache(ControllerID::languageSwitch));
        QVERIFY(bar);
        auto text = quorl::service::textTranslatorService();

        // Auto-detect → English: shown, swap disabled.
        QCOMPARE(bar->titleText(LanguageRole::source), LanguageItem::autoDetect().localizedName());
        QCOMPARE(bar->titleText(LanguageRole::target), QStringLiteral("English"));
        QVERIFY(!bar->swapButton()->isEnabled());
        QCOMPARE(bar->swapIconOpacity(), 0.3);

        // A change made elsewhere shows at once; German ↔ English swaps.
        text->setSource(catalogueItem("de"), true);
        QCOMPARE(bar->titleText(LanguageRole::source), QStringLiteral("German"));
        QVERIFY(bar->swapButton()->isEnabled());
        QTest::mouseClick(bar->swapButton(), Qt::LeftButton);
        // The bar's buttons leave the keyboard where it was.
        QVERIFY(!bar->swapButton()->hasFocus());
        QCOMPARE(bar->titleText(LanguageRole::source), QStringLiteral("English"));
        QCOMPARE(bar->titleText(LanguageRole::target), QStringLiteral("German"));

        // Opening the target picker shows the prompt; a pick closes it once.
        int closes = 0;
        auto* targetButton = bar->languageButton(LanguageRole::target);
        QTest::mouseClick(targetButton, Qt::LeftButton);
        QVERIFY(!targetButton->hasFocus());
        QVERIFY(root.languagePickerPopover() && root.languagePickerPopover()->isShown());
        QCOMPARE(bar->titleText(LanguageRole::target),
                 QStringLiteral("Select the target language"));
        QVERIFY(bar->isTitleTinted(LanguageRole::target));
        LanguagePickerController* picker = root.languagePicker();
        QTest::keyClicks(picker->searchField(), "ge");
        LanguageCell* georgian = picker->searchResultCells().first();
        QCOMPARE(georgian->languageItem().code(), QStringLiteral("ka"));
        QTest::mouseClick(georgian, Qt::LeftButton);
        QVERIFY(!root.languagePickerPopover());
        QCOMPARE(bar->titleText(LanguageRole::target), QStringLiteral("Georgian"));
        QVERIFY(!bar->isTitleTinted(LanguageRole::target));
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("ka"));
        QCOMPARE(storedSuggestions(), QStringList({"ka", "en"}));

        // The same title again only closes; the close handler runs once.
        auto* sourceButton = bar->languageButton(LanguageRole::source);
        QVERIFY(root.showLanguagePicker(sourceButton, LanguageRole::source, [&] { ++closes; }));
        QCOMPARE(root.languagePicker(), picker); // made once, re-targeted
        QCOMPARE(picker->model().role(), LanguageRole::source);
        QVERIFY(picker->searchField()->text().isEmpty());
        QVERIFY(!root.showLanguagePicker(sourceButton, LanguageRole::source, [&] { ++closes; }));
        QCOMPARE(closes, 1);
        QVERIFY(!root.languagePickerPopover());

        // A real click on the open picker's own title closes it and does
        // not open it again.
        QTest::mouseClick(sourceButton, Qt::LeftButton);
        QVERIFY(root.languagePickerPopover()->isShown());
        QVERIFY(bar->isTitleTinted(LanguageRole::source));
        QTest::mouseClick(sourceButton, Qt::LeftButton);
        QVERIFY(!root.languagePickerPopover() || !root.languagePickerPopover()->isShown());
        QVERIFY(!bar->isTitleTinted(LanguageRole::source));
        QCOMPARE(bar->titleText(LanguageRole::source), QStringLiteral("English"));

        // Another title closes the first picker (its handler once) and opens.
        QVERIFY(root.showLanguagePicker(sourceButton, LanguageRole::source, [&] { ++closes; }));
        QVERIFY(root.showLanguagePicker(targetButton, LanguageRole::target, [&] { ++closes; }));
        QCOMPARE(closes, 2);
        // A flow switch closes it too; no pair on the audio flow.
        root.showFlow(ActiveFlowType::audioTranscriber, false);
        QCOMPARE(closes, 3);
        QVERIFY(!root.showLanguagePicker(targetButton, LanguageRole::target, [&] { ++closes; }));
        QCOMPARE(closes, 3);

        // The document flow's pair shows at once: it never detects its
        // source, so it starts from English to the locale's language (the
        // catalogue's English here).
        root.showFlow(ActiveFlowType::docTranslator, false);
        const auto doc = quorl::service::docTranslatorService();
        QCOMPARE(doc->sourceLanguage().code(), QStringLiteral("en"));
        QCOMPARE(bar->titleText(LanguageRole::target), doc->targetLanguage().localizedName());
        QCOMPARE(bar->swapButton()->isEnabled(), LanguageSwitchController::canSwap(*doc));
    }

    void imageSwapNeedsARecognisedTarget() {
        auto image = quorl::service::imageTranslatorService();
        image->setLanguages(catalogueItem("de"), catalogueItem("ka"), true);
        QVERIFY(!LanguageSwitchController::canSwap(*image));
        image->setTarget(catalogueItem("fr"), true);
        QVERIFY(LanguageSwitchController::canSwap(*image));
    }
};

QUORINDEL_TEST(LanguagePickingTest)

#include "tst_LanguagePicking.moc"
