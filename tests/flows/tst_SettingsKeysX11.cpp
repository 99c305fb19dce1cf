// The settings, About and rating windows and the toolbar's pop-ups from
// the keyboard alone, on a private X server under a window manager, with
// real key presses (XTEST, through xdotool): Tab reaches every control of
// the settings and rating windows with a visible focus ring, the arrows move
// through the settings sidebar and the pop-ups' rows, Enter acts on the
// focused control, and Escape (or Ctrl+W for a window) closes what is open,
// except where a control inside keeps Escape for itself. A pop-up gone by
// another route leaves the keys to the window; a failed send keeps them on
// Send.
#include "OpenSettings.h"
#include "X11Desktop.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/flow/SettingsSection.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/Popover.h"
#include "core/AppState.h"
#include "flows/bars/CalloutOptionController.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/rating/FeedbackMail.h"
#include "flows/rating/RatingViewController.h"
#include "flows/settings/GeneralSectionController.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Appearance.h"
#include "platform/UserDefaults.h"
#include "registry/AppFacade.h"
#include "shell/AboutWindowController.h"
#include "shell/RatingWindowController.h"
#include "shell/RootViewController.h"
#include "support/DrawnContrast.h"
#include "support/Environment.h"
#include "support/FakeSmtpsServer.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <optional>

using platform::Appearance;
using x11test::xdotool;

namespace {

QString describe(const QWidget* widget) {
    if (!widget)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(widget->metaObject()->className()),
             widget->objectName().isEmpty() ? widget->accessibleName() : widget->objectName());
}

// Types `key` (xdotool's names: "Tab", "shift+Tab", "Escape", "ctrl+w").
void press(const QString& key) {
    xdotool({QStringLiteral("key"), key});
}

void clickAt(const QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// The standard controls show their focus in the desktop style's own way.
bool isStandard(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QCheckBox*>(widget);
}

// What a control shows inside its edge where the ring goes: the pixel
// just inside the ring along the top edge, in the middle.
QColor insideRing(const QImage& shot, const QWidget* window, const QWidget* control, int y) {
    return shot.pixelColor(control->mapTo(window, QPoint(control->width() / 2, y)));
}

} // namespace

