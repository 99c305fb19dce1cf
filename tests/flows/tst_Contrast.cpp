#include "RootFixture.h"
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/controls/LayerButton.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/onboarding/OnboardingUseShortcutsController.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "flows/panels/HistoryController.h"
#include "flows/settings/SettingsController.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "platform/Appearance.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "shell/AboutWindowController.h"
#include "support/DrawnContrast.h"
#include "support/RegistryScreens.h"
#include "support/TestMain.h"

#include <QCheckBox>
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
    QImage image;
    QRect area;
    QRect background;
};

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
    void init() { home = std::make_unique<LocalRootHome>(); }
    void cleanup() {
        if (AboutWindowController::shared())
            AboutWindowController::shared()->window()->close();
        testsupport::deleteTopLevelWindows();
        Appearance::instance().force(Appearance::Scheme::Light);
        home.reset();
    }

    void textAndControlsStandOut_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("switched"); // made in the other appearance
        QTest::addColumn<double>("least");
        const QList<std::pair<const char*, double>> places{
            {"onboarding back", 4.5},  {"onboarding next", 4.5}, {"about version", 4.5},
            {"about notice", 4.5},     {"settings version", 4.5}, {"document card checkbox", 3.0},
            {"history delete", 3.0},  {"picker search result", 4.5}, {"account links", 4.5},
            {"account notice", 4.5},  {"onboarding hint", 4.5},  {"audio selected row", 4.5},
            {"info bar link", 4.5},   {"shortcut badge", 3.0},
        };
        for (const auto& [place, least] : places)
            for (const auto& [dark, switched] :
                 {std::pair(false, false), std::pair(true, false), std::pair(true, true),
                  std::pair(false, true)})
                QTest::addRow("%s, %s%s", place, dark ? "dark" : "light",
                              switched ? " after a switch" : "")
                    << QString(place) << dark << switched << least;
    }

    void textAndControlsStandOut() {
        QFETCH(QString, place);
        QFETCH(bool, dark);
        QFETCH(bool, switched);
        QFETCH(double, least);
        const auto scheme = [](bool isDark) {
            return isDark ? Appearance::Scheme::Dark : Appearance::Scheme::Light;
        };
        Appearance::instance().force(scheme(switched ? !dark : dark));
        const auto settle = [&] {
            if (switched)
                Appearance::instance().force(scheme(dark));
            QCoreApplication::processEvents();
        };

        std::vector<Drawn> drawn;
        std::unique_ptr<OnboardingController> onboarding;
        std::unique_ptr<SettingsController> settings;
        std::unique_ptr<HistoryController> history;
        std::unique_ptr<QWidget> host;
        std::unique_ptr<RootViewController> root;
        std::unique_ptr<OnboardingUseShortcutsController> trial;
        QTemporaryDir audio;
        if (place == "onboarding hint") {
            trial = std::make_unique<OnboardingUseShortcutsController>(testsupport::screenServices());
            trial->view()->resize(1080, 520);
            trial->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(trial->view()));
            trial->actionButton()->click(); // selects the sample: the hint shows
            settle();
            QLabel* hint = trial->hintLabel();
            QVERIFY(hint->isVisible() && !hint->text().isEmpty());
            drawn.push_back({trial->view()->grab().toImage(), areaIn(hint, trial->view()), {}});
        } else if (place.startsWith("onboarding")) {
            onboarding = std::make_unique<OnboardingController>(testsupport::screenServices());
            onboarding->view()->resize(1080, 700);
            onboarding->view()->show();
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
            if (place.endsWith("links")) {
                for (const char* name : {"createNow", "termsLink", "privacyLink"})
                    widgets << window->findChild<QWidget*>(name);
            } else {
                for (QLabel* label : window->findChildren<QLabel*>())
                    if (label->text() == "By continuing you accept our")
                        widgets << label;
            }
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
            const QRect area(box->mapTo(host.get(), indicator.topLeft()), indicator.size());
            drawn.push_back({host->grab().toImage(), area, areaIn(card, host.get())});
        } else if (place == "picker search result") {
            root = std::make_unique<RootViewController>();
            QVERIFY(showActiveRoot(*root));
            openLanguagePicker(*root, LanguageRole::source);
            if (QTest::currentTestFailed())
                return;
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
                drawn.push_back({window->grab().toImage(),
                                 QRect(box.left() + 5, box.top(), box.width() - 10, 1), box});
            }
        } else {
            auto store = quorl::service::translationHistoryService();
            const auto language = [](const char* code) {
                return *quorl::service::languageStore()->language(QLatin1String(code));
            };
            for (const char* source : {"eins", "zwei", "drei"})
                store->add(language("de"), language("en"), source, "translated");
            history = std::make_unique<HistoryController>(testsupport::screenServices());
            history->view()->resize(320, 500);
            history->didAttach();
            history->view()->show();
            QVERIFY(QTest::qWaitForWindowExposed(history->view()));
            settle();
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
            QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1:1 on %2")
                                                    .arg(ratio, 0, 'f', 2)
                                                    .arg(background.name())));
        }
    }
};

QUORINDEL_TEST(ContrastTest)
#include "tst_Contrast.moc"
