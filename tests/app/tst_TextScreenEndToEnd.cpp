/*
 * Runs the real text translation screen and history panel inside the main window. The text
 * translator and remote configuration come from their default factories but point at a fake
 * backend on loopback; analytics are recorded and alerts captured. init builds a temporary home,
 * the backend, the service registry and a shown window, then takes the text screen as the current
 * flow and focuses its source editor. cleanup tears these down in reverse order. Tests drive the
 * screen through its editors and buttons, then check the recorded requests, the spinner, the
 * target text, the clipboard, the alerts and the history records.
 */
#include "FakeLoginItem.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/AlertPresenter.h"
#include "resources/Localized.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/panels/HistoryController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"
#include "support/RegistryScreens.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

using testsupport::FakeBackend;

namespace {

// Records every alert instead of opening a dialog.
class RecordingAlerts final : public AlertPresenter {
public:
    QList<AlertContent> shown;
    // Returns 0 for every alert without showing anything.
    int runModal(const AlertContent& alert, QWidget*) override {
        shown.append(alert);
        return 0;
    }
};

// The application's root view controller, except that the text screen it
// makes runs its alerts through a recorder, and no onboarding covers the
// window.
class EndToEndRoot final : public RootViewController {
public:
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();

protected:
    // Only the text screen is built differently, so that it gets the recording alerts; every other
    // controller comes from the base class.
    ViewController* makeController(ControllerID id) override {
        if (id != ControllerID::textTranslator)
            return RootViewController::makeController(id);
        TextTranslatorController::Services services;
        // Shared with the test through root->alerts, so the test can read what the screen showed.
        services.alerts = alerts;
        // The model is made from the text capture service and registry-filled dependencies; the
        // services come from the registry, with the alerts set above.
        return new TextTranslatorController(
            TextTranslatorModelFactory::make(quorl::service::textCaptureService(),
                                             testsupport::withRegistry(TextTranslatorModelFactory::Dependencies{})),
            testsupport::withRegistry(services));
    }
    // Stops onboarding from covering the window, so the text screen is the current flow after
    // load.
    bool isOnboardingAvailable() const override { return false; }
};

// Each line of the text in angle brackets, the backend's answer slowed
// down so the screen can be seen waiting.
FakeBackend::TranslateScript bracketing(int delayMs) {
    FakeBackend::TranslateScript script;
    // For example, "Hallo" is answered as "<Hallo>"; the tests build their expected targets the
    // same way.
    script.line = [](const QString& line) { return QStringLiteral("<%1>").arg(line); };
    // Time, in milliseconds, that the backend waits before answering.
    script.delayMs = delayMs;
    return script;
}

LanguageItem language(const char* code) {
    // Dereferences without a check; only codes that the tests pass are looked up.
    return *quorl::service::languageStore()->language(QLatin1String(code));
}

} // namespace

