// The settings and About windows and the toolbar's pop-ups from the
// keyboard alone, on a private X server under a window manager, with real
// key presses (XTEST, through xdotool): Tab reaches every control of the
// settings window with a visible focus ring, the arrows move through its
// sidebar, and Escape (or Ctrl+W for a window) closes what is open, except
// where a control inside keeps Escape for itself.
#include "OpenSettings.h"
#include "X11Desktop.h"
#include "commonui/flow/SettingsSection.h"
#include "commonui/views/AuxiliaryWindowController.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/Popover.h"
#include "core/AppState.h"
#include "flows/bars/UtilityToolbarController.h"
#include "flows/settings/GeneralSectionController.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Appearance.h"
#include "registry/AppFacade.h"
#include "shell/AboutWindowController.h"
#include "shell/RootViewController.h"
#include "support/DrawnContrast.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>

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
    std::unique_ptr<testsupport::TempHome> m_home;
    RootViewController* m_root = nullptr;

    UtilityToolbarController* toolbar() const {
        return qobject_cast<UtilityToolbarController*>(
            m_root->controllerInCache(ControllerID::utilityToolbar));
    }
    QWidget* settingsWindow() const { return settingsWindowOf(m_root); }
    SettingsController* settings() const { return settingsControllerOf(m_root); }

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
        testsupport::buildLocalRegistry();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        m_root = new RootViewController;
        m_root->view()->resize(1080, 740);
        m_root->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root->view()));
        x11test::bringToFront(quint32(m_root->view()->winId()));
        QTRY_VERIFY_WITH_TIMEOUT(!moves(m_root->view()), 10000);
    }

    void cleanup() {
        x11test::releaseHeldKeys();
        Appearance::instance().force(Appearance::Scheme::Light);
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
    // back: to the button when it opened them from the keyboard, to the
    // text when a click opened them.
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
        auto* text = qobject_cast<TextTranslatorController*>(
            m_root->controllerInCache(ControllerID::textTranslator));
        QVERIFY(text);
        QAbstractButton* button = voiceSpeed ? bar->voiceSpeedButton() : bar->textSizeButton();
        Popover* popover = voiceSpeed ? bar->voiceSpeedPopover() : bar->textSizePopover();
        QTRY_VERIFY(m_root->view()->isActiveWindow());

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
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus == (byKeyboard ? static_cast<QWidget*>(button) : text->leftDocView()) ||
                (!byKeyboard && focus == button));

        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!popover->isShown());
        QVERIFY(!button->isChecked());
        QTRY_COMPARE(QApplication::focusWidget(), focus);
    }
};

QUORINDEL_TEST(SettingsKeysX11Test)
#include "tst_SettingsKeysX11.moc"