class SettingsKeysX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    // Another application, started by the tests that need one.
    QProcess m_client;
    QByteArray m_clientOutput;
    QRect m_clientLabel;
    std::unique_ptr<testsupport::TempHome> m_home;
    std::shared_ptr<testsupport::RecordingAnalytics> m_analytics;
    RootViewController* m_root = nullptr;

    UtilityToolbarController* toolbar() const {
        return qobject_cast<UtilityToolbarController*>(
            m_root->controllerInCache(ControllerID::utilityToolbar));
    }
    TextTranslatorController* textScreen() const {
        return qobject_cast<TextTranslatorController*>(
            m_root->controllerInCache(ControllerID::textTranslator));
    }
    // The toolbar's speed or text-size button, its pop-up and the pop-up's
    // list.
    struct ToolbarChoice {
        QAbstractButton* button;
        Popover* popover;
        CalloutOptionController* callout;
    };
    static ToolbarChoice toolbarChoice(UtilityToolbarController* bar, bool voiceSpeed) {
        if (voiceSpeed)
            return {bar->voiceSpeedButton(), bar->voiceSpeedPopover(), bar->voiceSpeedCallout()};
        return {bar->textSizeButton(), bar->textSizePopover(), bar->textSizeCallout()};
    }
    QWidget* settingsWindow() const { return settingsWindowOf(m_root); }
    SettingsController* settings() const { return settingsControllerOf(m_root); }

    // Shows the rating window in front with the keyboard, on its comment.
    // Check QTest::currentTestFailed() after.
    void openRating() {
        RatingWindowController::show();
        QWidget* panel = RatingWindowController::panel();
        QVERIFY(panel && RatingWindowController::form());
        x11test::bringToFront(quint32(panel->winId()));
        QTRY_VERIFY(panel->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(),
                     RatingWindowController::form()->feedbackTextView());
    }

    // Presses `key` ("Tab" or "shift+Tab") until `control` has the focus.
    // Check QTest::currentTestFailed() after.
    static void tabTo(QWidget* control, const QString& key = QStringLiteral("Tab")) {
        for (int i = 0; i < 40 && !control->hasFocus(); ++i) {
            QWidget* before = QApplication::focusWidget();
            press(key);
            QTRY_VERIFY(QApplication::focusWidget() != before);
        }
        QVERIFY2(control->hasFocus(), qPrintable(describe(control) + " never reached"));
    }

    int skips() const {
        return int(std::count_if(m_analytics->events.cbegin(), m_analytics->events.cend(),
                                 [](const auto& event) {
                                     return event.first == "Skipped Rate and Feedback";
                                 }));
    }

    // Opens the settings window from the toolbar, in front with the
    // keyboard. Check QTest::currentTestFailed() after.
    void openSettings() {
        m_root->toggleSettingsWindow();
        QWidget* window = settingsWindow();
        QVERIFY(window && settings());
        x11test::bringToFront(quint32(window->winId()));
        QTRY_VERIFY(window->isActiveWindow());
        // Placed for good: the window manager may still centre it.
        QTRY_VERIFY_WITH_TIMEOUT(!moves(window), 10000);
    }

    // Whether the window leaves where it is within a moment.
    static bool moves(QWidget* window) {
        const QPoint where = window->frameGeometry().topLeft();
        return QTest::qWaitFor([&] { return window->frameGeometry().topLeft() != where; }, 300);
    }

    // Checks that `control`, which has just taken the focus, shows it: a
    // ring drawn at least 3:1 against what lies just inside it in
    // `unfocused` (the window before), or the style's own mark on a
    // standard control. Answers the window as it is now. Check
    // QTest::currentTestFailed() after.
    QImage checkShowsFocus(QWidget* window, QWidget* control, const QImage& unfocused) {
        FocusRing* ring = FocusRing::of(control);
        [&] {
            QVERIFY2(ring || isStandard(control), qPrintable(describe(control) + " shows no focus"));
            if (ring)
                QTRY_VERIFY2(ring->isVisible(), qPrintable(describe(control) + " shows no ring"));
        }();
        const QImage shot = window->grab().toImage();
        if (!ring || QTest::currentTestFailed())
            return shot;
        const QColor drawn = insideRing(shot, window, control, 1);
        const QColor inside = insideRing(unfocused, window, control, FocusRing::kWidth + 1);
        [&] {
            QVERIFY2(testsupport::contrastRatio(drawn, inside) >= 3.0,
                     qPrintable(describe(control) + " " + drawn.name() + " on " + inside.name()));
        }();
        return shot;
    }

    // Presses `key` until the focus comes back to a control it visited,
    // checking at each stop that the focus shows, and answers the controls
    // in the order it visited them, from the one that had the focus. Check
    // QTest::currentTestFailed() after.
    QList<QWidget*> walk(QWidget* window, const QString& key) {
        QList<QWidget*> visited{QApplication::focusWidget()};
        QImage shot = window->grab().toImage();
        for (int i = 0; i < 40; ++i) {
            QWidget* previous = QApplication::focusWidget();
            press(key);
            [&] {
                QTRY_VERIFY2(QApplication::focusWidget() != previous,
                             qPrintable(describe(previous) + " keeps the focus"));
                QVERIFY2(QApplication::focusWidget()->window() == window,
                         qPrintable(describe(QApplication::focusWidget()) + " has it"));
            }();
            if (QTest::currentTestFailed())
                return {};
            QWidget* now = QApplication::focusWidget();
            shot = checkShowsFocus(window, now, shot);
            if (QTest::currentTestFailed())
                return {};
            if (visited.contains(now))
                break;
            visited << now;
        }
        return visited;
    }

