// Every button that shows only a symbol says what it does: each screen is
// built as the user opens it and its symbol-only buttons are walked.
#include "RootFixture.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/views/Popover.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/panels/LanguagePickerController.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "shell/AboutWindowController.h"
#include "shell/RatingWindowController.h"
#include "support/RegistryScreens.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace {

// A button whose face is a symbol and no words. Switches and check boxes
// stand beside their words; Qt's own parts of other controls (a line edit's
// clear button, a table's corner) are left out.
bool showsOnlyASymbol(const QAbstractButton* button) {
    // These three kinds are rejected before anything else, whatever text or icon they carry.
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button) ||
        qobject_cast<const ToggleSwitch*>(button))
        return false;
    // Qt's internal buttons have no public type to cast to, so they are matched by the class name
    // their meta-object reports.
    const QLatin1String className(button->metaObject()->className());
    if (className == QLatin1String("QLineEditIconButton") ||
        className == QLatin1String("QTableCornerButton"))
        return false;
    // A button laid over its words (a label inside it).
    for (const QLabel* label : button->findChildren<QLabel*>())
        if (!label->text().trimmed().isEmpty())
            return false;
    // For a LayerButton the title alone decides: an empty or whitespace-only title makes it
    // symbol-only, and the checks below are not reached.
    if (const auto* layer = qobject_cast<const LayerButton*>(button))
        return layer->title().trimmed().isEmpty();
    // A tool button with an icon drawn icon-only (or by the style's choice) counts as a symbol
    // even if it has text; a null icon or a text-showing style falls through to the text check.
    if (const auto* tool = qobject_cast<const QToolButton*>(button);
        tool && !tool->icon().isNull() &&
        (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
         tool->toolButtonStyle() == Qt::ToolButtonFollowStyle))
        return true;
    // Otherwise the button's own text decides, after trimming, so a text of "  " counts as none.
    return button->text().trimmed().isEmpty();
}

QString describeButton(const QAbstractButton* button) {
    QStringList path;
    // Walks up from the button to the top parent, prepending each class name (with "#name" when
    // set), so the path reads from the top down, e.g. "QWidget#bar > QToolButton#close".
    for (const QObject* at = button; at; at = at->parent())
        path.prepend(QString::fromLatin1(at->metaObject()->className()) +
                     (at->objectName().isEmpty() ? QString() : u'#' + at->objectName()));
    return path.join(QStringLiteral(" > ")) +
           (button->accessibleName().isEmpty() ? QString()
                                               : QStringLiteral(" \"%1\"").arg(button->accessibleName()));
}

// The symbol-only buttons under `root` (shown or not: a hidden one shows
// in another state) that have no tooltip of either kind.
QStringList symbolButtonsWithoutTooltip(const QWidget* root) {
    QStringList missing;
    // A null root is reported as one missing entry, not an empty list, so a screen that never
    // opened fails the check instead of passing it.
    if (!root)
        return {QStringLiteral("(no view)")};
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!showsOnlyASymbol(button))
            continue;
        // Either kind of tooltip is enough; an absent custom tooltip counts as empty through
        // value_or.
        if (customTooltip(button).value_or(QString()).isEmpty() && button->toolTip().isEmpty())
            missing << describeButton(button);
    }
    return missing;
}

} // namespace

// Registers the opener type with Qt's meta-type system, so QTest::addColumn and QFETCH can carry a
// std::function per data row.
Q_DECLARE_METATYPE(std::function<QWidget*()>)

class IconButtonTooltipsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;
    // The root and the pop-up are held as members so the widget an opener returns stays alive
    // through the row until cleanup resets them.
    std::unique_ptr<RootViewController> root;
    // Owned here so the pop-up built by its row lives until cleanup.
    std::unique_ptr<PopupTranslationPanel> popup;

    // Builds the root on first use within a row and reuses it after that; it is resized and shown
    // before any flow is embedded in it.
    RootViewController& shownRoot() {
        if (!root) {
            root = std::make_unique<RootViewController>();
            root->view()->resize(1080, 740);
            root->view()->show();
        }
        return *root;
    }
    // Returns the whole root view rather than the flow's own view, so the bars around the flow are
    // searched as well.
    QWidget* flow(ActiveFlowType type) {
        shownRoot().embedFlow(type);
        return root->view();
    }

