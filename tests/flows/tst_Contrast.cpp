/*
 * Checks that text and control edges in many parts of the interface stand out from what lies
 * behind them, by grabbing real windows and measuring their pixels. Each test row names a place;
 * its branch builds and shows the screen that draws that place, then records one or more Drawn
 * entries: the grabbed image, the area to measure and, optionally, a wider area from which the
 * background colour is taken. After the branches, one loop measures every entry against a fixed
 * minimum ratio. The appearance is forced before any screen is built, and cleanup forces light
 * again and closes every window, so each row starts from the same state.
 */
#include "RootFixture.h"
#include "SettingsFixture.h"
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/controls/IconTextRowActionTile.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/HistoryToggleController.h"
#include "flows/onboarding/OnboardingAllowShortcutsController.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/onboarding/OnboardingUseShortcutsController.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "flows/panels/HistoryController.h"
#include "flows/settings/SettingsController.h"
#include "flows/rating/FeedbackMail.h"
#include "flows/rating/RatingViewController.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/doc/DocTranslatorModelImpl.h"
#include "flows/translators/doc/FileRecord.h"
#include "flows/translators/doc/FileRecordCell.h"
#include "flows/translators/doc/FileRecordListModel.h"
#include "platform/AppPaths.h"
#include "resources/Localizable.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "platform/Appearance.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "shell/AboutWindowController.h"
#include "shell/MainWindow.h"
#include "shell/RatingWindowController.h"
#include "support/DrawnContrast.h"
#include "support/RegistryScreens.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using platform::Appearance;

namespace {

// What one place draws: the grabbed window and the area measured in it,
// against the most common colour of `background` (the area itself when
// empty).
struct Drawn {
    // The whole grabbed window, so area and background are both in this image's coordinates.
    QImage image;
    // Pixels whose contrast is measured: text, an indicator or a border line.
    QRect area;
    // Where the background colour is sampled; left empty when the measured area itself has enough
    // background around its marks.
    QRect background;
};

// Three German-to-English records, so the history panel has rows to draw.
void addThreeHistoryEntries() {
    // The history store is shared, so these records are still there when a history panel is built
    // later in the same row.
    auto store = quorl::service::translationHistoryService();
    const auto language = [](const char* code) {
        // Dereferences the lookup directly, so both codes must be known to the language store.
        return *quorl::service::languageStore()->language(QLatin1String(code));
    };
    // Adds the same German-to-English pair three times; only the source text differs, which yields
    // three rows.
    for (const char* source : {"eins", "zwei", "drei"})
        store->add(language("de"), language("en"), source, "translated");
}

// Maps the widget's top-left corner into the window's coordinates and keeps its size. For example,
// a label at (10, 20) inside a child placed at (100, 50) gives a rectangle at (110, 70) in the
// window.
QRect areaIn(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

// Text stands out from its background at 4.5:1 and the edge of a control
// at 3:1, measured on the drawn pixels, in light and dark and after a live
// switch between them.
class ContrastTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;

private Q_SLOTS:
    // A fresh home for every data row; it is destroyed last in cleanup, after the windows that may
    // use it.
    void init() { home = std::make_unique<LocalRootHome>(); }
    // Undoes what any branch may have left behind: the about and rating windows, the mail settings
    // override and every top-level window. It then forces light so the next row starts from a
    // known scheme.
    void cleanup() {
        if (AboutWindowController::shared())
            AboutWindowController::shared()->window()->close();
        RatingWindowController::closeRatingWindow();
        FeedbackMail::setSettingsOverride(std::nullopt);
        testsupport::deleteTopLevelWindows();
        Appearance::instance().force(Appearance::Scheme::Light);
        home.reset();
    }

    // Text places need 4.5:1; the checkbox, the delete cross and the shortcut badge are control
    // edges and need only 3:1.
    void textAndControlsStandOut_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("dark");
        // When true, the screen is built in the opposite scheme and the wanted scheme is forced
        // only afterwards, testing a live switch.
        QTest::addColumn<bool>("switched"); // made in the other appearance
        QTest::addColumn<double>("least");
        const QList<std::pair<const char*, double>> places{
            {"onboarding back", 4.5},  {"onboarding next", 4.5}, {"about version", 4.5},
            {"about notice", 4.5},     {"settings version", 4.5}, {"document card checkbox", 3.0},
            {"history delete", 3.0},  {"picker search result", 4.5}, {"account links", 4.5},
            {"account notice", 4.5},  {"onboarding hint", 4.5},  {"audio selected row", 4.5},
            {"info bar link", 4.5},   {"shortcut badge", 3.0},
        };
        // Each place gets four rows: light, dark, dark after a switch from light, and light after
        // a switch from dark, so 14 places give 56 rows.
        for (const auto& [place, least] : places)
            for (const auto& [dark, switched] :
                 {std::pair(false, false), std::pair(true, false), std::pair(true, true),
                  std::pair(false, true)})
                QTest::addRow("%s, %s%s", place, dark ? "dark" : "light",
                              switched ? " after a switch" : "")
                    << QString(place) << dark << switched << least;
    }

