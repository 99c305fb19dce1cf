// The global shortcuts end to end on a private X server with a window
// manager: a separate X client holds selected text, the keys are typed
// through XTEST (xdotool), and the pop-up, the paste back, the main-window
// setting and the screen-region capture are checked on what they produce.
#include "app/AppFacade.h"
#include "app/AppState.h"
#include "commonui/views/ViewController.h"
#include "flows/popuptranslator/HotkeyController.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "platform/Pasteboard.h"
#include "services/capture/TextCaptureService.h"
#include "services/languages/SubscriberList.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TestMain.h"
#include "window/main/RootHost.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

using x11test::xdotool;

namespace {

// Translates by appending the target code, a turn of the event loop later.
class TaggingTextService final : public TextTranslatorService {
public:
    LanguageItem source = LanguageItem::autoDetect();
    LanguageItem target = LanguageItem(QStringLiteral("de"), QStringLiteral("German"));

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& language, bool) override { source = language; }
    void setTarget(const LanguageItem& language, bool) override { target = language; }
    void swap() override { std::swap(source, target); }
    bool supportsAutoDetection() const override { return true; }
    SubscriptionToken subscribe(Handler handler) override {
        return events.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { events.unsubscribe(token); }
    bool offlineMode() const override { return false; }
    void setOfflineMode(bool) override {}
    void translate(const QString&, TextTranslationCompletion) override {}
    void translateBetween(const QString& text, const QString&, const QString& to,
                          TextTranslationCompletion completion) override {
        QTimer::singleShot(0, qApp, [text, to, completion] {
            completion(text + QStringLiteral(" [") + to + QStringLiteral("]"));
        });
    }
    void recordTranslation() override {}
    SubscriptionToken subscribeEvents(EventHandler) override { return {}; }
    void unsubscribeEvents(const SubscriptionToken&) override {}
    void wipe() override {}

private:
    SubscriberList<LanguagePairEvent> events;
};

// The main window's root controller, as far as the shortcuts use it.
class FakeRoot final : public ViewController, public RootHost {
public:
    int flowSwitches = 0;
    void showFlow(ActiveFlowType, bool, std::function<void()> completion) override {
        ++flowSwitches;
        if (completion)
            completion();
    }

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->setWindowTitle(QStringLiteral("main window"));
        view->resize(300, 200);
        return view;
    }
};

QWidget* visibleOverlay() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("screenRegionOverlay") && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

class CaptureX11Test : public QObject {
    Q_OBJECT
    std::shared_ptr<testsupport::RecordingAnalytics> m_analytics =
        std::make_shared<testsupport::RecordingAnalytics>();
    QProcess m_windowManager;
    QProcess m_client;
    QByteArray m_clientOutput;
    QRect m_label;
    std::shared_ptr<TextCaptureService> m_capture;
    FakeRoot* m_root = nullptr;
    HotkeyController* m_hotkeys = nullptr;

    bool clientIsInFront() { return x11test::isInFront(m_client); }
    std::optional<QString> capturedText() {
        return quorl::app::appStateReadable()->capturedText();
    }
    PopupTranslationPanel* panel() { return m_hotkeys->popupPanel(); }
    void pressTranslateShortcut() {
        xdotool({"key", "--delay", "120", "Control_L", "Control_L"});
    }

private Q_SLOTS:
    void initTestCase() {
        x11test::startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;

        auto text = std::make_shared<TaggingTextService>();
        auto factories = testsupport::localOnlyFactories();
        factories.apiCache = [] { return nullptr; };
        factories.analytics = [analytics = m_analytics] { return analytics; };
        factories.textTranslator = [text] { return text; };
        quorl::botstrap::resetRegistry(factories);
        quorl::buildServices();

        x11test::startSelectionClient(m_client, m_clientOutput, m_label);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(clientIsInFront(), 10000);

        m_capture = quorl::service::textCaptureService();
        QVERIFY(m_capture);
        QVERIFY(!m_capture->isEventTapActive());
        m_root = new FakeRoot;
        m_hotkeys = new HotkeyController(m_capture, m_root, m_root, m_root);
        QVERIFY(m_capture->isEventTapActive());
    }

    void cleanupTestCase() {
        delete m_root;
        x11test::end(m_client);
        x11test::end(m_windowManager);
    }