// The main window with the real text screen, history panel and services,
// talking to the fake backend on loopback.
class TextScreenEndToEndTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    FakeLoginItem loginItem;
    EndToEndRoot* root = nullptr;
    TextTranslatorController* screen = nullptr;

    // Only the requests made to the translate path, in the order received.
    QList<FakeBackend::RecordedRequest> translateRequests() const {
        return backend->requests(FakeBackend::translatePath);
    }
    QString source() const { return screen->leftDocView()->toPlainText(); }
    QString target() const { return screen->rightDocView()->toPlainText(); }

    // A pasted (many characters at once) source text, translated.
    void translate(const QString& text) {
        // Inserted in one call; the translation is then awaited for up to 5 seconds.
        screen->leftDocView()->insertPlainText(text);
        QTRY_COMPARE_WITH_TIMEOUT(screen->rightDocView()->toPlainText(),
                                  QStringLiteral("<%1>").arg(text), 5000);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        backend->serveRemoteConfig();

        // Starts from the local-only factories and swaps in the real parts set below.
        auto factories = testsupport::localOnlyFactories();
        // The real text translator and remote configuration, over the
        // configuration that points at the fake backend; analytics are
        // recorded, not sent.
        const auto defaults = quorl::registry::defaultFactories();
        factories.textTranslator = defaults.textTranslator;
        factories.gatewright = defaults.gatewright;
        // Captures the raw backend pointer; cleanup resets the registry before the backend, so the
        // pointer outlives every service that uses it.
        factories.appConfig = [b = backend.get()] {
            return AppConfigFactory::make(testsupport::loopbackDeployment(*b),
                                          applicationIdentifier(), {});
        };
        factories.analytics = [] {
            return ProductAnalyticsFactory::make(
                std::make_shared<testsupport::RecordingAnalyticsClient>(), quorl::app::appConfig());
        };
        // App state is built on the fake login item owned by the test.
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        quorl::registry::resetRegistry(factories);
        // Services are built only after the registry holds these factories.
        quorl::buildServices();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        // Empties the clipboard, so the copy check sees only what the screen put there.
        platform::Pasteboard::general().clearContents();

        root = new EndToEndRoot;
        auto* window = new MainWindow(root);
        // Loads the window's content before it is shown; the test then waits until the window is
        // exposed.
        window->windowDidLoad();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Null when the current flow is not the text screen, which the next check catches.
        screen = qobject_cast<TextTranslatorController*>(root->currentFlowController());
        QVERIFY(screen);
        QVERIFY(screen->view()->isVisible());
        screen->leftDocView()->setFocus();
    }
    void cleanup() {
        // Windows are deleted first, before the registry, backend and home they rely on are reset.
        testsupport::deleteTopLevelWindows();
        root = nullptr;
        screen = nullptr;
        quorl::registry::resetRegistry();
        backend.reset();
        home.reset();
    }

    void typingTranslatesAfterThePauseAndCopiesTheResult() {
        // Each answer arrives 500 ms after its request.
        backend->serveTranslate(bracketing(500));

        // Typed key by key: sent once, after the pause that follows the
        // last key.
        QElapsedTimer sinceTyping;
        // Stays -1 until the first translate request arrives; later requests leave it unchanged.
        qint64 sentAt = -1;
        connect(backend.get(), &FakeBackend::requestReceived, this,
                [&](const FakeBackend::RecordedRequest& request) {
                    if (request.path == FakeBackend::translatePath && sentAt < 0)
                        sentAt = sinceTyping.elapsed();
                });
        // keyClicks sends one key at a time, and the timer starts only after the last key.
        QTest::keyClicks(screen->leftDocView(), QStringLiteral("Hallo"));
        sinceTyping.start();
        QCOMPARE(source(), QStringLiteral("Hallo"));
        QTRY_COMPARE_WITH_TIMEOUT(translateRequests().size(), 1, 5000);
        // Never before the pause (a timer may fire a little early).
        QVERIFY2(sentAt >= 1100, qPrintable(QString::number(sentAt)));
        // The body carries the source lines as an array under "data" and the target code under
        // "to", which is "en" here.
        const QJsonObject body = translateRequests().first().json().object();
        QCOMPARE(body.value("data").toArray(), QJsonArray({"Hallo"}));
        QCOMPARE(body.value("to").toString(), QStringLiteral("en"));

        // The reply is on its way: the spinner runs; with it, the result.
        QVERIFY(screen->spinner()->isAnimating());
        // The bracketed answer is still 500 ms away, so nothing is shown yet.
        QVERIFY(target().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(target(), QStringLiteral("<Hallo>"), 5000);
        QVERIFY(!screen->spinner()->isAnimating());

        // Three characters or more at once: sent without the pause; a text
        // of several lines keeps them.
        sinceTyping.restart();
        // Added in one call after "Hallo", making two lines; the script brackets each line, giving
        // "<Hallo Welt>" and "<zweite Zeile>".
        screen->leftDocView()->insertPlainText(QStringLiteral(" Welt\nzweite Zeile"));
        QTRY_COMPARE_WITH_TIMEOUT(translateRequests().size(), 2, 4000);
        // Must be well below the delay seen for typed keys above.
        QVERIFY2(sinceTyping.elapsed() < 1000, qPrintable(QString::number(sinceTyping.elapsed())));
        QVERIFY(screen->spinner()->isAnimating());
        const QString translation = QStringLiteral("<Hallo Welt>\n<zweite Zeile>");
        QTRY_COMPARE_WITH_TIMEOUT(target(), translation, 5000);
        QVERIFY(!screen->spinner()->isAnimating());

        // Copying puts exactly the translation on the clipboard.
        QVERIFY(!screen->copyTargetButton()->isHidden());
        QTest::mouseClick(screen->copyTargetButton(), Qt::LeftButton);
        // Checked both through the platform pasteboard and through Qt's clipboard.
        QCOMPARE(platform::Pasteboard::general().string(), translation);
        QCOMPARE(QGuiApplication::clipboard()->text(), translation);
        // The success path must raise no alert.
        QVERIFY(root->alerts->shown.isEmpty());
    }

    void aFailedReplyShowsOneAlertAndTheNextEditTranslates() {
        // Every translate request is answered with status 500 and an error body.
        backend->setReply(
            "POST", FakeBackend::translatePath,
            FakeBackend::Reply::json(QJsonDocument(QJsonObject{{"error", "down"}}), 500));
        screen->leftDocView()->insertPlainText(QStringLiteral("Guten Morgen"));
        // Waits for the failure alert; exactly one is expected.
        QTRY_COMPARE_WITH_TIMEOUT(root->alerts->shown.size(), 1, 5000);
        const AlertContent alert = root->alerts->shown.first();
        QCOMPARE(alert.style, AlertContent::Style::warning);
        QCOMPARE(alert.messageText, localized(Localizable::translationFailed()));
        QCOMPARE(alert.informativeText, localized(Localizable::somethingWentWrong()));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(!screen->spinner()->isAnimating());
        // RecordingAlerts returns without opening any modal dialog, so none may be active.
        QVERIFY(!QApplication::activeModalWidget());
        // The failed request is not retried.
        QCOMPARE(translateRequests().size(), 1);

        // The backend is back: the next edit translates, with no alert.
        backend->serveTranslate(bracketing(0));
        // Appending makes the source "Guten Morgen, Welt", which is translated as a whole.
        screen->leftDocView()->insertPlainText(QStringLiteral(", Welt"));
        QTRY_COMPARE_WITH_TIMEOUT(target(), QStringLiteral("<Guten Morgen, Welt>"), 5000);
        QCOMPARE(root->alerts->shown.size(), 1);
    }

    void historyPanelListsTranslationsAndReopensOne() {
        backend->serveTranslate(bracketing(0));
        // The screen's language pair; each translation below is made under a different pair.
        const auto pair = quorl::service::textTranslatorService();
        pair->setLanguages(language("de"), language("en"), true);
        translate(QStringLiteral("Guten Tag"));
        // Clearing empties the source before the second text, so each translation becomes its own
        // history record.
        QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
        QVERIFY(source().isEmpty());
        pair->setLanguages(language("fr"), language("es"), true);
        translate(QStringLiteral("Bonsoir à tous"));

        // Opens the history as a slide panel, then waits for its slide animation to end.
        root->showSlidePanel(ControllerID::history);
        QCOMPARE(root->currentSlidePanelID(), std::optional(ControllerID::history));
        auto* panel =
            qobject_cast<HistoryController*>(root->controllerInCache(ControllerID::history));
        QVERIFY(panel);
        QTRY_VERIFY(!root->isSlidePanelAnimating());
        QVERIFY(panel->view()->isVisible());

        // Newest first, each with its pair and today's time alone.
        QCOMPARE(panel->numberOfRows(), 2);
        // Used to compare each cell's time with the time stored in its record.
        const auto records = quorl::service::translationHistoryService()->records();
        const QStringList sources{"Bonsoir à tous", "Guten Tag"};
        // Codes in row order, newest first, matching sources.
        const QStringList pairs{"fr es", "de en"};
        for (int row = 0; row < 2; ++row) {
            HistoryRecordCell* cell = panel->cellForRow(row);
            QVERIFY(cell);
            QCOMPARE(cell->sourceLabel()->text(), sources[row]);
            QCOMPARE(cell->targetLabel()->text(), QStringLiteral("<%1>").arg(sources[row]));
            // For example, "fr es" splits into "fr" and "es", shown as the two localized names
            // joined by an arrow.
            const QStringList codes = pairs[row].split(' ');
            QCOMPARE(cell->languageLabel()->text(),
                     language(qPrintable(codes[0])).localizedName() + QStringLiteral(" \u2192 ") +
                         language(qPrintable(codes[1])).localizedName());
            // The date label holds only hours and minutes, because the records were made today.
            QVERIFY(
                QRegularExpression("^\\d\\d:\\d\\d$").match(cell->dateLabel()->text()).hasMatch());
            QCOMPARE(cell->dateLabel()->text(),
                     records.at(row).dateTime().toLocalTime().toString(QStringLiteral("HH:mm")));
        }

        // Choosing the older record brings back its text and its pair, and
        // the screen translates it again (the target held the newer one).
        QTest::mouseClick(panel->rowViewForRow(1), Qt::LeftButton);
        // Clicking row 1 selects the older record.
        QCOMPARE(panel->selectedRow(), 1);
        // Waits because the record's text is put back asynchronously.
        QTRY_COMPARE(source(), QStringLiteral("Guten Tag"));
        QCOMPARE(pair->sourceLanguage().code(), QStringLiteral("de"));
        QCOMPARE(pair->targetLanguage().code(), QStringLiteral("en"));
        // The language bar must show the restored pair as well.
        auto* bar = qobject_cast<LanguageSwitchController*>(
            root->controllerInCache(ControllerID::languageSwitch));
        QVERIFY(bar);
        QCOMPARE(bar->titleText(LanguageRole::source), language("de").localizedName());
        QCOMPARE(bar->titleText(LanguageRole::target), language("en").localizedName());
        // The target still held the newer translation, so this waits for the new result.
        QTRY_COMPARE_WITH_TIMEOUT(target(), QStringLiteral("<Guten Tag>"), 5000);
        QVERIFY(root->alerts->shown.isEmpty());
        // Reopening a record adds no new one.
        QCOMPARE(quorl::service::translationHistoryService()->records().size(), 2);
    }
};

QUORINDEL_TEST(TextScreenEndToEndTest)
#include "tst_TextScreenEndToEnd.moc"