    // Builds the named place, then measures ink contrast for every recorded area against the
    // dominant colour of its background.
    void textAndControlsStandOut() {
        QFETCH(QString, place);
        QFETCH(bool, dark);
        QFETCH(bool, switched);
        QFETCH(double, least);
        const auto scheme = [](bool isDark) {
            return isDark ? Appearance::Scheme::Dark : Appearance::Scheme::Light;
        };
        // Starts in the scheme the screen is built in. For dark=true and switched=true this forces
        // Light here, and settle later forces Dark once the screen exists.
        Appearance::instance().force(scheme(switched ? !dark : dark));
        // Called in every branch after the screen is shown and before grabbing, so a switch
        // reaches widgets that already exist; processEvents lets them repaint.
        const auto settle = [&] {
            if (switched)
                Appearance::instance().force(scheme(dark));
            QCoreApplication::processEvents();
        };

        // These holders are declared outside the branches so the controllers and windows stay
        // alive until the measuring loop has run.
        std::vector<Drawn> drawn;
        std::unique_ptr<OnboardingController> onboarding;
        std::unique_ptr<SettingsController> settings;
        std::unique_ptr<HistoryController> history;
        std::unique_ptr<QWidget> host;
        std::unique_ptr<RootViewController> root;
        std::unique_ptr<OnboardingUseShortcutsController> trial;
        // The dropped audio file lives in this directory, which is removed when the row ends.
        QTemporaryDir audio;
        // Checked before the general onboarding branch, which would otherwise take this place as
        // well.
        if (place == "onboarding hint") {
            trial = std::make_unique<OnboardingUseShortcutsController>(testsupport::screenServices());
            trial->view()->resize(1080, 520);
            trial->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(trial->view()));
            // Clicking the action button makes the hint appear; the next check requires it to be
            // visible with text.
            trial->actionButton()->click(); // selects the sample: the hint shows
            settle();
            QLabel* hint = trial->hintLabel();
            QVERIFY(hint->isVisible() && !hint->text().isEmpty());
            drawn.push_back({trial->view()->grab().toImage(), areaIn(hint, trial->view()), {}});
        } else if (place.startsWith("onboarding")) {
            onboarding = std::make_unique<OnboardingController>(testsupport::screenServices());
            onboarding->view()->resize(1080, 700);
            onboarding->view()->show();
            // Moves to the next page and waits for its transition to end, so neither button is
            // grabbed mid-animation.
            onboarding->goToNextPage();
            QTRY_VERIFY(!onboarding->isTransitioning());
            settle();
            QWidget* button = place.endsWith("back") ? static_cast<QWidget*>(onboarding->backButton())
                                                     : onboarding->nextButton();
            QVERIFY(button->isVisible());
            drawn.push_back({onboarding->view()->grab().toImage(),
                             areaIn(button, onboarding->view()), {}});
        } else if (place.startsWith("about")) {
            AboutWindowController::showAboutWindow();
            QWidget* window = AboutWindowController::shared()->window();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            settle();
            // Looks the label up by object name: "version" for the version place, "notice"
            // otherwise.
            auto* label = window->findChild<QLabel*>(place.endsWith("version") ? "version" : "notice");
            QVERIFY(label);
            drawn.push_back({window->grab().toImage(), areaIn(label, window), {}});
        } else if (place == "settings version") {
            settings = std::make_unique<SettingsController>(testsupport::screenServices());
            settings->view()->resize(760, 560);
            settings->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(settings->view()));
            settle();
            QLabel* label = settings->versionLabel();
            QVERIFY(label && label->isVisible());
            drawn.push_back({settings->view()->grab().toImage(), areaIn(label, settings->view()), {}});
        } else if (place.startsWith("account")) {
            // Signed out, the account page is the sign-in form.
            settings = std::make_unique<SettingsController>(testsupport::screenServices());
            settings->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(settings->view()));
            settle();
            QWidget* window = settings->view();
            const QImage image = window->grab().toImage();
            QList<QWidget*> widgets;
            // The links place measures three named widgets and the notice place measures every
            // label with the exact sentence. The shared image is grabbed once before either is
            // searched.
            if (place.endsWith("links")) {
                for (const char* name : {"createNow", "termsLink", "privacyLink"})
                    widgets << window->findChild<QWidget*>(name);
            } else {
                for (QLabel* label : window->findChildren<QLabel*>())
                    if (label->text() == "By continuing you accept our")
                        widgets << label;
            }
            // An empty list would make the row pass with nothing measured, so it fails here
            // instead.
            QVERIFY(!widgets.isEmpty());
            for (QWidget* widget : widgets) {
                QVERIFY(widget && widget->isVisible());
                drawn.push_back({image, areaIn(widget, window), {}});
            }
        } else if (place == "audio selected row") {
            root = std::make_unique<RootViewController>();
            QVERIFY(showActiveRoot(*root));
            root->showFlow(ActiveFlowType::audioTranscriber, false);
            auto* screen = qobject_cast<AudioTranscriberController*>(
                root->controllerInCache(ControllerID::audioTranscriber));
            QVERIFY(screen);
            QFile file(audio.filePath("interview.mp3"));
            // An empty file of 150000 bytes with an .mp3 name is dropped; the wait below requires
            // it to appear as exactly one selected row.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(150000));
            file.close();
            screen->handleDroppedFiles({QUrl::fromLocalFile(file.fileName())});
            RecordTableView* table = screen->tableView();
            QTRY_COMPARE(table->selectionModel()->selectedRows().size(), 1);
            const int row = table->selectionModel()->selectedRows().first().row();
            settle();
            // The row reads whether or not its window has the keyboard.
            QWidget other;
            for (const bool active : {true, false}) {
                if (!active) {
                    other.show();
                    other.activateWindow();
                    QTRY_VERIFY(!root->view()->isActiveWindow());
                }
                const QRect cell = table->visualRect(
                    screen->listModel()->index(row, AudioRecordListModel::sourceFileColumn));
                // visualRect is in viewport coordinates, so the cell is mapped from the viewport
                // rather than from the table.
                const QRect area(table->viewport()->mapTo(root->view(), cell.topLeft()), cell.size());
                drawn.push_back({root->view()->grab().toImage(), area, {}});
            }
        } else if (place == "document card checkbox") {
            host = std::make_unique<QWidget>();
            host->resize(560, 460);
            auto* card = new AddFileConfirmationPanel(host.get());
            card->configure("report.pdf", "English", "German");
            card->move(40, 20);
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host.get()));
            settle();
            QCheckBox* box = card->checkbox();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // The indicator rectangle is relative to the checkbox, so it is mapped into the host;
            // the whole card serves as background because the indicator alone is mostly its own
            // frame.
            const QRect area(box->mapTo(host.get(), indicator.topLeft()), indicator.size());
            drawn.push_back({host->grab().toImage(), area, areaIn(card, host.get())});
        } else if (place == "picker search result") {
            root = std::make_unique<RootViewController>();
            QVERIFY(showActiveRoot(*root));
            openLanguagePicker(*root, LanguageRole::source);
            // A failure inside the helper only ends the helper, so the row stops here instead of
            // typing into no focus.
            if (QTest::currentTestFailed())
                return;
            // Typing into the focused search field yields the result cells; at least one must
            // exist and be visible.
            QTest::keyClicks(QApplication::focusWidget(), "ger");
            settle();
            LanguagePickerController* picker = root->languagePicker();
            QVERIFY(!picker->searchResultCells().isEmpty());
            QWidget* cell = picker->searchResultCells().first();
            QVERIFY(cell->isVisible());
            drawn.push_back({picker->view()->grab().toImage(), areaIn(cell, picker->view()), {}});
        } else if (place == "info bar link" || place == "shortcut badge") {
            root = std::make_unique<RootViewController>();
            QVERIFY(showActiveRoot(*root));
            settle();
            QWidget* window = root->view();
            if (place == "info bar link") {
                auto* link = window->findChild<QWidget*>("productListButton");
                QVERIFY(link && link->isVisible());
                drawn.push_back({window->grab().toImage(), areaIn(link, window), {}});
            } else {
                // Its border alone: the top line, short of the rounded corners.
                auto* badge = window->findChild<QWidget*>("shortcutBadge");
                QVERIFY(badge && badge->isVisible());
                const QRect box = areaIn(badge, window);
                // A one-pixel-high strip along the top edge, inset 5 pixels on each side; a
                // 40-pixel-wide badge at x=100 gives a 30-pixel strip from x=105. The whole badge
                // is the background area.
                drawn.push_back({window->grab().toImage(),
                                 QRect(box.left() + 5, box.top(), box.width() - 10, 1), box});
            }
        } else {
            addThreeHistoryEntries();
            history = std::make_unique<HistoryController>(testsupport::screenServices());
            history->view()->resize(320, 500);
            history->didAttach();
            history->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(history->view()));
            settle();
            // The three records added above must all be rows before grabbing.
            QCOMPARE(history->numberOfRows(), 3);
            const QImage image = history->view()->grab().toImage();
            // Plain and striped rows alike.
            for (int row = 0; row < 2; ++row) {
                QToolButton* cross = history->cellForRow(row)->deleteButton();
                drawn.push_back({image, areaIn(cross, history->view()), {}});
            }
        }

        for (const Drawn& one : drawn) {
            const QColor background = testsupport::dominantColour(
                one.image, one.background.isEmpty() ? one.area : one.background);
            const double ratio = testsupport::inkContrast(one.image, one.area, background);
            // On failure the message gives the ratio to two places and the background colour, for
            // example "3.87:1 on #ffffff".
            QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1:1 on %2")
                                                    .arg(ratio, 0, 'f', 2)
                                                    .arg(background.name())));
        }
    }

    // Places drawn at the main window's minimum size (the rating form and
    // the onboarding page at their own), each in the appearance where it
    // once read too faintly: text at 4.5:1 from its background.
    void placesAtTheMinimumSize_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("least");
        const struct {
            const char* place;
            bool light, dark;
            double least;
        } places[] = {
            {"tile subtitles", true, false, 4.5},
            {"document done", true, false, 4.5},
            {"document canceled", true, false, 4.5},
            {"document failed", true, true, 4.5},
            {"onboarding ready", true, false, 4.5},
            {"onboarding keyboard access", true, false, 4.5},
            {"audio transcript placeholder", true, false, 4.5},
            {"audio format labels", true, false, 4.5},
            {"rating error", true, false, 4.5},
            {"rating send", true, false, 4.5},
            {"history toggle selected", true, true, 4.5},
            {"history delete in the window", true, true, 3.0},
        };
        // Only the schemes a place is marked for become rows: all 12 places in light and 3 in
        // dark, 15 rows in all.
        for (const auto& p : places)
            for (const bool dark : {false, true})
                if (dark ? p.dark : p.light)
                    QTest::addRow("%s, %s", p.place, dark ? "dark" : "light")
                        << QString(p.place) << dark << p.least;
    }

    // Like the first test but at the minimum content size, measuring stroke contrast instead of
    // ink contrast.
    void placesAtTheMinimumSize() {
        QFETCH(QString, place);
        QFETCH(bool, dark);
        QFETCH(double, least);
        Appearance::instance().force(dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
        // The minimum content size is converted to whole pixels for the resizes below.
        const QSize minimum = MainWindow::minimumContentSize().toSize();
        // Returns every visible label whose text matches exactly, which may be several or none.
        const auto labelsReading = [](QWidget* in, const QString& text) {
            QList<QLabel*> found;
            for (QLabel* label : in->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == text)
                    found << label;
            return found;
        };

        std::vector<Drawn> drawn;
        std::unique_ptr<RootViewController> root;
        std::unique_ptr<OnboardingAllowShortcutsController> permission;
        // Returns whether the root became the active window, so callers wrap it in QVERIFY.
        const auto showRoot = [&] {
            root = std::make_unique<RootViewController>();
            root->view()->resize(minimum);
            root->view()->show();
            root->view()->activateWindow();
            return QTest::qWaitForWindowActive(root->view());
        };

        if (place == "tile subtitles") {
            QVERIFY(showRoot());
            auto* selector = qobject_cast<FlowSelectorController*>(
                root->controllerInCache(ControllerID::flowSelector));
            QVERIFY(selector);
            const QImage image = root->view()->grab().toImage();
            for (IconTextRowActionTile* tile : selector->tiles()) {
                QLabel* subtitle = tile->subtitleLabel();
                QVERIFY(subtitle->isVisible() && !subtitle->text().isEmpty());
                drawn.push_back({image, areaIn(subtitle, root->view()), {}});
            }
        } else if (place.startsWith("document")) {
            // The records the screen finds on start: one of each ending.
            FileRecord record;
            // The trailing 60 seconds place the added date one minute earlier than the rest of the
            // expression gives.
            record.addedDate = QDateTime::currentSecsSinceEpoch() - 978307200.0 - 60;
            record.sourceLanguage = *quorl::service::languageStore()->language("en");
            record.targetLanguage = *quorl::service::languageStore()->language("de");
            record.id = QUuid::createUuid();
            record.fileName = QStringLiteral("report.pdf");
            record.sourceURL = QUrl::fromLocalFile(QDir::temp().filePath("report.pdf"));
            if (place.endsWith("done")) {
                record.status = {FileTranslationStatus::completed{}};
                record.translatedFileName = QStringLiteral("report_de.pdf");
                record.translatedURL = QUrl::fromLocalFile(QDir::temp().filePath("report_de.pdf"));
            } else if (place.endsWith("canceled")) {
                record.status = {FileTranslationStatus::aborted{}};
            } else {
                record.status = {FileTranslationStatus::translationFailed{QStringLiteral("down")}};
            }
            // The record file is written before the root is shown so the document screen reads
            // this one record when it starts; writing it afterwards would leave the list empty.
            const auto path = platform::AppPaths::appSupportFile(DocTranslatorModelImpl::kFileName);
            QVERIFY(path);
            QVERIFY(QDir().mkpath(QFileInfo(*path).absolutePath()));
            QFile file(*path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(FileRecord::encodeList({record}));
            file.close();
            QVERIFY(showRoot());
            root->showFlow(ActiveFlowType::docTranslator, false);
            auto* screen = qobject_cast<DocTranslatorController*>(
                root->controllerInCache(ControllerID::docTranslator));
            QVERIFY(screen && screen->listModel());
            // Waits until the loaded record is the list's single row.
            QTRY_COMPARE(screen->listModel()->rowCount(), 1);
            RecordTableView* table = screen->tableView();
            QTRY_VERIFY(table && table->isVisible());
            const QModelIndex status =
                screen->listModel()->index(0, FileRecordListModel::statusColumn);
            QStyleOptionViewItem option;
            option.rect = table->visualRect(status);
            option.widget = table;
            // Only the status text within the cell is measured; the cell rectangle, mapped the
            // same way, supplies the background.
            const QRect text = FileRecordCell::primaryTextRect(option, status);
            drawn.push_back({root->view()->grab().toImage(),
                             QRect(table->viewport()->mapTo(root->view(), text.topLeft()),
                                   text.size()),
                             QRect(table->viewport()->mapTo(root->view(), option.rect.topLeft()),
                                   option.rect.size())});
        } else if (place.startsWith("onboarding")) {
            // Keyboard access granted: the page confirms in green.
            ScreenServices services = testsupport::screenServices();
            // The fake capture is handed out for text capture, which lets the page reach the
            // granted state awaited below.
            const auto capture = std::make_shared<settingsfakes::FakeCapture>();
            services.textCapture = [capture] { return capture; };
            permission = std::make_unique<OnboardingAllowShortcutsController>(services);
            // The page is sized 120 pixels shorter than the main window's minimum.
            permission->view()->resize(minimum.width(), minimum.height() - 120);
            permission->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(permission->view()));
            QTRY_VERIFY(permission->isGrantedStateShown());
            QWidget* page = permission->view();
            // The ready place measures the status label; the keyboard place must find exactly one
            // visible label with the localized text.
            QList<QLabel*> labels = place.endsWith("ready")
                                        ? QList<QLabel*>{permission->statusLabel()}
                                        : labelsReading(page, localized(Localizable::privacySecurityAccessibility()));
            QCOMPARE(labels.size(), 1);
            QVERIFY(labels.first()->isVisible());
            drawn.push_back({page->grab().toImage(), areaIn(labels.first(), page), {}});
        } else if (place.startsWith("audio")) {
            QVERIFY(showRoot());
            root->showFlow(ActiveFlowType::audioTranscriber, false);
            QWidget* window = root->view();
            QList<QLabel*> labels;
            if (place.endsWith("placeholder")) {
                labels = labelsReading(window, localized(Localizable::resource("uploadAudioToTranscribe")));
            } else {
                // Each format name may match several labels, and all of them are measured.
                for (const char* format : {"MP3", "WAV", "M4A"})
                    labels << labelsReading(window, QString::fromLatin1(format));
            }
            QTRY_VERIFY(!labels.isEmpty());
            const QImage image = window->grab().toImage();
            for (QLabel* label : labels)
                drawn.push_back({image, areaIn(label, window), {}});
        } else if (place.startsWith("rating")) {
            // Sending fails (the mail tool ends with an error): the form says
            // so beside the button.
            FeedbackMail::Settings failing;
            // The mail tool is a program that exits with failure, so sending reports an error.
            failing.toolPath = QStringLiteral("/bin/false");
            failing.server = QStringLiteral("mail.quorindel.test");
            failing.sender = QStringLiteral("feedback@quorindel.test");
            failing.defaultRecipient = QStringLiteral("support@quorindel.test");
            FeedbackMail::setSettingsOverride(failing);
            RatingWindowController::show();
            QWidget* panel = RatingWindowController::panel();
            RatingViewController* form = RatingWindowController::form();
            QVERIFY(panel && form);
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            // Picks the fourth star, after which the send button must be enabled.
            form->starButtons().at(3)->click();
            QVERIFY(form->sendButton()->isEnabled());
            QWidget* target = form->sendButton();
            if (place.endsWith("error")) {
                // Sending fails through the tool above; the error label must become visible with
                // text before it replaces the button as the target.
                form->sendButton()->click();
                QTRY_VERIFY(form->errorLabel()->isVisible());
                QVERIFY(!form->errorLabel()->text().isEmpty());
                target = form->errorLabel();
            }
            QCoreApplication::processEvents();
            // The button's title on its fill, short of the rounded corners.
            const QRect area = target == form->errorLabel()
                                   ? areaIn(target, panel)
                                   : areaIn(target, panel).adjusted(10, 6, -10, -6);
            drawn.push_back({panel->grab().toImage(), area, {}});
        } else {
            addThreeHistoryEntries();
            QVERIFY(showRoot());
            auto* toggle = qobject_cast<HistoryToggleController*>(
                root->controllerInCache(ControllerID::historyToggle));
            QVERIFY(toggle && toggle->historyButton()->isVisible());
            // Clicking the toggle opens the history panel, which also leaves the toggle selected
            // for the title measurement.
            QTest::mouseClick(toggle->historyButton(), Qt::LeftButton);
            auto* history =
                qobject_cast<HistoryController*>(root->controllerInCache(ControllerID::history));
            QVERIFY(history);
            QTRY_VERIFY(history->view()->isVisible());
            QTRY_COMPARE(history->numberOfRows(), 3);
            // The panel slides in on a picture of itself: wait for the panel.
            QTRY_VERIFY(!root->isSlidePanelAnimating());
            QCoreApplication::processEvents();
            QWidget* window = root->view();
            const QImage image = window->grab().toImage();
            if (place == "history toggle selected") {
                drawn.push_back({image, areaIn(toggle->historyButtonTitle(), window), {}});
            } else {
                for (int row = 0; row < 2; ++row)
                    drawn.push_back(
                        {image, areaIn(history->cellForRow(row)->deleteButton(), window), {}});
            }
        }

        // Fails a row whose branch recorded nothing, instead of passing it without a measurement.
        QVERIFY(!drawn.empty());
        // The cross is a thin mark: its arms, some ten pixels, must stand
        // out, not only the one pixel where they cross.
        const int strokePixels = place.startsWith("history delete") ? 10 : 1;
        for (const Drawn& one : drawn) {
            const QColor background = testsupport::dominantColour(
                one.image, one.background.isEmpty() ? one.area : one.background);
            const double ratio =
                testsupport::strokeContrast(one.image, one.area, background, strokePixels);
            // The message takes the same form as in the first test: the ratio to two places and
            // the background colour.
            QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1:1 on %2")
                                                    .arg(ratio, 0, 'f', 2)
                                                    .arg(background.name())));
        }
    }
};

QUORINDEL_TEST(ContrastTest)
#include "tst_Contrast.moc"
