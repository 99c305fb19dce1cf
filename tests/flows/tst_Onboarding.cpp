/*
 * Runs the onboarding flow's controllers on a fresh local registry whose analytics and text
 * capture are swapped for recording fakes, then checks what a user would see and do. Before each
 * test, init makes a temporary home, wires factories that hand out the shared fakes, builds the
 * services, and sets two static controller settings: an empty video path and a recognizer that
 * treats any window named "fakePopup" as the translation pop-up. cleanup undoes these in reverse
 * order. The tests cover page order and fades, analytics events, keyboard focus, the trial page's
 * steps and the settings it borrows, shortcut-key parsing, the demo language choice, the
 * permission page and the video page. The fake capture's flags are the state tests change to make
 * the permission page look granted or revoked.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/flow/RootHost.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FocusRing.h"
#include "flows/onboarding/KeyCapView.h"
#include "flows/onboarding/OnboardingAllowShortcutsController.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/onboarding/OnboardingEnableShortcutsController.h"
#include "flows/onboarding/OnboardingReadyController.h"
#include "flows/onboarding/OnboardingUseShortcutsController.h"
#include "flows/onboarding/OnboardingWelcomeController.h"
#include "flows/popuptranslator/HotkeyController.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "platform/UserDefaults.h"
#include "services/capture/TextCaptureService.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

// The capture service as far as the permission page sees it: whether the
// keyboard is listened to, and what the page asked for.
class FakeCapture final : public TextCaptureService {
public:
    // What isEventTapActive reports. The permission page's granted state follows it, and tests set
    // it directly to mimic an access granted earlier or revoked later.
    bool tapActive = false;
    // When true, a permission request switches the tap on, as if the user granted access from the
    // settings button.
    bool grantOnRequest = false;
    // Counts retryEventTapInstall calls. The permission page test expects at least one once the
    // page shows.
    int retries = 0;
    int requests = 0;

    // Every capture finishes at once with no text, so nothing from the real screen reaches a test.
    void captureScreenText(CaptureCompletion completion) override { completion(std::nullopt); }
    void captureSelectedText(CaptureCompletion completion) override { completion(std::nullopt); }
    void setHotkeyHandler(HotkeyHandler) override {}
    void setCaptureScreenHandler(CaptureScreenHandler) override {}
    void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler) override {}
    void retryEventTapInstall() override { ++retries; }
    bool isEventTapActive() const override { return tapActive; }
    bool isHotkeySuspended() const override { return false; }
    void setHotkeySuspended(bool) override {}
    void requestAccessibilityPermission() override {
        ++requests;
        // The tap can only switch on here. An active tap stays active, and an inactive one stays
        // off unless grantOnRequest is set.
        tapActive = tapActive || grantOnRequest;
    }
    bool isScreenRecordingGranted() const override { return true; }
    void requestScreenRecordingPermission() override {}
    bool isDictating() const override { return false; }
    DictationAvailability dictationAvailability(const QLocale&) const override {
        return DictationAvailability::notAvailable;
    }
    void startDictation(const QLocale&, PartialResult, FinishResult) override {}
    void stopDictation() override {}
    bool isRecordingForServer() const override { return false; }
    std::optional<QString> startServerRecording() override { return QStringLiteral("none"); }
    void stopServerRecording(const QString&, Transcription) override {}
    void cancelServerRecording() override {}
};

// The main window while the onboarding covers it, as far as the shortcut's
// pop-up asks.
class OnboardingHost final : public QObject, public RootHost {
public:
    // Runs the completion right away, so any flow switch the hotkey controller asks for finishes
    // inside the same call.
    void showFlow(ActiveFlowType, bool, std::function<void()> completion) override {
        if (completion)
            completion();
    }
    // Always true, so every query sees the onboarding in front.
    bool isOnboardingShown() const override { return true; }
};

// How the onboarding leaves the shortcut trial page.
enum class Leave { forwards, back, closed };
// What the user does with the shortcut on the trial page: nothing, press it,
// or close the pop-up from before first and then press it.
enum class Shortcut { none, pressed, pressedAfterClosing };

// Keeps only the event names, in recording order, so tests can compare sequences and counts. The
// properties stay in each event's second member.
QStringList eventNames(const testsupport::RecordingAnalytics& analytics) {
    QStringList names;
    for (const auto& event : analytics.events)
        names << event.first;
    return names;
}

} // namespace

// Registering the enums lets QTest::addColumn and QFETCH carry them in the data tables.
Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(Shortcut)

class OnboardingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so every test starts with an empty home, no recorded events
    // and a capture fake with all flags cleared.
    void init() {
        m_home = std::make_unique<testsupport::TempHome>();
        m_analytics = std::make_shared<testsupport::RecordingAnalytics>();
        m_capture = std::make_shared<FakeCapture>();
        auto factories = testsupport::localOnlyFactories();
        // The lambdas capture copies of the shared pointers. That way the registry hands out the
        // very objects the test inspects through m_analytics and m_capture.
        const auto analytics = m_analytics;
        const auto capture = m_capture;
        factories.analytics = [analytics] { return analytics; };
        factories.apiCache = [] { return nullptr; };
        factories.textCapture = [capture] { return capture; };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        // An empty path rather than nullopt. With it, the enable page shows no video unless a test
        // sets a real path.
        OnboardingEnableShortcutsController::setVideoPathOverride(QString());
        // Any top-level widget named "fakePopup" counts as the pop-up, so a plain QWidget can move
        // the trial page to its translated step.
        OnboardingUseShortcutsController::setPopupRecognizer(
            [](const QWidget* window) { return window->objectName() == "fakePopup"; });
    }
    // Both settings are static on the controller classes and would carry into the next test if
    // left set. Windows go before the registry, and the home goes last.
    void cleanup() {
        OnboardingUseShortcutsController::setPopupRecognizer({});
        OnboardingEnableShortcutsController::setVideoPathOverride(std::nullopt);
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        m_home.reset();
    }

    // Walks the pages forward and back, checking the events, the navigation buttons and the child
    // controllers at each stop.
    void pagesAdvanceWithTheirEventsAndButtons() {
        OnboardingController onboarding(testsupport::screenServices());
        int shortcutsShown = 0;
        onboarding.onAllowShortcutsShown = [&] { ++shortcutsShown; };
        onboarding.view()->resize(1080, 700);
        onboarding.view()->show();
        QVERIFY(qobject_cast<OnboardingWelcomeController*>(onboarding.currentPage()));
        // Opening the onboarding records these three events in this order. The step view carries
        // step 0.
        QCOMPARE(eventNames(*m_analytics),
                 (QStringList{"App Install", "Pop-Up: On-Boarding", "Onboarding Step View"}));
        QCOMPARE(m_analytics->events.last().second.value("Onboarding Step").toInt(), 0);
        // The welcome page hides both navigation buttons, because its own Start button moves on.
        QVERIFY(onboarding.backButton()->isHidden());
        QVERIFY(onboarding.nextButton()->isHidden());
        // One dot per page. The tests use indices 0 to 4, with 4 as the ready page.
        QCOMPARE(onboarding.dots().size(), 5);

        // currentIndex changes at once, but isTransitioning stays true until the fade ends. A
        // press during the fade is ignored.
        onboarding.goToNextPage();
        QCOMPARE(onboarding.currentIndex(), 1);
        // A press during the fade is dropped.
        onboarding.nextPressed();
        QCOMPARE(onboarding.currentIndex(), 1);
        QTRY_VERIFY(!onboarding.isTransitioning());
        QVERIFY(!onboarding.nextButton()->isHidden());
        QVERIFY(!onboarding.backButton()->isHidden());
        // After the fade, only the current page remains as a child controller.
        QCOMPARE(onboarding.childControllers().size(), 1);

        // Back to the welcome page: no second "App Install".
        onboarding.backPressed();
        QTRY_VERIFY(!onboarding.isTransitioning());
        // Returning to the welcome page records its pop-up event again, so the count is 2, but the
        // install event stays at 1.
        QCOMPARE(eventNames(*m_analytics).count("App Install"), 1);
        QCOMPARE(eventNames(*m_analytics).count("Pop-Up: On-Boarding"), 2);

        // Each step waits for the fade to end. Without the wait, the next goToNextPage would fall
        // inside the fade and be dropped.
        for (int index = 1; index <= 3; ++index) {
            onboarding.goToNextPage();
            QTRY_VERIFY(!onboarding.isTransitioning());
            QCOMPARE(onboarding.currentIndex(), index);
        }
        QVERIFY(qobject_cast<OnboardingUseShortcutsController*>(onboarding.currentPage()));
        QVERIFY(onboarding.nextButton()->isHidden());
        // onAllowShortcutsShown fired once on the way through index 2. Showing that page again by
        // going back does not fire it again.
        QCOMPARE(shortcutsShown, 1);
        onboarding.backPressed(); // to the permission page again
        QTRY_VERIFY(!onboarding.isTransitioning());
        QCOMPARE(shortcutsShown, 1);
    }

    // Skip on the permission page jumps past the trial page. The completion handler must run
    // exactly once, however often the ending is triggered.
    void skipLeadsToTheEndAndCompletionRunsOnce() {
        OnboardingController onboarding(testsupport::screenServices());
        int completions = 0;
        onboarding.onComplete = [&] { ++completions; };
        onboarding.view();
        onboarding.showPage(2, false);
        auto* permission = qobject_cast<OnboardingAllowShortcutsController*>(onboarding.currentPage());
        QVERIFY(permission);
        permission->skipButton()->click();
        // Skip goes from index 2 straight to 4, the ready page, without showing the trial page at
        // 3.
        QCOMPARE(onboarding.currentIndex(), 4);
        QTRY_VERIFY(!onboarding.isTransitioning());
        QVERIFY(onboarding.nextButton()->isHidden());
        onboarding.backPressed();
        QCOMPARE(onboarding.currentIndex(), 3);
        QTRY_VERIFY(!onboarding.isTransitioning());
        // No wait here, so the Get started click below happens while the fade to page 4 is still
        // running.
        onboarding.goToNextPage();
        // The ready page's own button ends it, also while the fade runs.
        auto* ready = qobject_cast<OnboardingReadyController*>(onboarding.currentPage());
        QVERIFY(ready);
        ready->getStartedButton()->click();
        QCOMPARE(completions, 1);
        QCOMPARE(m_analytics->events.last().first, QStringLiteral("Onboarding Completed"));
        // After completion, a close and a second click change nothing: no second completion and no
        // skipped event.
        onboarding.closePressed();
        ready->getStartedButton()->click();
        QCOMPARE(completions, 1);
        QVERIFY(!eventNames(*m_analytics).contains("Onboarding Skipped"));
    }

    // The trial page changes the after-shortcut action and the languages in memory only, for its
    // demo. Closing the onboarding there must restore the user's values and leave the stored
    // settings untouched.
    void closingOnTheTrialPageGivesTheUsersSettingsBack() {
        auto state = quorl::app::appStateWritable();
        state->setAfterShortcutAction(AfterShortcutAction::mainWindow);
        const auto text = quorl::service::textTranslatorService();
        // The user's own pair is en to fr. These are the values that must return after the close.
        text->setLanguages(LanguageItem::en(), LanguageItem(QStringLiteral("fr"), "French"), true);
        // The stored target bytes, or empty when nothing is stored. They are compared later to
        // prove the demo never wrote them.
        const QByteArray storedTarget =
            platform::UserDefaults::standard().dataValue("textTranslator.targetLanguage").value_or(
                QByteArray());
        // Put on the clipboard so the end of the test can show the clipboard was emptied.
        QGuiApplication::clipboard()->setText(QStringLiteral("demo"));

        OnboardingController onboarding(testsupport::screenServices());
        int completions = 0;
        onboarding.onComplete = [&] { ++completions; };
        onboarding.view();
        // Just opening the trial page already switches the in-memory action from mainWindow to
        // smallWindow.
        onboarding.showPage(3, false);
        auto* trial = qobject_cast<OnboardingUseShortcutsController*>(onboarding.currentPage());
        QVERIFY(trial);
        QCOMPARE(state->afterShortcutAction(), AfterShortcutAction::smallWindow);
        // Selecting the sample makes the step selected and changes the source to "auto" and the
        // target to the page's demo language.
        trial->actionButton()->click();
        QCOMPARE(trial->step(), OnboardingUseShortcutsController::Step::selected);
        QCOMPARE(text->sourceLanguage().code(), QStringLiteral("auto"));
        QCOMPARE(text->targetLanguage().code(), trial->demoTargetLanguage().code());
        // Only in memory: the stored settings are the user's own throughout.
        QCOMPARE(platform::UserDefaults::standard().integerValue("appState.afterShortcutAction"),
                 qint64(AfterShortcutAction(AfterShortcutAction::mainWindow).rawValue()));
        QCOMPARE(platform::UserDefaults::standard()
                     .dataValue("textTranslator.targetLanguage")
                     .value_or(QByteArray()),
                 storedTarget);

        // The second close is ignored, so completions stays at 1. The skipped event records step
        // 3, the trial page.
        onboarding.closePressed();
        onboarding.closePressed();
        QCOMPARE(completions, 1);
        QCOMPARE(m_analytics->events.last().first, QStringLiteral("Onboarding Skipped"));
        QCOMPARE(m_analytics->events.last().second.value("Onboarding Step").toInt(), 3);
        QCOMPARE(state->afterShortcutAction(), AfterShortcutAction::mainWindow);
        // Closing restores en and fr, clears the pop-up position override and empties the
        // clipboard.
        QCOMPARE(text->sourceLanguage().code(), QStringLiteral("en"));
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("fr"));
        QVERIFY(!state->popupPositionOverride());
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        // Storing works again after the demonstration.
        text->setTarget(LanguageItem(QStringLiteral("es"), "Spanish"), true);
        // Once the demo is over, a target change is stored again, so the stored bytes now differ
        // from the earlier ones.
        QVERIFY(platform::UserDefaults::standard()
                    .dataValue("textTranslator.targetLanguage")
                    .value_or(QByteArray()) != storedTarget);
    }

    // The whole onboarding from the keyboard alone: each page comes up with
    // the keyboard on its main control, ringed, and Enter there moves on.
    // Back keeps the keyboard while it shows; a focused button that goes
    // hands it to the page's main control, not to the close button.
    void theKeyboardWalksThroughFromEachPagesMainControl() {
        // The view is shown and activated because keyboard focus only goes to widgets in the
        // active window.
        OnboardingController onboarding(testsupport::screenServices());
        int completions = 0;
        onboarding.onComplete = [&] { ++completions; };
        onboarding.view()->resize(1080, 700);
        onboarding.view()->show();
        onboarding.view()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboarding.view()));
        // Set so that Enter on the permission page's settings button grants access at once.
        m_capture->grantOnRequest = true;
        const auto page = [&] { return onboarding.currentPage(); };
        // Waits for the control to get focus and for its focus ring to show. A failing QTRY macro
        // returns only from this lambda, not from the test.
        const auto focused = [](QWidget* control) {
            QTRY_COMPARE(QApplication::focusWidget(), control);
            QVERIFY(FocusRing::of(control));
            QTRY_VERIFY(FocusRing::of(control)->isVisible());
        };
        // Enter on `control`, once it has the keyboard; then the page `index`.
        const auto enterOn = [&](QWidget* control, int index) {
            focused(control);
            // Stops before pressing a key if the focus check failed, so Enter is never sent to the
            // wrong widget.
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(control, Qt::Key_Return);
            // The index changes on the key press itself. The fade is awaited afterwards so the
            // next focus check sees the new page.
            QCOMPARE(onboarding.currentIndex(), index);
            QTRY_VERIFY(!onboarding.isTransitioning());
        };
        const auto welcome = [&]() -> QWidget* {
            auto* welcome = qobject_cast<OnboardingWelcomeController*>(page());
            // Returns null when the current page is not the welcome page, so a wrong page fails
            // the compare instead of crashing.
            return welcome ? welcome->startButton() : nullptr;
        };
        const auto permission = [&] {
            return qobject_cast<OnboardingAllowShortcutsController*>(page());
        };

        // The welcome page opens with focus on Start. Tab reaches the close button, and Backtab
        // returns to Start.
        QTRY_COMPARE(QApplication::focusWidget(), welcome());
        QTest::keyClick(welcome(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(onboarding.closeButton()));
        QTest::keyClick(onboarding.closeButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        enterOn(welcome(), 1);
        enterOn(onboarding.nextButton(), 2);
        // Access is not yet granted, so the page's main control is the settings button.
        QVERIFY(permission() && !permission()->isGrantedStateShown());
        focused(permission()->openSettingsButton());
        // Focus is put on Back directly. Enter then goes to page 1, and focus stays on Back there.
        onboarding.backButton()->setFocus(Qt::BacktabFocusReason);
        enterOn(onboarding.backButton(), 1);
        enterOn(onboarding.backButton(), 0); // Back goes with the first page
        enterOn(welcome(), 1);
        enterOn(onboarding.nextButton(), 2);
        // Enter calls the fake's request, which turns the tap on because grantOnRequest is set.
        // The page then shows its granted state, and Next moves on.
        QTest::keyClick(permission()->openSettingsButton(), Qt::Key_Return);
        QVERIFY(permission()->isGrantedStateShown());
        enterOn(onboarding.nextButton(), 3);
        QCOMPARE(completions, 0);

        auto* trial = qobject_cast<OnboardingUseShortcutsController*>(page());
        QVERIFY(trial);
        QTest::keyClick(trial->actionButton(), Qt::Key_Return); // Select text
        // After the sample is selected, focus moves into the sample text.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(trial->demoTextView()));
        // Named so init's recognizer counts it as the pop-up. Showing it moves the step to
        // translated.
        QWidget popup;
        popup.setObjectName(QStringLiteral("fakePopup"));
        popup.show();
        QTRY_COMPARE(trial->step(), OnboardingUseShortcutsController::Step::translated);
        // The real pop-up never takes the keyboard; this one did.
        onboarding.view()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboarding.view()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(trial->demoTextView()));
        // Typing over the selected sample replaces it, which makes the step replaced.
        QTest::keyClicks(trial->demoTextView(), QStringLiteral("Beispieltext"));
        QCOMPARE(trial->step(), OnboardingUseShortcutsController::Step::replaced);
        // Tab leaves the sample for the action button, which now continues to page 4.
        QTest::keyClick(trial->demoTextView(), Qt::Key_Tab);
        enterOn(trial->actionButton(), 4); // Continue
        auto* ready = qobject_cast<OnboardingReadyController*>(page());
        QVERIFY(ready);
        // On the last page, Enter keeps the index at 4 and runs the completion once.
        enterOn(ready->getStartedButton(), 4);
        QCOMPARE(completions, 1);
        QCOMPARE(m_analytics->events.last().first, QStringLiteral("Onboarding Completed"));
    }

    // The pop-up shown by the shortcut on the trial page is the compact one,
    // which no outside click closes: the onboarding closes it as it leaves
    // the page, whichever way. A pop-up that was open before the page came
    // up is the user's and stays; shown again on the page, whether closed
    // in between or not, it is the trial's.
    void leavingTheTrialClosesThePopupItBroughtUp_data() {
        // staysOpen is whether the pop-up is still visible after the onboarding leaves the trial
        // page.
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<Shortcut>("shortcutOnThePage");
        QTest::addColumn<bool>("staysOpen");
        // The first three rows open the pop-up only from the page. It must close whichever way the
        // page is left.
        QTest::newRow("forwards") << Leave::forwards << false << Shortcut::pressed << false;
        QTest::newRow("back") << Leave::back << false << Shortcut::pressed << false;
        QTest::newRow("closed") << Leave::closed << false << Shortcut::pressed << false;
        QTest::newRow("closed, the user's pop-up from before")
            << Leave::closed << true << Shortcut::none << true;
        QTest::newRow("back, the user's pop-up from before")
            << Leave::back << true << Shortcut::none << true;
        QTest::newRow("closed, the user's pop-up closed and shown again on the page")
            << Leave::closed << true << Shortcut::pressedAfterClosing << false;
        QTest::newRow("closed, the user's pop-up shown again on the page")
            << Leave::closed << true << Shortcut::pressed << false;
    }
    // Uses the real hotkey controller and pop-up panel, with a host that always reports the
    // onboarding in front.
    void leavingTheTrialClosesThePopupItBroughtUp() {
        QFETCH(Leave, leave);
        QFETCH(bool, openBefore);
        QFETCH(Shortcut, shortcutOnThePage);
        QFETCH(bool, staysOpen);
        // Clears the fake recognizer so the trial page watches for the real pop-up panel.
        OnboardingUseShortcutsController::setPopupRecognizer({});
        OnboardingHost host;
        HotkeyController hotkeys(testsupport::screenServices(), &host, &host);
        OnboardingController onboarding(testsupport::screenServices());
        onboarding.view()->resize(1080, 700);
        onboarding.view()->show();
        if (openBefore)
            hotkeys.showPopup(QStringLiteral("Good morning"), QPoint(100, 100));
        onboarding.showPage(3, false);
        auto* trial = qobject_cast<OnboardingUseShortcutsController*>(onboarding.currentPage());
        QVERIFY(trial);

        if (shortcutOnThePage != Shortcut::none) {
            if (shortcutOnThePage == Shortcut::pressedAfterClosing)
                hotkeys.popupPanel()->close(); // its own close button
            // Selects the sample, then calls the shortcut handler directly with the demo text, and
            // waits for the page to see the pop-up.
            trial->actionButton()->click();
            hotkeys.handleTranslateHotkey(OnboardingUseShortcutsController::demoText(),
                                          QPoint(300, 300));
            QTRY_COMPARE(trial->step(), OnboardingUseShortcutsController::Step::translated);
        }
        PopupTranslationPanel* popup = hotkeys.popupPanel();
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        // Compact mode with no click monitors means no outside click closes it, so only the
        // onboarding can.
        QVERIFY(popup->popupViewController()->compactMode());
        QVERIFY(!popup->hasClickMonitors());

        switch (leave) {
        case Leave::forwards:
            // Typed over the sample instead of pressing Replace, then Continue.
            trial->demoTextView()->insertPlainText(QStringLiteral("Beispieltext"));
            QCOMPARE(trial->step(), OnboardingUseShortcutsController::Step::replaced);
            trial->actionButton()->click();
            break;
        case Leave::back:
            onboarding.backButton()->click();
            break;
        case Leave::closed:
            onboarding.closeButton()->click();
            QVERIFY(onboarding.hasEnded());
            break;
        }
        QTRY_VERIFY(!onboarding.isTransitioning());
        // Forwards reaches the ready page and back reaches the permission page. A close ends the
        // onboarding and leaves the index at 3.
        QCOMPARE(onboarding.currentIndex(), leave == Leave::forwards ? 4
                                            : leave == Leave::back   ? 2
                                                                     : 3);
        QCOMPARE(popup->isVisible(), staysOpen);
        // Nor does a late placement of the page, left at once, set the
        // pop-up's position again.
        QVERIFY(!quorl::app::appStateReadable()->popupPositionOverride());
    }

    void theTrialFollowsTheSelectionThePopupAndTheReplacement() {
        // The trial page on its own, outside the onboarding. onRequestNext counts the Continue
        // presses.
        OnboardingUseShortcutsController trial(testsupport::screenServices());
        int nexts = 0;
        trial.onRequestNext = [&] { ++nexts; };
        trial.view()->resize(1080, 520);
        trial.view()->show();
        using Step = OnboardingUseShortcutsController::Step;
        QCOMPARE(trial.step(), Step::initial);
        QPlainTextEdit* sample = trial.demoTextView();
        QCOMPARE(sample->toPlainText(), OnboardingUseShortcutsController::demoText());

        QTextCursor cursor = sample->textCursor();
        cursor.setPosition(0);
        // Selecting only characters 0 to 7 already counts as selected. Probing starts, the action
        // button hides, and the shortcut keys and hint show.
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        sample->setTextCursor(cursor);
        QCOMPARE(trial.step(), Step::selected);
        QVERIFY(trial.isProbing());
        QVERIFY(trial.actionButton()->isHidden());
        QVERIFY(!trial.shortcutStack()->isHidden());
        QVERIFY(!trial.hintLabel()->isHidden());
        // The page sets a pop-up position override while probing. It may arrive later, hence the
        // wait.
        QTRY_VERIFY(quorl::app::appStateReadable()->popupPositionOverride());

        // Clearing the selection goes back.
        cursor.clearSelection();
        sample->setTextCursor(cursor);
        QCOMPARE(trial.step(), Step::initial);
        QVERIFY(!trial.isProbing());

        // The action button selects the whole sample, not just part of it.
        trial.actionButton()->click();
        QCOMPARE(trial.step(), Step::selected);
        QCOMPARE(sample->textCursor().selectedText(), OnboardingUseShortcutsController::demoText());
        QWidget popup;
        popup.setObjectName(QStringLiteral("fakePopup"));
        popup.show();
        QTRY_COMPARE(trial.step(), Step::translated);
        // Once translated, the shortcut keys may hide, unless the selection is still there.
        QVERIFY(trial.shortcutStack()->isHidden() || sample->textCursor().hasSelection());

        // Typed text replaces the selection. The step becomes replaced, probing stops and the
        // button becomes Continue.
        sample->insertPlainText(QStringLiteral("Beispieltext"));
        QCOMPARE(trial.step(), Step::replaced);
        QVERIFY(!trial.isProbing());
        QCOMPARE(trial.actionButton()->title(), QStringLiteral("Continue"));
        trial.actionButton()->click();
        // One Continue click calls onRequestNext exactly once.
        QCOMPARE(nexts, 1);
    }

    // Tab in the sample text moves on to the page's buttons instead of
    // typing a tab into it, also while the whole sample is selected.
    void tabLeavesTheSampleForThePageButtons_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("nothing selected") << false;
        QTest::newRow("sample selected") << true;
    }

    // Checks that Tab leaves the sample text without inserting a tab character, with or without a
    // selection.
    void tabLeavesTheSampleForThePageButtons() {
        QFETCH(bool, selected);
        OnboardingController onboarding(testsupport::screenServices());
        onboarding.view()->resize(1080, 700);
        onboarding.view()->show();
        onboarding.view()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboarding.view()));
        onboarding.showPage(3, false);
        auto* trial = qobject_cast<OnboardingUseShortcutsController*>(onboarding.currentPage());
        QVERIFY(trial);
        // In the selected step the action button is hidden, as the trial test shows, so the first
        // tab stop is only checked when nothing is selected.
        if (selected)
            trial->actionButton()->click();
        QPlainTextEdit* sample = trial->demoTextView();
        // Focus is given the way a mouse click would give it.
        sample->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), sample);

        QTest::keyClick(sample, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != sample);
        // The text is unchanged, so the Tab was not typed into the sample.
        QCOMPARE(sample->toPlainText(), OnboardingUseShortcutsController::demoText());
        // On through the page's button to Back, in reading order.
        QList<QWidget*> stops{QApplication::focusWidget()};
        // At most four more Tabs looking for Back. The limit ends the loop if Back is never
        // reached, and the compare below then fails.
        for (int i = 0; i < 4 && stops.last() != onboarding.backButton(); ++i) {
            QTest::keyClick(stops.last(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        QCOMPARE(stops.last(), static_cast<QWidget*>(onboarding.backButton()));
        if (!selected)
            QCOMPARE(stops.first(), static_cast<QWidget*>(trial->actionButton()));
    }

    // The caps read as a Linux keyboard is labelled, whatever the stored
    // text's symbols.
    void shortcutTextsGiveOneCapPerKey_data() {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QStringList>("names");
        // Each symbol becomes one cap, so a doubled modifier gives two caps.
        QTest::newRow("double control") << "⌃⌃" << QStringList{"Ctrl", "Ctrl"};
        QTest::newRow("three modifiers and a digit")
            << "⌃⌥⌘2" << QStringList{"Ctrl", "Alt", "Super", "2"};
        // Letters come out upper-case, and a key name such as F12 or Space stays one cap.
        QTest::newRow("lower-case letter") << "⌥a" << QStringList{"Alt", "A"};
        QTest::newRow("shift") << "⇧" << QStringList{"Shift"};
        QTest::newRow("key name") << "⌃F12" << QStringList{"Ctrl", "F12"};
        QTest::newRow("space") << "⌃⌥Space" << QStringList{"Ctrl", "Alt", "Space"};
        // An empty text gives no caps.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void shortcutTextsGiveOneCapPerKey() {
        QFETCH(QString, shortcut);
        QFETCH(QStringList, names);
        QStringList parsed;
        // Only each key's name is compared, in order.
        for (const KeyInfo& key : parseShortcutKeys(shortcut))
            parsed << key.name;
        QCOMPARE(parsed, names);
    }

    void theDemonstrationLanguage_data() {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("chosen");
        // As the rows show, an English system gets de, a system language on offer is used, and a
        // language not on offer falls back to de. The fallback holds even when de is not in the
        // list.
        QTest::newRow("English system") << QStringList{"en", "de", "fr"} << "en" << "de";
        QTest::newRow("French system") << QStringList{"en", "de", "fr"} << "fr" << "fr";
        QTest::newRow("missing language") << QStringList{"en", "de"} << "ja" << "de";
        QTest::newRow("no German offered") << QStringList{"en"} << "en" << "de";
    }
    void theDemonstrationLanguage() {
        QFETCH(QStringList, available);
        QFETCH(QString, system);
        QFETCH(QString, chosen);
        QList<LanguageItem> items;
        for (const QString& code : available)
            items << LanguageItem(code, code.toUpper());
        QCOMPARE(OnboardingUseShortcutsController::chooseDemoTargetLanguage(items, system).code(),
                 chosen);
    }

    // The permission page's granted state follows the fake's tap. Once shown, it never reverts.
    void thePermissionPageConfirmsOnceTheKeyboardIsHeard() {
        OnboardingAllowShortcutsController page(testsupport::screenServices());
        page.view()->resize(1080, 520);
        page.view()->show();
        // Showing the page already asked the capture service to retry its listener at least once.
        QVERIFY(m_capture->retries >= 1);
        QVERIFY(!page.isGrantedStateShown());
        // Both buttons have the same width, at least 252.
        QCOMPARE(page.openSettingsButton()->width(), page.skipButton()->width());
        QVERIFY(page.openSettingsButton()->width() >= 252);

        m_capture->grantOnRequest = true;
        page.openSettingsButton()->click();
        // One click makes one request. The granted state then hides both buttons.
        QCOMPARE(m_capture->requests, 1);
        QVERIFY(page.isGrantedStateShown());
        QVERIFY(page.openSettingsButton()->isHidden());
        QVERIFY(page.skipButton()->isHidden());
        // Revoking later does not bring the buttons back.
        m_capture->tapActive = false;
        // With the tap off again, a fresh check still leaves the granted state showing.
        page.checkPermissionState();
        QVERIFY(page.isGrantedStateShown());

        // Already granted: a new page confirms as soon as it shows.
        m_capture->tapActive = true;
        // Already granted: a new page shows the granted state as soon as it appears.
        OnboardingAllowShortcutsController again(testsupport::screenServices());
        again.view()->show();
        QVERIFY(again.isGrantedStateShown());
    }

    void theVideoPlaysMutedOrThePageStaysEmpty() {
        {
            // With the empty path from init, the page shows no video view and no labels.
            OnboardingEnableShortcutsController page;
            page.view()->show();
            QVERIFY(!page.videoView());
            QVERIFY(page.view()->findChildren<QLabel*>().isEmpty());
        }
        // A real video path from the build. The player appears asynchronously, hence the wait.
        OnboardingEnableShortcutsController::setVideoPathOverride(
            QStringLiteral(QUORINDEL_ONBOARDING_VIDEO));
        OnboardingEnableShortcutsController page;
        page.view()->resize(1080, 520);
        page.view()->show();
        QTRY_VERIFY(page.player());
        // No audio output means muted. The player loops forever, a frame must appear within 20
        // seconds, and hiding the page pauses playback.
        QVERIFY(!page.player()->audioOutput());
        QCOMPARE(page.player()->loops(), int(QMediaPlayer::Infinite));
        QTRY_VERIFY_WITH_TIMEOUT(page.videoView()->hasFrame(), 20000);
        page.view()->hide();
        QTRY_COMPARE(page.player()->playbackState(), QMediaPlayer::PausedState);
    }

private:
    // Recreated in every init and released last in cleanup. The analytics and capture pointers are
    // the same objects the registry factories return, so tests read what the code recorded.
    std::unique_ptr<testsupport::TempHome> m_home;
    std::shared_ptr<testsupport::RecordingAnalytics> m_analytics;
    std::shared_ptr<FakeCapture> m_capture;
};

QUORINDEL_TEST(OnboardingTest)
#include "tst_Onboarding.moc"