private Q_SLOTS:
    void init() { home = std::make_unique<LocalRootHome>(); }
    // Windows and views go first: the rating window is closed, then the pop-up and root are
    // destroyed and the remaining top-level windows deleted, and only then is the home released.
    void cleanup() {
        RatingWindowController::closeRatingWindow();
        popup.reset();
        root.reset();
        testsupport::deleteTopLevelWindows();
        home.reset();
    }

    // Each row holds a function, not a widget, so the screen is built inside the row's run, after
    // init has made that row's home.
    void everySymbolButtonHasATooltip_data() {
        using Screen = std::function<QWidget*()>;
        QTest::addColumn<Screen>("open");
        const auto add = [](const char* name, Screen open) { QTest::newRow(name) << open; };
        add("text screen and bars", [this] { return flow(ActiveFlowType::textTranslator); });
        add("documents", [this] { return flow(ActiveFlowType::docTranslator); });
        add("images", [this] { return flow(ActiveFlowType::imageTranslator); });
        add("web pages", [this] { return flow(ActiveFlowType::siteTranslator); });
        add("audio", [this] { return flow(ActiveFlowType::audioTranscriber); });
        add("history", [this] {
            shownRoot().showSlidePanel(ControllerID::history);
            return root->view();
        });
        add("language picker", [this] {
            auto* bar = qobject_cast<LanguageSwitchController*>(
                shownRoot().controllerInCache(ControllerID::languageSwitch));
            // If the language bar is not cached or the picker does not open, the row yields null,
            // and QVERIFY(screen) fails instead of passing on nothing.
            if (!bar || !root->showLanguagePicker(bar->languageButton(LanguageRole::target),
                                                  LanguageRole::target, {}))
                return static_cast<QWidget*>(nullptr);
            return root->languagePicker()->view();
        });
        add("offline languages", [this] {
            auto* bar = qobject_cast<TranslateModeController*>(
                shownRoot().controllerInCache(ControllerID::translateMode));
            if (!bar)
                return static_cast<QWidget*>(nullptr);
            bar->downloadButtonPressed();
            // The popover's content is searched, not the bar; with no popover the row yields null.
            return bar->offlinePopover() ? bar->offlinePopover()->contentWidget() : nullptr;
        });
        // One row per section index from 0 to kSettingsSectionCount - 1, named "settings 0",
        // "settings 1" and so on; the index is captured by value so each row opens its own
        // section.
        for (int section = 0; section < kSettingsSectionCount; ++section)
            QTest::newRow(qPrintable(QStringLiteral("settings %1").arg(section)))
                << Screen([this, section] {
                       shownRoot().openSettings(SettingsSection(section));
                       const auto* settings =
                           root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::settings);
                       return settings ? settings->window() : nullptr;
                   });
        add("help", [this] {
            shownRoot().toggleHelpWindow();
            const auto* help =
                root->auxiliaryWindowController(RootViewController::AuxiliaryWindow::help);
            return help ? help->window() : nullptr;
        });
        add("pop-up", [this] {
            // Built outside the root over the test screen services and kept in the member, so it
            // lives until cleanup.
            popup = std::make_unique<PopupTranslationPanel>(testsupport::screenServices());
            return static_cast<QWidget*>(popup.get());
        });
        // This row and the about row capture nothing and go through the controllers' static
        // functions; no root is built for them.
        add("rating", [] {
            RatingWindowController::show();
            return RatingWindowController::panel();
        });
        add("about", [] {
            AboutWindowController::showAboutWindow();
            return AboutWindowController::shared() ? AboutWindowController::shared()->window()
                                                   : nullptr;
        });
    }
    void everySymbolButtonHasATooltip() {
        QFETCH(std::function<QWidget*()>, open);
        QWidget* screen = open();
        QVERIFY(screen);
        // Hidden buttons are searched too, so a button shown only in another state of the screen
        // is still checked.
        const QStringList missing = symbolButtonsWithoutTooltip(screen);
        // On failure the message lists each offending button's parent path on a line of its own.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // The onboarding's pages, one after the other.
    void everyOnboardingPageNamesItsSymbolButtons() {
        // The onboarding is built on its own on the stack, outside any root, and is shown before
        // its pages are walked.
        OnboardingController onboarding(testsupport::screenServices());
        onboarding.view()->resize(1080, 700);
        onboarding.view()->show();
        for (int page = 0; page < onboarding.pageCount(); ++page) {
            // Pages are shown in turn from 0 to pageCount() - 1; QVERIFY2 returns at the first
            // page that fails, so later pages go unchecked.
            onboarding.showPage(page, false);
            const QStringList missing = symbolButtonsWithoutTooltip(onboarding.view());
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
        }
    }
};

QUORINDEL_TEST(IconButtonTooltipsTest)
#include "tst_IconButtonTooltips.moc"