private Q_SLOTS:
    void initTestCase() { x11test::startWindowManager(m_windowManager); }
    void cleanupTestCase() { x11test::end(m_windowManager); }

    void init() {
        m_home = std::make_unique<testsupport::TempHome>();
        m_analytics = std::make_shared<testsupport::RecordingAnalytics>();
        testsupport::buildLocalRegistry(m_analytics);
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        m_root = new RootViewController;
        m_root->view()->resize(1080, 740);
        m_root->view()->show();
        // The first window after the window manager starts can take a while
        // on a loaded machine (the sanitizer build beside other tests).
        QVERIFY(QTest::qWaitForWindowExposed(m_root->view(), 20000));
        x11test::bringToFront(quint32(m_root->view()->winId()));
        QTRY_VERIFY_WITH_TIMEOUT(!moves(m_root->view()), 10000);
    }

    void cleanup() {
        x11test::releaseHeldKeys();
        if (m_client.state() != QProcess::NotRunning)
            x11test::end(m_client);
        // Each start connects its own reader.
        QObject::disconnect(&m_client, &QProcess::readyReadStandardOutput, nullptr, nullptr);
        m_clientOutput.clear();
        Appearance::instance().force(Appearance::Scheme::Light);
        RatingWindowController::closeRatingWindow();
        FeedbackMail::setSettingsOverride(std::nullopt);
        delete m_root;
        m_root = nullptr;
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        m_home.reset();
    }

    // Every control of every page is reached from the keyboard, with its
    // focus shown: forward from the sidebar, and backward for what Tab in
    // the sign-in form's fields (which go round each other) leaves out.
    // The sidebar's arrows bring each page.
    void everyTabStopShowsItsFocus_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyTabStopShowsItsFocus() {
        QFETCH(bool, dark);
        Appearance::instance().force(dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
        openSettings();
        if (QTest::currentTestFailed())
            return;
        QWidget* window = settingsWindow();
        SettingsController* controller = settings();
        QCOMPARE(controller->selectedSectionIndex(), int(SettingsSection::account));
        // The window opens with the keyboard on the sidebar.
        SidebarButton* entry = controller->sectionButtons().at(0);
        QTRY_COMPARE(QApplication::focusWidget(), entry);

        for (int section = 0; section < kSettingsSectionCount; ++section) {
            if (section > 0) {
                entry = controller->sectionButtons().at(section);
                press(QStringLiteral("Down"));
                QTRY_COMPARE(controller->selectedSectionIndex(), section);
                QTRY_COMPARE(QApplication::focusWidget(), entry);
            }
            QList<QWidget*> reached = walk(window, QStringLiteral("Tab"));
            if (QTest::currentTestFailed())
                return;
            // Backward from the sidebar too.
            entry->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(entry->hasFocus());
            reached += walk(window, QStringLiteral("shift+Tab"));
            if (QTest::currentTestFailed())
                return;
            entry->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(entry->hasFocus());

            QStringList missed;
            for (QWidget* control : window->findChildren<QWidget*>()) {
                const bool isControl = qobject_cast<QAbstractButton*>(control) ||
                                       qobject_cast<QLineEdit*>(control) ||
                                       qobject_cast<QComboBox*>(control) ||
                                       qobject_cast<ShortcutRecorderView*>(control);
                if (isControl && control->isVisible() && control->isEnabled() &&
                    !reached.contains(control))
                    missed << describe(control);
            }
            QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("page %1: never reached: ")
                                                      .arg(section) +
                                                  missed.join(QStringLiteral(", "))));
        }
    }

    // Up and Down choose the entry above or below, as in a list, and stop
    // at either end; the focus and its ring go with the selection.
    void arrowsMoveThroughTheSidebar() {
        openSettings();
        if (QTest::currentTestFailed())
            return;
        SettingsController* controller = settings();
        const QList<SidebarButton*> entries = controller->sectionButtons();
        QTRY_COMPARE(QApplication::focusWidget(), entries.at(0));
        const struct {
            const char* key;
            int section;
        } steps[] = {{"Down", 1}, {"Down", 2}, {"Down", 3}, {"Down", 3},
                       {"Up", 2},   {"Up", 1},   {"Up", 0},   {"Up", 0}};
        for (const auto& step : steps) {
            press(QLatin1String(step.key));
            QTRY_COMPARE(controller->selectedSectionIndex(), step.section);
            QTRY_COMPARE(QApplication::focusWidget(), entries.at(step.section));
            QVERIFY(FocusRing::of(entries.at(step.section))->isVisible());
        }
        // The page shown is the selected entry's.
        press(QStringLiteral("Down"));
        press(QStringLiteral("Down"));
        QTRY_COMPARE(controller->selectedSectionIndex(), 2);
        QVERIFY(qobject_cast<KeyboardShortcutsSectionController*>(
            controller->currentSectionController()));
        // Tab leaves the sidebar after one stop.
        press(QStringLiteral("Tab"));
        QTRY_VERIFY(QApplication::focusWidget() &&
                    !qobject_cast<SidebarButton*>(QApplication::focusWidget()));
    }

    // Escape and Ctrl+W close the settings and About windows, wherever the
    // focus is in them.
    void escapeAndControlWCloseTheWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("key");
        QTest::newRow("settings, Escape") << "settings" << "Escape";
        QTest::newRow("settings, Escape in the e-mail field") << "settings field" << "Escape";
        QTest::newRow("settings, Ctrl+W") << "settings" << "ctrl+w";
        QTest::newRow("About, Escape") << "About" << "Escape";
        QTest::newRow("About, Ctrl+W") << "About" << "ctrl+w";
    }
    void escapeAndControlWCloseTheWindow() {
        QFETCH(QString, window);
        QFETCH(QString, key);
        QPointer<QWidget> shown;
        if (window.startsWith(QLatin1String("settings"))) {
            openSettings();
            if (QTest::currentTestFailed())
                return;
            shown = settingsWindow();
            QVERIFY(toolbar()->isSettingsButtonActive());
            if (window.endsWith(QLatin1String("field"))) {
                auto* field = shown->findChild<QLineEdit*>(QStringLiteral("emailField"));
                QVERIFY(field);
                for (int i = 0; i < 5 && !field->hasFocus(); ++i) {
                    QWidget* before = QApplication::focusWidget();
                    press(QStringLiteral("Tab"));
                    QTRY_VERIFY(QApplication::focusWidget() != before);
                }
                QVERIFY(field->hasFocus());
                xdotool({QStringLiteral("type"), QStringLiteral("half@typed")});
                QTRY_COMPARE(field->text(), QStringLiteral("half@typed"));
            }
        } else {
            AboutWindowController::showAboutWindow();
            QVERIFY(AboutWindowController::shared());
            shown = AboutWindowController::shared()->window();
            x11test::bringToFront(quint32(shown->winId()));
            QTRY_VERIFY(shown->isActiveWindow());
        }
        press(key);
        QTRY_VERIFY(!shown || !shown->isVisible());
        if (window.startsWith(QLatin1String("settings"))) {
            QTRY_VERIFY(!settingsWindow());
            QVERIFY(!toolbar()->isSettingsButtonActive());
        } else {
            QTRY_VERIFY(!AboutWindowController::shared());
        }
    }

    // Escape in a control that answers it itself keeps its meaning there:
    // it cancels a shortcut recording and closes an open list, and the
    // window stays; Ctrl+W while recording is recorded. The next Escape
    // closes the window.
    void escapeInsideAControlKeepsItsMeaning() {
        openSettings();
        if (QTest::currentTestFailed())
            return;
        QPointer<QWidget> window = settingsWindow();
        SettingsController* controller = settings();

        controller->selectSection(int(SettingsSection::keyboardShortcuts));
        auto* shortcuts =
            qobject_cast<KeyboardShortcutsSectionController*>(controller->currentSectionController());
        QVERIFY(shortcuts);
        ShortcutRecorderView* recorder = shortcuts->captureRecorder();
        const QString before = recorder->shortcut();
        // Reached with Tab, Space starts a recording.
        recorder->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(recorder->hasFocus());
        press(QStringLiteral("space"));
        QTRY_VERIFY(recorder->isRecording());
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!recorder->isRecording());
        QCOMPARE(recorder->shortcut(), before);
        QVERIFY(window && window->isVisible());
        QVERIFY(recorder->hasFocus());
        press(QStringLiteral("space"));
        QTRY_VERIFY(recorder->isRecording());
        press(QStringLiteral("ctrl+w"));
        QTRY_COMPARE(quorl::app::appState()->captureTextOnScreenShortcut(),
                     QString::fromUtf8("⌃W"));
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(window && window->isVisible());

        controller->selectSection(int(SettingsSection::general));
        auto* general =
            qobject_cast<GeneralSectionController*>(controller->currentSectionController());
        QVERIFY(general);
        QComboBox* list = general->afterShortcutPopup();
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        press(QStringLiteral("space"));
        QTRY_VERIFY(list->view()->isVisible());
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!list->view()->isVisible());
        QVERIFY(window && window->isVisible());

        QTRY_VERIFY(window->isActiveWindow());
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!window);
    }

    // Escape closes the text-size and speed pop-ups and gives the focus
    // back to where it was: the button when it opened them from the
    // keyboard, the text when a click opened them.
    void escapeClosesTheToolbarPopovers_data() {
        QTest::addColumn<bool>("voiceSpeed");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("text size, Space on the button") << false << true;
        QTest::newRow("text size, a click") << false << false;
        QTest::newRow("speed, Space on the button") << true << true;
        QTest::newRow("speed, a click") << true << false;
    }
    void escapeClosesTheToolbarPopovers() {
        QFETCH(bool, voiceSpeed);
        QFETCH(bool, byKeyboard);
        UtilityToolbarController* bar = toolbar();
        QVERIFY(bar);
        TextTranslatorController* text = textScreen();
        QVERIFY(text);
        const auto [button, popover, callout] = toolbarChoice(bar, voiceSpeed);
        QTRY_VERIFY(m_root->view()->isActiveWindow());

        QWidget* const focus = byKeyboard ? static_cast<QWidget*>(button) : text->leftDocView();
        if (byKeyboard) {
            // Where Tab brings the focus.
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            press(QStringLiteral("space"));
        } else {
            clickAt(text->leftDocView());
            QTRY_VERIFY(text->leftDocView()->hasFocus());
            clickAt(button);
        }
        QTRY_VERIFY(popover->isShown());
        QVERIFY(button->isChecked());

        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!popover->isShown());
        QVERIFY(!button->isChecked());
        QTRY_COMPARE(QApplication::focusWidget(), focus);
    }

    // The text-size and speed pop-ups are menus from the keyboard: opened
    // with Enter or Space on their button, the ring on the current value;
    // Up and Down walk the rows, stopping at either end; Enter or Space
    // chooses the focused row (the setting changes, the pop-up closes);
    // Escape closes with nothing chosen. Meanwhile Tab and Enter do not
    // reach the controls behind. The focus goes back to the button.
    void theToolbarPopoversAreMenusFromTheKeyboard_data() {
        QTest::addColumn<bool>("voiceSpeed");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("dark");
        QTest::newRow("text size, Enter, Enter") << false << "Return" << "Return" << false;
        QTest::newRow("text size, Space, Space, dark") << false << "space" << "space" << true;
        QTest::newRow("text size, Enter, Escape") << false << "Return" << "Escape" << false;
        QTest::newRow("speed, Space, Enter, dark") << true << "space" << "Return" << true;
        QTest::newRow("speed, Enter, Space") << true << "Return" << "space" << false;
        QTest::newRow("speed, Space, Escape") << true << "space" << "Escape" << false;
    }
    void theToolbarPopoversAreMenusFromTheKeyboard() {
        QFETCH(bool, voiceSpeed);
        QFETCH(QString, open);
        QFETCH(QString, finish);
        QFETCH(bool, dark);
        Appearance::instance().force(dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
        UtilityToolbarController* bar = toolbar();
        QVERIFY(bar);
        const auto [button, popover, callout] = toolbarChoice(bar, voiceSpeed);
        Popover* other = toolbarChoice(bar, !voiceSpeed).popover;
        const auto setting = [voiceSpeed] {
            const auto state = quorl::app::appStateReadable();
            return int(voiceSpeed ? state->translationVoiceSpeed().rawValue()
                                  : state->translationTextSize().rawValue());
        };
        QCOMPARE(setting(), 2); // normal, in the middle of either list
        QTRY_VERIFY(m_root->view()->isActiveWindow());
        tabTo(button);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(FocusRing::of(button)->isVisible());

        press(open);
        QTRY_VERIFY(popover->isShown());
        const QList<CalloutOptionItemView*> rows = callout->itemViews();
        QWidget* window = popover->window();
        // Drawn before the ring, then with it on the current value.
        const QImage plain = window->grab().toImage();
        int at = 2;
        QTRY_COMPARE(QApplication::focusWidget(), rows.at(at));
        QImage shot = checkShowsFocus(window, rows.at(at), plain);
        if (QTest::currentTestFailed())
            return;

        // Tab and Shift+Tab go nowhere: the arrow typed after them still
        // walks the rows.
        for (const char* key : {"Up", "Tab", "Down", "shift+Tab", "Down", "Down", "Down"}) {
            press(QLatin1String(key));
            const int step = qstrcmp(key, "Down") == 0 ? 1 : qstrcmp(key, "Up") == 0 ? -1 : 0;
            if (step == 0)
                continue;
            at = qBound(0, at + step, int(rows.size()) - 1);
            QTRY_COMPARE(QApplication::focusWidget(), rows.at(at));
            shot = checkShowsFocus(window, rows.at(at), shot);
            if (QTest::currentTestFailed())
                return;
            for (CalloutOptionItemView* row : rows)
                QCOMPARE(FocusRing::of(row)->isVisible(), row == rows.at(at));
        }
        QVERIFY(popover->isShown());
        QVERIFY(!other->isShown());
        QCOMPARE(setting(), 2);

        press(finish);
        QTRY_VERIFY(!popover->isShown());
        QCOMPARE(setting(), finish == QLatin1String("Escape") ? 2 : at);
        QVERIFY(!button->isChecked());
        QVERIFY(!other->isShown());
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTRY_VERIFY(FocusRing::of(button)->isVisible());
    }

    // A pop-up opened from the keyboard that goes by another route than its
    // own keys or a click ends as a menu does: closed by the window manager,
    // hidden or minimised with the window, or left for the window behind or
    // another application.
    // The focus is then back on its button, with its ring, once the window
    // is in front again, and the keys typed in the window reach it: Down,
    // Enter and letters land in the text, and no setting is stored.
    void aToolbarPopoverGoneByAnotherRouteLetsTheKeysGo_data() {
        QTest::addColumn<bool>("voiceSpeed");
        QTest::addColumn<QString>("route");
        QTest::newRow("text size, Alt+F4") << false << "alt+F4";
        QTest::newRow("speed, Alt+F4") << true << "alt+F4";
        QTest::newRow("text size, window minimised") << false << "minimise";
        QTest::newRow("speed, window minimised") << true << "minimise";
        QTest::newRow("text size, window hidden") << false << "hide";
        QTest::newRow("speed, the window behind brought to the front") << true << "front";
        QTest::newRow("text size, another application in front") << false << "leave";
        QTest::newRow("speed, another application in front") << true << "leave";
    }
    void aToolbarPopoverGoneByAnotherRouteLetsTheKeysGo() {
        QFETCH(bool, voiceSpeed);
        QFETCH(QString, route);
        UtilityToolbarController* bar = toolbar();
        QVERIFY(bar);
        TextTranslatorController* text = textScreen();
        QVERIFY(text);
        const auto [button, popover, callout] = toolbarChoice(bar, voiceSpeed);
        const QString key = voiceSpeed ? QStringLiteral("appState.translationVoiceSpeed")
                                       : QStringLiteral("appState.translationTextSize");
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        QVERIFY(!defaults.contains(key));
        // The did-close callback lets the button go: once per closing.
        QSignalSpy toggles(button, &QAbstractButton::toggled);
        const auto closings = [&toggles] {
            return std::count_if(toggles.cbegin(), toggles.cend(),
                                 [](const QList<QVariant>& on) { return !on.first().toBool(); });
        };
        QWidget* main = m_root->view();
        const auto wid = quint32(main->winId());
        QTRY_VERIFY(main->isActiveWindow());
        tabTo(button);
        if (QTest::currentTestFailed())
            return;
        press(QStringLiteral("Return"));
        QTRY_VERIFY(popover->isShown());
        QTRY_VERIFY(popover->window()->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), callout->itemViews().at(2));

        if (route == QLatin1String("alt+F4")) {
            // The window manager closes the window it holds active, which
            // may still be the main window a moment after ours moved.
            QTRY_VERIFY_WITH_TIMEOUT(x11test::isInFront(quint32(popover->window()->winId())),
                                     10000);
            press(route);
            QTRY_VERIFY(!popover->window()->isVisible());
        } else if (route == QLatin1String("minimise")) {
            xdotool({QStringLiteral("windowminimize"), QString::number(wid)});
            QTRY_VERIFY(main->isMinimized());
        } else if (route == QLatin1String("hide")) {
            main->hide();
            main->show();
        } else if (route == QLatin1String("front")) {
            // As a click on its title bar does.
            x11test::bringToFront(wid);
            if (QTest::currentTestFailed())
                return;
        } else {
            x11test::startSelectionClient(m_client, m_clientOutput, m_clientLabel);
            if (QTest::currentTestFailed())
                return;
            x11test::bringToFront(m_client, QStringLiteral("selection client"));
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        }
        x11test::bringToFront(wid);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(main->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTRY_VERIFY(FocusRing::of(button)->isVisible());

        QPlainTextEdit* box = text->leftDocView();
        box->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(box->hasFocus());
        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return"),
                 QStringLiteral("o"), QStringLiteral("k")});
        QTRY_COMPARE(box->toPlainText(), QStringLiteral("\nok"));
        QVERIFY(!defaults.contains(key));
        QVERIFY(!popover->isShown());
        QVERIFY(!popover->window()->isVisible());
        QCOMPARE(closings(), 1);
        QVERIFY(!button->isChecked());
    }

    // Every control of the rating window is reached with Tab and shows its
    // focus; Enter on a star gives that rating (and Send can be reached).
    void everyStopOfTheRatingWindowShowsItsFocus() {
        openRating();
        if (QTest::currentTestFailed())
            return;
        QWidget* panel = RatingWindowController::panel();
        RatingViewController* form = RatingWindowController::form();
        QToolButton* star = form->starButtons().at(2);
        tabTo(star);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(FocusRing::of(star) && FocusRing::of(star)->isVisible());
        press(QStringLiteral("Return"));
        QTRY_COMPARE(form->selectedRating(), 3);
        QVERIFY(form->sendButton()->isEnabled());
        QVERIFY(panel->isVisible());

        QList<QWidget*> reached = walk(panel, QStringLiteral("Tab"));
        if (QTest::currentTestFailed())
            return;
        reached += walk(panel, QStringLiteral("shift+Tab"));
        if (QTest::currentTestFailed())
            return;
        QList<QWidget*> controls{form->closeButton(), form->feedbackTextView(),
                                 form->sendButton()};
        for (QToolButton* each : form->starButtons())
            controls << each;
        for (QWidget* control : controls)
            QVERIFY2(reached.contains(control), qPrintable(describe(control) + " never reached"));
        QCOMPARE(skips(), 0);
    }

    // A send that fails leaves the focus on Send, with its ring, and the
    // comment in place: Enter again tries again, and the window stays.
    void aFailedSendKeepsTheFocusOnSend_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("no mail settings") << "no settings" << "sent. Please try again later.";
        QTest::newRow("the server refuses") << "refused" << "(error 550)";
        QTest::newRow("nothing listens") << "no connection" << "Check your connection";
    }
    void aFailedSendKeepsTheFocusOnSend() {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        QTemporaryDir certificates;
        std::optional<testsupport::FakeSmtpsServer> server;
        std::optional<testsupport::ScopedEnvironment> trust;
        FeedbackMail::Settings settings;
        if (failure != QLatin1String("no settings")) {
            if (!QFile::exists(settings.toolPath))
                QSKIP("curl is not installed");
            server.emplace(certificates.path());
            QVERIFY(server->isListening());
            server->recipientReply = "550 no such user";
            trust.emplace("CURL_CA_BUNDLE", server->certificatePath().toUtf8());
            settings.server = QStringLiteral("localhost:%1").arg(server->port());
            settings.sender = QStringLiteral("feedback@quorindel.test");
            settings.password = QStringLiteral("Pw0rdPw0rdPw0rd1");
            settings.defaultRecipient = QStringLiteral("support@quorindel.test");
            if (failure == QLatin1String("no connection"))
                server.reset(); // its port is free again: nothing answers there
        }
        FeedbackMail::setSettingsOverride(settings);
        openRating();
        if (QTest::currentTestFailed())
            return;
        QPointer<QWidget> panel = RatingWindowController::panel();
        RatingViewController* form = RatingWindowController::form();
        LayerButton* send = form->sendButton();
        xdotool({QStringLiteral("type"), QStringLiteral("so so")});
        QTRY_COMPARE(form->feedbackTextView()->toPlainText(), QStringLiteral("so so"));
        tabTo(form->starButtons().at(2), QStringLiteral("shift+Tab"));
        if (QTest::currentTestFailed())
            return;
        press(QStringLiteral("Return"));
        QTRY_COMPARE(form->selectedRating(), 3);
        tabTo(send);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(FocusRing::of(send)->isVisible());

        QSignalSpy attempts(send, &QAbstractButton::clicked);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            press(QStringLiteral("Return"));
            QTRY_COMPARE(attempts.size(), attempt);
            QTRY_VERIFY(!form->isSending());
            QVERIFY(panel);
            QVERIFY(form->errorLabel()->isVisibleTo(panel));
            QVERIFY2(form->errorLabel()->text().contains(said),
                     qPrintable(form->errorLabel()->text()));
            QTRY_COMPARE(QApplication::focusWidget(), send);
            QTRY_VERIFY(FocusRing::of(send)->isVisible());
            QCOMPARE(form->feedbackTextView()->toPlainText(), QStringLiteral("so so"));
            QCOMPARE(form->selectedRating(), 3);
        }
        QCOMPARE(skips(), 0);
        if (server)
            QVERIFY(server->messages.isEmpty());
    }

    // The close button takes Enter as it takes Space; Escape and Ctrl+W
    // are the close button wherever the focus is: each skips the rating,
    // recorded once.
    void theRatingWindowClosesAsItsCloseButtonDoes_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("key");
        QTest::newRow("Enter on close") << "close" << "Return";
        QTest::newRow("Space on close") << "close" << "space";
        QTest::newRow("Escape in the comment") << "comment" << "Escape";
        QTest::newRow("Escape on a star") << "star" << "Escape";
        QTest::newRow("Ctrl+W in the comment") << "comment" << "ctrl+w";
    }
    void theRatingWindowClosesAsItsCloseButtonDoes() {
        QFETCH(QString, focus);
        QFETCH(QString, key);
        openRating();
        if (QTest::currentTestFailed())
            return;
        QPointer<QWidget> panel = RatingWindowController::panel();
        RatingViewController* form = RatingWindowController::form();
        QWidget* target = focus == "close" ? static_cast<QWidget*>(form->closeButton())
                          : focus == "star" ? static_cast<QWidget*>(form->starButtons().at(0))
                                            : form->feedbackTextView();
        if (focus != "comment") {
            // Shift+Tab from the comment: the stars, then the close button.
            tabTo(target, QStringLiteral("shift+Tab"));
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2(FocusRing::of(target) && FocusRing::of(target)->isVisible(),
                         qPrintable(describe(target) + " shows no ring"));
        } else {
            xdotool({QStringLiteral("type"), QStringLiteral("so so")});
            QTRY_COMPARE(form->feedbackTextView()->toPlainText(), QStringLiteral("so so"));
        }
        press(key);
        QTRY_VERIFY(!panel);
        QVERIFY(!RatingWindowController::panel());
        QCOMPARE(skips(), 1);
        QCOMPARE(m_analytics->events.last().first, QStringLiteral("Skipped Rate and Feedback"));
    }
};

QUORINDEL_TEST(SettingsKeysX11Test)
#include "tst_SettingsKeysX11.moc"
