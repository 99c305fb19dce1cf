#include "RootFixture.h"
#include "TextModelFakes.h"
#include "commonui/controls/IconTextRowActionTile.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "flows/bars/FlowSelectorController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/panels/HistoryController.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Appearance.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "support/DrawnContrast.h"
#include "support/RegistryScreens.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using platform::Appearance;

namespace {

QString describe(const QWidget* widget) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName());
}

// Whether `next` comes after `previous` as a page is read: on a lower row,
// or on the same row further right.
bool readsAfter(const QRect& previous, const QRect& next) {
    const bool sameRow = next.top() < previous.bottom() && previous.top() < next.bottom();
    return sameRow ? next.left() >= previous.left() : next.top() >= previous.top();
}

QRect globalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// A file dialog shown anywhere in the application.
bool fileDialogShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(widget) && widget->isVisible())
            return true;
    return false;
}

} // namespace

// The main window from the keyboard and through a live switch of the
// appearance.
class KeyboardAndThemesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<LocalRootHome>(); }
    void cleanup() {
        Appearance::instance().force(Appearance::Scheme::Light);
        home.reset();
    }

    // Tab visits the text screen's controls in reading order, and each one
    // shows that it has the focus: a drawn ring on our own controls, the
    // desktop style's mark on the standard ones.
    // Every control a mouse can use is among the stops, the toolbar's and
    // the panes' icon buttons too: with the panes empty, and with a text, its
    // translation and something to paste, which bring the panes' other
    // buttons.
    void tabWalksTheTextScreenInReadingOrderShowingTheFocus_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("translated");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light, translated") << false << true;
    }

    void tabWalksTheTextScreenInReadingOrderShowingTheFocus() {
        QFETCH(bool, dark);
        QFETCH(bool, translated);
        Appearance::instance().force(dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
        auto text = std::make_shared<textfakes::FakeTextService>();
        if (translated) {
            home.reset();
            home = std::make_unique<LocalRootHome>(text);
            QGuiApplication::clipboard()->setText(QStringLiteral("zum Einfügen"));
        }
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto* screen = qobject_cast<TextTranslatorController*>(
            root.controllerInCache(ControllerID::textTranslator));
        QVERIFY(screen);
        QWidget* window = root.view();
        QStringList named{"settingsButton", "textSizeButton", "voiceSpeedButton"};
        QList<QWidget*> paneButtons{screen->micButton(), screen->detectButton()};
        if (translated) {
            screen->leftDocView()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(screen->leftDocView()->hasFocus());
            QTest::keyClicks(screen->leftDocView(), QStringLiteral("Guten Morgen"));
            QTRY_COMPARE(text->requests.size(), qsizetype(1));
            text->answer(0, QStringLiteral("Good morning"));
            QTRY_VERIFY(screen->insertButton()->isVisible());
            paneButtons << screen->undoButton() << screen->clearButton() << screen->copyButton()
                        << screen->insertButton() << screen->copyTargetButton();
        }

        // From the first tile of the flow selector round to it again.
        auto* selector = qobject_cast<FlowSelectorController*>(
            root.controllerInCache(ControllerID::flowSelector));
        QVERIFY(selector);
        QWidget* first = selector->tiles().first();
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QList<QWidget*> stops{first};
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY(now);
            if (now == first)
                break;
            QVERIFY2(!stops.contains(now), qPrintable(describe(now) + " twice"));
            stops << now;
        }
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(stops.contains(screen->leftDocView()));
        QVERIFY(stops.size() >= 7); // five tiles, two titles, the text
        // The lower bars too: the offline switch, its languages, the links
        // and SIGN IN.
        named << "offlineToggleSwitch" << "downloadButton" << "logoButton" << "signInButton"
              << "productListButton";
        for (const QString& name : std::as_const(named)) {
            auto* control = window->findChild<QWidget*>(name);
            QVERIFY2(control && control->isVisible(), qPrintable(name));
            QVERIFY2(stops.contains(control), qPrintable(name));
        }
        for (QWidget* button : std::as_const(paneButtons)) {
            QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(describe(button)));
            QVERIFY2(stops.contains(button), qPrintable(describe(button)));
        }
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled())
                QVERIFY2(stops.contains(button), qPrintable(describe(button) + " is no stop"));

        QStringList order;
        for (QWidget* stop : std::as_const(stops))
            order << describe(stop);
        for (qsizetype i = 1; i < stops.size(); ++i)
            QVERIFY2(readsAfter(globalRect(stops[i - 1]), globalRect(stops[i])),
                     qPrintable(order.join(QStringLiteral(" → "))));

        // Each stop drawn with its focus, standing out at 3:1 from what lies
        // just inside the ring (the control's own fill, or the window).
        // Along the top edge, in the middle (a switch's knob is at a side).
        const auto edge = [window](QWidget* stop, int y) {
            const QImage image = window->grab().toImage();
            return image.pixelColor(stop->mapTo(window, QPoint(stop->width() / 2, y)));
        };
        for (QWidget* stop : std::as_const(stops)) {
            if (FocusRing* ring = FocusRing::of(stop)) {
                QWidget* elsewhere = stop == first ? screen->leftDocView() : first;
                elsewhere->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(!ring->isVisible());
                const QColor inside = edge(stop, FocusRing::kWidth + 1);
                stop->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(stop->hasFocus());
                QTRY_VERIFY2(ring->isVisible(), qPrintable(describe(stop)));
                const QColor focused = edge(stop, 1);
                QVERIFY2(testsupport::contrastRatio(focused, inside) >= 3.0,
                         qPrintable(describe(stop) + " " + focused.name() + " by " + inside.name()));
            } else {
                stop->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(stop->hasFocus());
                const bool standard = qobject_cast<QLineEdit*>(stop) ||
                                      qobject_cast<QComboBox*>(stop) ||
                                      qobject_cast<QCheckBox*>(stop);
                QVERIFY2(standard, qPrintable(describe(stop) + " shows no focus"));
            }
        }
    }

    // Enter and Space act on the focused control alone, reached with Tab:
    // a tile, SIGN IN, the download button, the gear and the history button
    // each answer them as a click would, and the files screen's upload
    // (Enter where no control takes it) opens no file dialog over them.
    void keysActOnTheFocusedControlOnly_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        const int files = int(ActiveFlowType::docTranslator);
        const int text = int(ActiveFlowType::textTranslator);
        const int enter = int(Qt::Key_Return);
        QTest::newRow("files: Enter on a tile")
            << files << "textTranslateAction" << enter << "text screen";
        QTest::newRow("files: keypad Enter on SIGN IN")
            << files << "signInButton" << int(Qt::Key_Enter) << "settings";
        QTest::newRow("files: Enter on Download languages")
            << files << "downloadButton" << enter << "offline languages";
        QTest::newRow("files: Space on the gear")
            << files << "settingsButton" << int(Qt::Key_Space) << "settings";
        QTest::newRow("files: Enter on the gear") << files << "settingsButton" << enter << "settings";
        QTest::newRow("text: Enter on the history button")
            << text << "historyButton" << enter << "history";
    }

    void keysActOnTheFocusedControlOnly() {
        QFETCH(int, flow);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, effect);
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        QWidget* window = root.view();
        root.showFlow(ActiveFlowType(flow), false);
        QTRY_COMPARE(root.layoutState()->activeFlowType, ActiveFlowType(flow));
        std::unique_ptr<QSignalSpy> uploads;
        if (ActiveFlowType(flow) == ActiveFlowType::docTranslator) {
            auto* files = qobject_cast<DocTranslatorController*>(
                root.controllerInCache(ControllerID::docTranslator));
            QVERIFY(files && files->uploadButton());
            QTRY_VERIFY(files->uploadButton()->isVisible());
            uploads = std::make_unique<QSignalSpy>(files->uploadButton(), &QAbstractButton::clicked);
        }
        auto* target = window->findChild<QWidget*>(control);
        QVERIFY(target && target->isVisible());
        QVERIFY2(tabTo(window, target), "Tab never reaches it");
        QTRY_VERIFY(FocusRing::of(target) && FocusRing::of(target)->isVisible());

        const auto modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), modifiers);
        const auto settingsShown = [&root] {
            const AuxiliaryWindowController* settings = root.auxiliaryWindowController(
                RootViewController::AuxiliaryWindow::settings);
            return settings && settings->window() && settings->window()->isVisible();
        };
        if (effect == "text screen") {
            QTRY_COMPARE(root.layoutState()->activeFlowType, ActiveFlowType::textTranslator);
        } else if (effect == "settings") {
            QTRY_VERIFY(settingsShown());
        } else if (effect == "offline languages") {
            auto* bar = qobject_cast<TranslateModeController*>(
                root.controllerInCache(ControllerID::translateMode));
            QVERIFY(bar);
            QTRY_VERIFY(bar->offlinePopover() && bar->offlinePopover()->isShown());
        } else {
            QTRY_COMPARE(root.currentSlidePanelID(), std::optional(ControllerID::history));
        }
        QVERIFY(!fileDialogShown());
        if (uploads)
            QCOMPARE(uploads->count(), 0);
        if (effect != "settings")
            QVERIFY(!settingsShown());
    }

    // The focus ring shows while the keyboard is used: after Tab reaches a
    // tile, a click on another leaves the ring on neither, so one tile
    // alone looks chosen; Tab brings the ring back.
    void aClickOnATileLeavesOneTileLookingChosen() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto* selector = qobject_cast<FlowSelectorController*>(
            root.controllerInCache(ControllerID::flowSelector));
        QVERIFY(selector && selector->tiles().size() >= 2);
        IconTextRowActionTile* text = selector->tiles()[0];
        IconTextRowActionTile* files = selector->tiles()[1];
        QVERIFY(QApplication::focusWidget());
        for (int i = 0; i < 60 && !text->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(text->hasFocus());
        QVERIFY(FocusRing::of(text)->isVisible());

        QTest::mouseClick(files, Qt::LeftButton);
        QTRY_VERIFY(files->isSelected());
        QVERIFY(!text->isSelected());
        QVERIFY(!FocusRing::of(text)->isVisible());
        QVERIFY(!FocusRing::of(files)->isVisible());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        if (FocusRing* ring = FocusRing::of(now))
            QVERIFY(ring->isVisible());
    }

    // A live switch repaints what is drawn in the colours of the moment: the
    // selected flow tile, and the picker's cells.
    void aLiveSwitchRedrawsTheSelectedTileAndThePicker() {
        Appearance::instance().force(Appearance::Scheme::Light);
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto* selector = qobject_cast<FlowSelectorController*>(
            root.controllerInCache(ControllerID::flowSelector));
        QVERIFY(selector);
        IconTextRowActionTile* selected = selector->tiles().first();
        QVERIFY(selected->isSelected());
        openLanguagePicker(root, LanguageRole::target);
        if (QTest::currentTestFailed())
            return;
        LanguagePickerController* picker = root.languagePicker();
        LanguageCell* cell = picker->allColumns().at(0).at(0);

        for (const auto scheme : {Appearance::Scheme::Dark, Appearance::Scheme::Light}) {
            Appearance::instance().force(scheme);
            QCoreApplication::processEvents();
            const QImage afterSwitch = selected->grab().toImage();
            // Drawn as a tile chosen in this appearance.
            selected->setSelected(false);
            selected->setSelected(true);
            QCOMPARE(afterSwitch, selected->grab().toImage());
            QCOMPARE(selected->titleColor(), selected->tileStyle().titleSelected.resolve(
                                                 scheme == Appearance::Scheme::Dark));
            QCOMPARE(cell->currentTextColor(), cell->palette().color(QPalette::WindowText));
        }
    }

    // The history list after a live switch is drawn as a list made in the
    // new appearance: rows, stripes and texts alike.
    void aLiveSwitchRedrawsTheHistoryList() {
        auto store = quorl::service::translationHistoryService();
        const auto language = [](const char* code) {
            return *quorl::service::languageStore()->language(QLatin1String(code));
        };
        for (const char* source : {"eins", "zwei", "drei"})
            store->add(language("de"), language("en"), source, "translated");
        const auto shown = [](HistoryController& panel) {
            panel.view()->resize(320, 400);
            panel.didAttach();
            panel.view()->show();
            return QTest::qWaitForWindowExposed(panel.view());
        };
        Appearance::instance().force(Appearance::Scheme::Light);
        HistoryController switched(testsupport::screenServices());
        QVERIFY(shown(switched));
        for (const auto scheme : {Appearance::Scheme::Dark, Appearance::Scheme::Light}) {
            Appearance::instance().force(scheme);
            QCoreApplication::processEvents();
            HistoryController fresh(testsupport::screenServices());
            QVERIFY(shown(fresh));
            QCOMPARE(switched.view()->grab().toImage(), fresh.view()->grab().toImage());
        }
    }
};

QUORINDEL_TEST(KeyboardAndThemesTest)
#include "tst_KeyboardAndThemes.moc"