    void doubleControlShowsThePopupAndReplacePastesBack() {
        xdotool({"mousemove", "400", "300"});
        pressTranslateShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(panel() && panel()->isVisible(), 10000);
        PopupTranslationViewController* view = panel()->popupViewController();
        QTRY_COMPARE(view->translationText(), QStringLiteral("Guten Morgen [de]"));
        QTRY_COMPARE(panel()->pos(), QPoint(384, 308));
        // The pop-up took no focus: the client is still in front.
        QVERIFY(clientIsInFront());

        view->insertButtonTapped();
        QVERIFY(!panel()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m_clientOutput.contains("text:Guten Morgen [de]\n"), 10000);
    }

    void suspendedShortcutsTriggerNothing() {
        m_client.write("select\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        m_clientOutput.clear();
        m_capture->setHotkeySuspended(true);
        QVERIFY(!panel()->isVisible());
        pressTranslateShortcut();
        // The keys still reach the client; wait for a marker typed after them.
        xdotool({"type", "x"});
        QTRY_VERIFY(m_clientOutput.contains("text:x"));
        QVERIFY(!panel()->isVisible());
        m_capture->setHotkeySuspended(false);
        xdotool({"key", "ctrl+z"}); // the client's undo brings the text back
        QTRY_VERIFY(m_clientOutput.contains("text:Guten Morgen [de]\n"));
    }

    void clientThatIgnoresCopyGivesItsSelection() {
        // Terminals ignore Control+C; what they highlight is the primary
        // selection, which stands in for the unchanged clipboard.
        platform::Pasteboard::general().setString(QStringLiteral("older clipboard"));
        m_clientOutput.clear();
        m_client.write("ignore-copy\nselect\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        pressTranslateShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        QTRY_COMPARE(panel()->popupViewController()->translationText(),
                     QStringLiteral("Guten Morgen [de] [de]"));
        // The client did not copy: the text came from its selection.
        QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("older clipboard"));
        // A click in another program closes the pop-up.
        xdotool({"mousemove", QString::number(m_label.center().x()),
                 QString::number(m_label.center().y()), "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->isVisible(), 10000);
        m_client.write("allow-copy\n");
    }

    void selectedTextOnRequest() {
        m_clientOutput.clear();
        m_client.write("select\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        std::optional<std::optional<QString>> result;
        m_capture->captureSelectedText([&](std::optional<QString> text) { result = text; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional(QStringLiteral("Guten Morgen [de]")));
        QVERIFY(!panel()->isVisible());
    }

    void mainWindowSettingFillsTheTextScreen() {
        quorl::app::appStateWritable()->setAfterShortcutAction(AfterShortcutAction::mainWindow);
        m_clientOutput.clear();
        m_client.write("select\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        const int switches = m_root->flowSwitches;
        pressTranslateShortcut();
        QTRY_COMPARE_WITH_TIMEOUT(capturedText().value_or(QString()),
                                  QStringLiteral("Guten Morgen [de]"), 10000);
        QCOMPARE(m_root->flowSwitches, switches + 1);
        QVERIFY(!panel()->isVisible());
        QVERIFY(m_root->view()->isVisible());
        quorl::app::appStateWritable()->setAfterShortcutAction(AfterShortcutAction::smallWindow);
    }

    void captureShortcutRecognisesTheRegion() {
        quorl::app::appStateWritable()->setCapturedText(std::nullopt);
        xdotool({"key", "ctrl+alt+super+2"});
        QTRY_VERIFY_WITH_TIMEOUT(visibleOverlay(), 10000);
        // The main window is out of the way while the user picks.
        QVERIFY(!m_root->view()->isVisible());
        const QRect r = m_label.adjusted(4, 4, -4, -4);
        xdotool({"mousemove", QString::number(r.left()), QString::number(r.top())});
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", QString::number(r.right()), QString::number(r.bottom())});
        xdotool({"mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(capturedText().value_or(QString()), QStringLiteral("HELLO WORLD"),
                                  90000);
        QVERIFY(m_root->view()->isVisible());
    }

    void escapeCancelsTheRegion() {
        quorl::app::appStateWritable()->setCapturedText(std::nullopt);
        const int switches = m_root->flowSwitches;
        xdotool({"key", "ctrl+alt+super+2"});
        QTRY_VERIFY_WITH_TIMEOUT(visibleOverlay(), 10000);
        xdotool({"key", "Escape"});
        QTRY_VERIFY(!visibleOverlay());
        // The main window comes back in the same step that ends the capture.
        QTRY_VERIFY(m_root->view()->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(capturedText(), std::nullopt);
        QCOMPARE(m_root->flowSwitches, switches);
    }
};

QUORINDEL_TEST(CaptureX11Test)
#include "tst_CaptureX11.moc"
