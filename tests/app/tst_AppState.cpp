/*
 * Tests the settings store AppState, which keeps its values in the platform defaults under a
 * temporary home. The tests cover the values read when nothing is stored, how stored numbers map
 * to options, which setters notify subscribers, resetting, and the link between launch at login
 * and a login item. Each test gets a new home, a new fake login item and a store made with it,
 * with one subscriber recording every event into events. Most checks pair a store call with a
 * direct look at the defaults keys, to see what was written and with what kind.
 */
#include "FakeLoginItem.h"
#include "core/AppState.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QTest>
#include <memory>

class AppStateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    FakeLoginItem loginItem;
    std::shared_ptr<AppState> state;
    QList<AppStateEvent> events;

    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        // The fake is reset before the store gets its address, so no registration or failure
        // carries over from the previous test.
        loginItem = FakeLoginItem{};
        state = AppStateFactory::make(&loginItem);
        events.clear();
        state->subscribe([this](AppStateEvent e) { events << e; });
    }
    void cleanup() {
        // The store is released before the home that holds its defaults.
        state.reset();
        home.reset();
    }

    void defaultsWhenNothingIsStored() {
        QVERIFY(state->translationTextSize() == TextSizeOption(TextSizeOption::normal));
        QVERIFY(state->translationVoiceSpeed() == VoiceSpeedOption(VoiceSpeedOption::normal));
        QCOMPARE(state->isSidePanelShown(), false);
        QCOMPARE(state->offlineTextTranslationMode(), false);
        QCOMPARE(state->isHistoryToggleVisible(), true);
        QCOMPARE(state->translateSelectedTextShortcut(), QString("⌃⌃"));
        QCOMPARE(state->captureTextOnScreenShortcut(), QString("⌃⌥⌘2"));
        QCOMPARE(state->launchAtLogin(), false);
        QVERIFY(state->fileSaveLocation() == FileSaveLocation(FileSaveLocation::askEachTime));
        QVERIFY(!state->fileSaveCustomPath());
        QVERIFY(state->afterShortcutAction() ==
                AfterShortcutAction(AfterShortcutAction::smallWindow));
        QCOMPARE(state->onboardingCompleted(), false);
        QCOMPARE(state->translationEventCount(), qint64(0));
        QCOMPARE(state->ratingShown(), false);
        QVERIFY(!state->capturedText());
        QVERIFY(!state->popupPositionOverride());
        // Making the store touches nothing.
        QVERIFY(defaults().keys().isEmpty());
    }

    void storedOptionNumbers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("expected");
        // Out-of-range numbers read as a fallback. Text sizes 0 to 4 read as stored, while 7 and
        // -1 read as 2, the same value resetAll writes. Save location 5 and after-shortcut 3 read
        // as 0, while after-shortcut 1 is kept.
        QTest::newRow("text size 0") << "appState.translationTextSize" << qint64(0) << qint64(0);
        QTest::newRow("text size 4") << "appState.translationTextSize" << qint64(4) << qint64(4);
        QTest::newRow("text size 7") << "appState.translationTextSize" << qint64(7) << qint64(2);
        QTest::newRow("text size -1") << "appState.translationTextSize" << qint64(-1) << qint64(2);
        QTest::newRow("save location 5") << "appState.fileSaveLocation" << qint64(5) << qint64(0);
        QTest::newRow("after shortcut 3")
            << "appState.afterShortcutAction" << qint64(3) << qint64(0);
        QTest::newRow("after shortcut 1")
            << "appState.afterShortcutAction" << qint64(1) << qint64(1);
    }
    void storedOptionNumbers() {
        QFETCH(QString, key);
        QFETCH(qint64, stored);
        QFETCH(qint64, expected);
        defaults().setInteger(key, stored);
        // -99 is not among the expected values, so a branch that failed to assign would fail the
        // compare.
        qint64 read = -99;
        if (key == "appState.translationTextSize")
            read = state->translationTextSize().rawValue();
        else if (key == "appState.fileSaveLocation")
            read = state->fileSaveLocation().rawValue();
        else
            read = state->afterShortcutAction().rawValue();
        QCOMPARE(read, expected);
        // An unreadable number stays stored until the next write.
        QCOMPARE(defaults().integerValue(key), stored);
    }

    void storedFalseIsNotAbsent() {
        defaults().setBool("appState.isHistoryToggleVisible", false);
        // A stored false wins over the default true. Only removing the key brings the default
        // back.
        QCOMPARE(state->isHistoryToggleVisible(), false);
        defaults().remove("appState.isHistoryToggleVisible");
        QCOMPARE(state->isHistoryToggleVisible(), true);
    }

    void writesSendTheirEventEveryTime() {
        state->setFileSaveLocation(FileSaveLocation::downloads);
        // Writing the same value twice still sends two events, because the setters do no change
        // check.
        state->setFileSaveLocation(FileSaveLocation::downloads);
        QCOMPARE(events, (QList<AppStateEvent>{AppStateEvent::generalSettingsChanged,
                                               AppStateEvent::generalSettingsChanged}));
        events.clear();
        state->setTranslationVoiceSpeed(VoiceSpeedOption::half);
        state->setIsSidePanelShown(true);
        state->setRatingShown(true);
        state->setTranslationEventCount(3);
        // Voice speed, side panel, rating and event count are written without any event.
        QVERIFY(events.isEmpty());
        state->setTranslationTextSize(TextSizeOption::large);
        state->setOfflineTextTranslationMode(true);
        // Even a nullopt captured text sends capturedTextChanged.
        state->setCapturedText(std::nullopt);
        state->setTranslateSelectedTextShortcut("⌥⌥");
        QCOMPARE(events, (QList<AppStateEvent>{AppStateEvent::translationTextSizeChanged,
                                               AppStateEvent::offlineModeChanged,
                                               AppStateEvent::capturedTextChanged,
                                               AppStateEvent::shortcutChanged}));
        // Values are stored with their kinds.
        QCOMPARE(defaults().kind("appState.translationTextSize"),
                 platform::UserDefaults::Kind::Integer);
        QCOMPARE(defaults().kind("appState.offlineTextTranslationMode"),
                 platform::UserDefaults::Kind::Bool);
        // half is stored as the integer 0.
        QCOMPARE(defaults().integerValue("appState.translationVoiceSpeed"), qint64(0));
    }

    void modifyReadsChangesAndWrites() {
        state->setTranslationEventCount(4);
        // modify passes the current value to the function and writes the result back: 4 becomes 5,
        // and a false launch at login becomes true. Only the launch-at-login change sends an
        // event, as its plain setter does.
        state->modifyTranslationEventCount([](qint64& count) { ++count; });
        QCOMPARE(state->translationEventCount(), qint64(5));
        state->modifyLaunchAtLogin([](bool& on) { on = !on; });
        QCOMPARE(state->launchAtLogin(), true);
        QCOMPARE(events, (QList<AppStateEvent>{AppStateEvent::generalSettingsChanged}));
    }

    void customPathNoneRemovesTheKey() {
        state->setFileSaveCustomPath(QString("/data/out"));
        QCOMPARE(state->fileSaveCustomPath(), std::optional<QString>("/data/out"));
        // Setting nullopt deletes the key instead of storing an empty value.
        state->setFileSaveCustomPath(std::nullopt);
        QVERIFY(!defaults().contains("appState.fileSaveCustomPath"));
        QVERIFY(!state->fileSaveCustomPath());
    }

    void launchAtLoginFollowsTheLoginItem() {
        state->setLaunchAtLogin(true);
        QVERIFY(loginItem.registered);
        state->setLaunchAtLogin(false);
        QVERIFY(!loginItem.registered);

        // A failing registration keeps the stored value and still reports.
        events.clear();
        // The failure text makes the fake's registration fail.
        loginItem.failure = QString("denied");
        state->setLaunchAtLogin(true);
        QCOMPARE(state->launchAtLogin(), true);
        QCOMPARE(events, (QList<AppStateEvent>{AppStateEvent::generalSettingsChanged}));
    }

    void launchAtLoginWritesTheAutostartEntry() {
        // The store as the application makes it, with the desktop's own
        // autostart folder (inside the temporary home).
        const auto real = AppStateFactory::make();
        const QString entry = home->configHome() + "/autostart/com.harbevolde.quorindel.desktop";
        real->setLaunchAtLogin(true);
        QVERIFY(QFileInfo::exists(entry));
        real->setLaunchAtLogin(false);
        QVERIFY(!QFileInfo::exists(entry));
        real->setLaunchAtLogin(true);
        real->resetAll();
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(real->launchAtLogin(), false);
    }

    void resetAllLeavesExactlyTheDefaults() {
        state->setLaunchAtLogin(true);
        state->setTranslationTextSize(TextSizeOption::veryLarge);
        state->setFileSaveCustomPath(QString("/tmp/x"));
        state->setOnboardingCompleted(true);
        state->setTranslationEventCount(9);
        state->setRatingShown(true);
        state->setCapturedText(QString("kept"));
        state->setPopupPositionOverride(QPointF(3, 4));
        const QStringList languageKeys = {
            "textTranslator.sourceLanguage", "textTranslator.targetLanguage",
            "docTranslator.sourceLanguage",  "docTranslator.targetLanguage",
            "siteTranslator.sourceLanguage", "siteTranslator.targetLanguage",
            "transcribeAudio.language",      "rootLayout.activeFlowType"};
        for (const QString& key : languageKeys)
            defaults().setString(key, "x");
        const QStringList keptKeys = {
            "imageTranslator.sourceLanguage", "imageTranslator.targetLanguage",
            "transcribeAudio.language.online", "transcribeAudio.language.local", "app.deviceUUID"};
        for (const QString& key : keptKeys)
            defaults().setString(key, "kept");
        events.clear();

        // Reset writes the default of each of the ten appState settings listed below, so those
        // keys exist afterwards with their kinds, and it sends shortcutChanged twice and no other
        // event. The language and layout keys set above are removed, as are onboarding, event
        // count, rating and the custom path. The image translator languages, the online and local
        // transcription languages and the device UUID stay. Captured text and popup position keep
        // their values.
        state->resetAll();

        QCOMPARE(events, (QList<AppStateEvent>{AppStateEvent::shortcutChanged,
                                               AppStateEvent::shortcutChanged}));
        QStringList expected = {"appState.translationTextSize",
                                "appState.translationVoiceSpeed",
                                "appState.isSidePanelShown",
                                "appState.offlineTextTranslationMode",
                                "appState.isHistoryToggleVisible",
                                "appState.launchAtLogin",
                                "appState.fileSaveLocation",
                                "appState.afterShortcutAction",
                                "appState.translateSelectedTextShortcut",
                                "appState.captureTextOnScreenShortcut"};
        expected += keptKeys;
        QStringList keys = defaults().keys();
        // Both lists are sorted so that key order does not affect the compare.
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(defaults().integerValue("appState.translationTextSize"), qint64(2));
        QCOMPARE(defaults().kind("appState.launchAtLogin"), platform::UserDefaults::Kind::Bool);
        QCOMPARE(defaults().boolValue("appState.isHistoryToggleVisible"), true);
        QCOMPARE(state->capturedText(), std::optional<QString>("kept"));
        QCOMPARE(state->popupPositionOverride(), std::optional<QPointF>(QPointF(3, 4)));
        // Launch at login is off on the desktop too.
        QVERIFY(!loginItem.registered);
    }

    // A handler removed during a delivery hears nothing more; one added
    // during it first hears the next.
    void changesDuringDeliveryTakeEffectAtOnce() {
        QList<QString> calls;
        // Declared before the first handler so that handler can capture it by reference and remove
        // the later handler once this holds its token.
        SubscriptionToken later;
        state->subscribe([&](AppStateEvent) {
            calls << "first";
            state->unsubscribe(later);
            state->subscribe([&](AppStateEvent) { calls << "added"; });
        });
        later = state->subscribe([&](AppStateEvent) { calls << "later"; });
        state->setIsSidePanelShown(true); // no event
        // First delivery: 'first' runs, removes 'later' before its turn and adds 'added', which is
        // not called in this same delivery.
        state->setCapturedText(QString("a"));
        QCOMPARE(calls, (QList<QString>{"first"}));
        calls.clear();
        // Second delivery: 'first' runs and adds yet another handler, then 'added' runs. The
        // newest handler does not run.
        state->setCapturedText(QString("b"));
        QCOMPARE(calls, (QList<QString>{"first", "added"}));
    }

    void unsubscribeUnknownOrTwiceChangesNothing() {
        int count = 0;
        const auto token = state->subscribe([&](AppStateEvent) { ++count; });
        // A default token matches no subscription, so the counting handler still runs.
        state->unsubscribe(SubscriptionToken{});
        state->setCapturedText(std::nullopt);
        QCOMPARE(count, 1);
        state->unsubscribe(token);
        // A second unsubscribe with the same token is ignored.
        state->unsubscribe(token);
        state->setCapturedText(std::nullopt);
        QCOMPARE(count, 1);
        // The recorder subscribed in init heard both writes.
        QCOMPARE(events.size(), 2);
    }
};

QUORINDEL_TEST(AppStateTest)
#include "tst_AppState.moc"
