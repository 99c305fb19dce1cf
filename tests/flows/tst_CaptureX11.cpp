// The global shortcuts end to end on a private X server with a window
// manager: a separate X client holds selected text (as an editor does, or as
// a terminal emulator does, which reads Control+C as its interrupt), the
// keys are typed through XTEST (xdotool), and the pop-up, the paste back,
// the main-window setting and the screen-region capture are checked on what
// they produce.
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/ViewController.h"
#include "flows/popuptranslator/HotkeyController.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenRegionPicker.h"
#include "services/capture/TextCaptureService.h"
#include "core/events/SubscriberList.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TestMain.h"
#include "commonui/flow/RootHost.h"
#include "FakeSelectionOwner.h"
#include "X11Desktop.h"
#include "support/RegistryScreens.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>

using x11test::visibleOverlay;
using x11test::xdotool;
using Answer = x11test::FakeSelectionOwner::Answer;

namespace {

// Translates by appending the target code, a turn of the event loop later.
class TaggingTextService final : public TextTranslatorService {
public:
    LanguageItem source = LanguageItem::autoDetect();
    LanguageItem target = LanguageItem(QStringLiteral("de"), QStringLiteral("German"));
    // Every text sent to be translated, in order.
    QStringList requests;

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& language, bool) override { source = language; }
    void setTarget(const LanguageItem& language, bool) override { target = language; }
    void swap() override { std::swap(source, target); }
    bool supportsAutoDetection() const override { return true; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler handler) override {
        return events.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { events.unsubscribe(token); }
    bool offlineMode() const override { return false; }
    void setOfflineMode(bool) override {}
    void translate(const QString&, TextTranslationCompletion) override {}
    void translateBetween(const QString& text, const QString&, const QString& to,
                          TextTranslationCompletion completion) override {
        requests << text;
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

// A picker that cannot show its overlay; it notes whether our windows were
// out of the way when it was asked.
class FailingPicker final : public platform::ScreenRegionPicker {
public:
    std::function<bool()> windowsHidden;
    int picks = 0;
    bool hiddenAtPick = false;
    void pick(Completion completion) override {
        ++picks;
        hiddenAtPick = windowsHidden();
        QTimer::singleShot(0, qApp, [completion] { completion({}); });
    }
};

// How many presses found a terminal in front with nothing highlighted, as
// the capture service's diagnostic line says, while the guard that
// countingTerminalPresses() returns is alive.
std::atomic<int> terminalPressesWithNothing{0};
// Likewise, how many presses ended with nothing selected.
std::atomic<int> pressesWithNothingSelected{0};
QtMessageHandler handlerBeforeCounting = nullptr;

[[nodiscard]] auto countingTerminalPresses() {
    terminalPressesWithNothing = 0;
    pressesWithNothingSelected = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("quorindel.capture.debug=true"));
    handlerBeforeCounting = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains(QLatin1String("terminal in front with nothing highlighted")))
                ++terminalPressesWithNothing;
            else if (message.contains(QLatin1String("[Hotkey] nothing selected")))
                ++pressesWithNothingSelected;
            else if (type != QtDebugMsg && handlerBeforeCounting)
                handlerBeforeCounting(type, context, message);
        });
    return qScopeGuard([] {
        qInstallMessageHandler(handlerBeforeCounting);
        QLoggingCategory::setFilterRules(QString());
    });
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
    std::shared_ptr<TaggingTextService> m_text;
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
    // Presses the shortcut until a text goes out to be translated; true when
    // one did. A press made while an earlier one still waits for the
    // clipboard is not counted by the service, and on a loaded machine the
    // typed presses may come further apart than a double press allows.
    // With `inFront`, that client is brought back to the front before each
    // press should another window have taken the focus meanwhile.
    bool pressUntilARequest(QProcess* inFront = nullptr) {
        const qsizetype before = m_text->requests.size();
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (inFront && !x11test::isInFront(*inFront))
                x11test::bringToFront(*inFront, QStringLiteral("selection client"));
            pressTranslateShortcut();
            if (QTest::qWaitFor([&] { return m_text->requests.size() > before; }, 2000))
                return true;
        }
        return false;
    }
    // Makes this test program the owner of the desktop's highlighted text,
    // as another window where the user highlighted something would be.
    void highlightElsewhere() {
        QGuiApplication::clipboard()->setText(QStringLiteral("highlighted elsewhere"),
                                              QClipboard::Selection);
        QTRY_VERIFY(QGuiApplication::clipboard()->ownsSelection());
    }
    void sendToClient(QProcess& client, QByteArray& output, const QByteArray& command,
                      const QByteArray& reply) {
        output.clear();
        client.write(command + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(output.contains(reply), 10000);
    }
    void clickAt(QPoint point, int button = 1) {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click",
                 QString::number(button)});
    }
    void focusClient() { x11test::bringToFront(m_client, QStringLiteral("selection client")); }
    // Presses the translate shortcut until the capture has found a terminal
    // in front with nothing highlighted; no text may go out meanwhile. On a
    // loaded machine the keys reach the capture late, so it waits for the
    // capture's own word rather than for time to pass. Check
    // QTest::currentTestFailed() after.
    void pressFindingNothingInATerminal() {
        const qsizetype before = m_text->requests.size();
        const auto counting = countingTerminalPresses();
        for (int attempt = 0; attempt < 5 && terminalPressesWithNothing == 0; ++attempt) {
            pressTranslateShortcut();
            (void)QTest::qWaitFor([] { return terminalPressesWithNothing > 0; }, 2000);
        }
        QVERIFY(terminalPressesWithNothing > 0);
        QCOMPARE(m_text->requests.size(), before);
    }
    void closePopup() {
        if (panel() && panel()->isVisible())
            panel()->close();
    }

private Q_SLOTS:
    void initTestCase() {
        x11test::startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;

        auto text = std::make_shared<TaggingTextService>();
        m_text = text;
        auto factories = testsupport::localOnlyFactories();
        factories.apiCache = [] { return nullptr; };
        factories.analytics = [analytics = m_analytics] { return analytics; };
        factories.textTranslator = [text] { return text; };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();

        x11test::startSelectionClient(m_client, m_clientOutput, m_label);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(clientIsInFront(), 10000);

        m_capture = quorl::service::textCaptureService();
        QVERIFY(m_capture);
        QVERIFY(!m_capture->isEventTapActive());
        m_root = new FakeRoot;
        m_hotkeys = new HotkeyController(testsupport::screenServices(), m_root, m_root, m_root);
        QVERIFY(m_capture->isEventTapActive());
    }

    void cleanupTestCase() {
        delete m_root;
        x11test::end(m_client);
        x11test::end(m_windowManager);
    }

    void doubleControlShowsThePopupAndReplacePastesBack() {
        xdotool({"mousemove", "400", "300"});
        QVERIFY(pressUntilARequest());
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

    void highlightedTextOfTheFrontApplicationIsTakenWithoutAKey() {
        // The client owns the desktop's highlighted text: it is read as it
        // is, and no copy keystroke is sent (this client would ignore it).
        platform::Pasteboard::general().setString(QStringLiteral("older clipboard"));
        m_clientOutput.clear();
        m_client.write("ignore-copy\nselect\n");
        QTRY_VERIFY(m_clientOutput.contains("selected"));
        QVERIFY(pressUntilARequest());
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        QTRY_COMPARE(panel()->popupViewController()->translationText(),
                     QStringLiteral("Guten Morgen [de] [de]"));
        // The client did not copy: the text came from its highlight.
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
        for (int attempt = 0; attempt < 5 && !capturedText(); ++attempt) {
            pressTranslateShortcut();
            (void)QTest::qWaitFor([this] { return capturedText().has_value(); }, 2000);
        }
        QCOMPARE(capturedText().value_or(QString()), QStringLiteral("Guten Morgen [de]"));
        QCOMPARE(m_root->flowSwitches, switches + 1);
        QVERIFY(!panel()->isVisible());
        QVERIFY(m_root->view()->isVisible());
        quorl::app::appStateWritable()->setAfterShortcutAction(AfterShortcutAction::smallWindow);
    }

    // The application in front owns nothing highlighted: an editor gets
    // the copy keystroke and what it copies is taken from the clipboard,
    // never the text highlighted in another window; with nothing selected
    // in it nothing at all is sent.
    void editorInFrontGetsTheCopyKeystroke() {
        m_root->view()->hide();
        focusClient();
        closePopup();
        platform::Pasteboard::general().setString(QStringLiteral("older clipboard"));
        sendToClient(m_client, m_clientOutput, "select", "selected");
        highlightElsewhere();
        const qsizetype before = m_text->requests.size();
        QVERIFY(pressUntilARequest());
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        QVERIFY(!m_text->requests.mid(before).isEmpty());
        for (const QString& text : m_text->requests.mid(before))
            QCOMPARE(text, QStringLiteral("Guten Morgen [de]"));
        // The client copied: the clipboard itself changed.
        QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("Guten Morgen [de]"));
        closePopup();

        // Nothing selected there, text highlighted elsewhere: nothing is
        // sent. The next press with a selection proves the first was over.
        sendToClient(m_client, m_clientOutput, "deselect", "deselected");
        highlightElsewhere();
        const qsizetype second = m_text->requests.size();
        pressTranslateShortcut();
        // Nothing may come of it: give the capture time to have its say
        // (the copy is read 0.15 s after the keystroke) before the next press.
        QTest::qWait(2000);
        QCOMPARE(m_text->requests.size(), second);
        sendToClient(m_client, m_clientOutput, "select", "selected");
        QVERIFY(pressUntilARequest());
        // A press that answered late under load may have been repeated.
        const QStringList sent = m_text->requests.mid(second);
        QVERIFY(!sent.isEmpty());
        for (const QString& text : sent)
            QCOMPARE(text, QStringLiteral("Guten Morgen [de]"));
        QVERIFY(!m_text->requests.contains(QStringLiteral("highlighted elsewhere")));
        closePopup();
    }

    // A terminal emulator never gets Control+C (its interrupt) nor
    // Control+V: its highlighted text is taken directly, nothing highlighted
    // in it means nothing selected, and Replace pastes with Shift+Insert,
    // the translation being both the clipboard and the highlighted text.
    void terminalInFrontIsNeverInterrupted_data() {
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("GNOME terminal") << QStringLiteral("gnome-terminal-server,Gnome-terminal");
        QTest::newRow("xterm") << QStringLiteral("xterm,XTerm");
    }
    void terminalInFrontIsNeverInterrupted() {
        QFETCH(QString, windowClass);
        closePopup();
        QProcess terminal;
        QByteArray output;
        QRect label;
        x11test::startSelectionClient(terminal, output, label,
                                      {QStringLiteral("--terminal"),
                                       QStringLiteral("--class=") + windowClass});
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(x11test::isInFront(terminal), 10000);

        // Nothing highlighted in the terminal: nothing is sent to it or
        // translated, whatever is highlighted elsewhere.
        sendToClient(terminal, output, "deselect", "deselected");
        highlightElsewhere();
        const qsizetype before = m_text->requests.size();
        // The press must have been handled before the terminal highlights
        // anything, or it would find that text.
        pressFindingNothingInATerminal();
        if (QTest::currentTestFailed())
            return;
        // Its highlighted text is translated. A repeated press that
        // answered late may send it twice.
        sendToClient(terminal, output, "select", "selected");
        QVERIFY(pressUntilARequest());
        const QStringList sent = m_text->requests.mid(before);
        QVERIFY(!sent.isEmpty());
        for (const QString& text : sent)
            QCOMPARE(text, QStringLiteral("Guten Morgen"));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        QTRY_COMPARE(panel()->popupViewController()->translationText(),
                     QStringLiteral("Guten Morgen [de]"));
        QVERIFY(!output.contains("interrupt"));

        panel()->popupViewController()->insertButtonTapped();
        QTRY_COMPARE(platform::Pasteboard::general().string(), QStringLiteral("Guten Morgen [de]"));
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                 QStringLiteral("Guten Morgen [de]"));
        // The client pastes the highlighted text on Shift+Insert, as xterm does.
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("text:Guten Morgen [de]\n"), 10000);
        QVERIFY(!output.contains("interrupt"));
        QVERIFY(!output.contains("quoted-insert"));
        x11test::end(terminal);
        QTRY_VERIFY_WITH_TIMEOUT(!x11test::isInFront(terminal), 10000);
    }

    // Replace into a real xterm: the word highlighted at its prompt is
    // translated, and the translation is typed where the program in it
    // reads (here cat, writing what it gets to a file).
    void replaceTypesTheTranslationIntoXterm() {
        closePopup();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString typed = folder.filePath(QStringLiteral("typed"));
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"),
                    {"-geometry", "40x6+100+100", "-fa", "DejaVu Sans Mono", "-fs", "12",
                     "-title", "xterm under test", "-e", "sh", "-c",
                     "printf 'Guten Morgen\\n'; stty raw -echo; exec cat > \"$0\"", typed});
        QVERIFY(xterm.waitForStarted());
        const auto cleanup = qScopeGuard([&xterm] { x11test::end(xterm); });
        const auto xtermInFront = [] {
            const auto front = platform::Workspace::shared().frontmostApplication();
            return front && front->name == QLatin1String("XTerm");
        };
        QTRY_VERIFY_WITH_TIMEOUT(xtermInFront() && QFile::exists(typed), 10000);
        const auto front = platform::Workspace::shared().frontmostApplication();
        QVERIFY(front);

        // A double click on the first word of the first line highlights it.
        platform::x11::Connection* x = platform::x11::Connection::shared();
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            x->raw(), xcb_translate_coordinates(x->raw(), front->window, x->root(), 0, 0),
            nullptr);
        QVERIFY(origin);
        const QPoint word(origin->dst_x + 20, origin->dst_y + 10);
        std::free(origin);
        xdotool({"mousemove", QString::number(word.x()), QString::number(word.y()), "click",
                 "--repeat", "2", "--delay", "80", "1"});
        QTRY_VERIFY(platform::Workspace::shared().ownsSelection(*front));

        const qsizetype before = m_text->requests.size();
        QVERIFY(pressUntilARequest());
        QCOMPARE(m_text->requests.mid(before).first(), QStringLiteral("Guten"));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        PopupTranslationViewController* view = panel()->popupViewController();
        QTRY_COMPARE(view->translationText(), QStringLiteral("Guten [de]"));
        view->insertButtonTapped();
        QVERIFY(!panel()->isVisible());
        const auto typedText = [&typed] {
            QFile file(typed);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(typedText(), QStringLiteral("Guten [de]"), 10000);
        QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("Guten [de]"));
    }

    // One process showing two windows, as a terminal server does: the text
    // highlighted in one of them is not the selection of the other.
    void highlightInAnotherWindowOfTheSameProcessIsNotTaken() {
        closePopup();
        x11test::FakeSelectionOwner terminal("urxvt", "URxvt", 2);
        terminal.setAnswer(Answer::text, "text in window 1");
        terminal.ownHighlight(0);
        x11test::bringToFront(terminal.topLevel(1));
        if (QTest::currentTestFailed())
            return;
        pressFindingNothingInATerminal();
        if (QTest::currentTestFailed())
            return;

        // What is highlighted in the window in front is taken.
        terminal.setAnswer(Answer::text, "text in window 2");
        terminal.ownHighlight(1);
        const qsizetype before = m_text->requests.size();
        QVERIFY(pressUntilARequest());
        for (const QString& text : m_text->requests.mid(before))
            QCOMPARE(text, QStringLiteral("text in window 2"));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        closePopup();
    }

    // The owner of the selection is asked without waiting on it: one that
    // never answers, or hands over an image or bytes that are no text,
    // leaves nothing selected, and the application runs on meanwhile; text
    // that is not quite UTF-8 loses its control characters.
    void selectionOwnersThatHangOrHandOverNoText_data() {
        QTest::addColumn<bool>("copied");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("nothingSelected");
        QTest::addColumn<QString>("expected");
        static const char invalidBytes[] = "Guten\xff Morgen\x00\r\n\tEnde\x1b";
        const QByteArray invalid(invalidBytes, sizeof invalidBytes - 1);
        const QString cleaned = QStringLiteral("Guten\uFFFD Morgen\r\n\tEnde");
        static const char binaryBytes[] = "\x00\x01\xff\xfe\x02\x00\x7f\x80 ";
        const QByteArray binary(binaryBytes, sizeof binaryBytes - 1);
        QTest::newRow("highlighted, owner never answers")
            << false << int(Answer::never) << QByteArray() << true << QString();
        QTest::newRow("copied, owner never answers")
            << true << int(Answer::never) << QByteArray() << true << QString();
        QTest::newRow("highlighted, an image only")
            << false << int(Answer::imageOnly) << QByteArray() << true << QString();
        QTest::newRow("copied, an image only")
            << true << int(Answer::imageOnly) << QByteArray() << true << QString();
        QTest::newRow("highlighted, binary bytes")
            << false << int(Answer::text) << binary << true << QString();
        QTest::newRow("highlighted, invalid UTF-8 with a NUL")
            << false << int(Answer::text) << invalid << false << cleaned;
        QTest::newRow("copied, invalid UTF-8 with a NUL")
            << true << int(Answer::text) << invalid << false << cleaned;
    }
    void selectionOwnersThatHangOrHandOverNoText() {
        QFETCH(bool, copied);
        QFETCH(int, answer);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, nothingSelected);
        QFETCH(QString, expected);
        closePopup();
        x11test::FakeSelectionOwner editor("editor", "Editor", 1);
        editor.setAnswer(Answer(answer), bytes);
        if (copied) {
            highlightElsewhere();
            editor.copyOnControlKey(0);
        } else {
            editor.ownHighlight(0);
        }
        x11test::bringToFront(editor.topLevel(0));
        if (QTest::currentTestFailed())
            return;

        // A timer counts the turns of the event loop while the owner has
        // been asked and the outcome is not there yet.
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        int turnsWhileAsked = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (editor.requests() > 0 && !result->has_value())
                ++turnsWhileAsked;
        });
        ticker.start();
        // On a loaded machine the copy may come after the clipboard was
        // looked at: ask again until the owner was asked.
        for (int attempt = 0; attempt < 5 && editor.requests() == 0; ++attempt) {
            result = std::make_shared<std::optional<std::optional<QString>>>();
            m_capture->captureSelectedText(
                [result](std::optional<QString> text) { *result = text; });
            QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
        }
        QVERIFY(editor.requests() > 0);
        QVERIFY(result->has_value());
        if (nothingSelected)
            QCOMPARE(**result, std::nullopt);
        else
            QCOMPARE(**result, std::optional(expected));
        if (Answer(answer) != Answer::never)
            return;
        QVERIFY2(turnsWhileAsked >= 5, qPrintable(QString::number(turnsWhileAsked)));

        // The shortcut likewise: the application runs on while the owner is
        // silent, and then nothing is translated.
        const auto counting = countingTerminalPresses();
        const int asked = editor.requests();
        const qsizetype sent = m_text->requests.size();
        turnsWhileAsked = 0;
        QTimer hotkeyTicker;
        hotkeyTicker.setInterval(20);
        connect(&hotkeyTicker, &QTimer::timeout, this, [&] {
            if (editor.requests() > asked && pressesWithNothingSelected == 0)
                ++turnsWhileAsked;
        });
        hotkeyTicker.start();
        for (int attempt = 0; attempt < 5 && editor.requests() == asked; ++attempt) {
            pressTranslateShortcut();
            (void)QTest::qWaitFor([&] { return editor.requests() > asked; }, 2000);
        }
        QVERIFY(editor.requests() > asked);
        QTRY_VERIFY_WITH_TIMEOUT(pressesWithNothingSelected > 0, 10000);
        QVERIFY2(turnsWhileAsked >= 5, qPrintable(QString::number(turnsWhileAsked)));
        QCOMPARE(m_text->requests.size(), sent);
        QVERIFY(!panel() || !panel()->isVisible());
    }

    // Only the pop-up and its open language list are inside it: a click in
    // another program closes it even where one of our windows lies behind
    // that program.
    void clickOutsideClosesThePopupOverOurOwnWindows() {
        // The main window lies right under the client's label.
        m_root->view()->move(m_label.topLeft() - QPoint(20, 20));
        m_root->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root->view()));
        // The window manager may give the new window the focus a while
        // after it shows: let that happen before the client takes it back.
        m_root->view()->activateWindow();
        (void)QTest::qWaitForWindowActive(m_root->view());
        focusClient();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_root->view()->isVisible());
        QVERIFY(m_root->view()->frameGeometry().contains(m_label.center()));
        closePopup();
        sendToClient(m_client, m_clientOutput, "select", "selected");
        xdotool({"mousemove", "600", "120"});
        // The newly shown main window may take the focus late.
        QVERIFY(pressUntilARequest(&m_client));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->isVisible(), 10000);
        PopupTranslationViewController* view = panel()->popupViewController();
        QTRY_VERIFY(!view->translationText().isEmpty());

        // Clicks in the text and in the open language list keep it open.
        QTextEdit* text = view->textView();
        clickAt(text->mapToGlobal(text->rect().center()));
        QVERIFY(!QTest::qWaitFor([&] { return !panel()->isVisible(); }, 500));
        QPushButton* language = view->languageButton();
        clickAt(language->mapToGlobal(language->rect().center()));
        QTRY_VERIFY(view->currentDropdownPanel() && view->currentDropdownPanel()->isVisible());
        QWidget* list = view->currentDropdownPanel();
        clickAt(list->mapToGlobal(QPoint(list->width() / 2, list->height() - 6)));
        QVERIFY(!QTest::qWaitFor([&] { return !panel()->isVisible(); }, 500));

        // A click in the client, over the main window behind it, closes it.
        clickAt(m_label.center());
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->isVisible(), 10000);
        QVERIFY(clientIsInFront());
        m_root->view()->hide();
    }

    // The capture shortcut with the main window and the settings window
    // open: both leave the picture while the user picks, and both come
    // back, the settings window on top and active, whatever the outcome.
    void screenCaptureBringsBackOurWindows_data() {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("nothing") << QStringLiteral("nothing");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("right button") << QStringLiteral("right");
        QTest::newRow("failure") << QStringLiteral("failure");
    }
    void screenCaptureBringsBackOurWindows() {
        QFETCH(QString, outcome);
        closePopup();
        quorl::app::appStateWritable()->setCapturedText(std::nullopt);
        QWidget* main = m_root->view();
        main->move(500, 300);
        main->show();
        QWidget settings;
        settings.setWindowTitle(QStringLiteral("settings window"));
        settings.resize(320, 240);
        settings.move(560, 340);
        settings.show();
        settings.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&settings));
        const int switches = m_root->flowSwitches;
        const auto bothHidden = [&] { return !main->isVisible() && !settings.isVisible(); };

        FailingPicker failing;
        failing.windowsHidden = bothHidden;
        if (outcome == QLatin1String("failure"))
            platform::ScreenRegionPicker::setSharedForTesting(&failing);
        xdotool({"key", "ctrl+alt+super+2"});
        if (outcome == QLatin1String("failure")) {
            QTRY_COMPARE_WITH_TIMEOUT(failing.picks, 1, 10000);
            platform::ScreenRegionPicker::setSharedForTesting(nullptr);
            QVERIFY(failing.hiddenAtPick);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(visibleOverlay(), 10000);
            QVERIFY(bothHidden());
        }
        if (outcome == QLatin1String("text") || outcome == QLatin1String("nothing")) {
            // The label's text, or a blank part of the client.
            const QRect r = outcome == QLatin1String("text")
                                ? m_label.adjusted(4, 4, -4, -4)
                                : QRect(m_label.bottomLeft() + QPoint(4, -20), QSize(60, 12));
            xdotool({"mousemove", QString::number(r.left()), QString::number(r.top())});
            xdotool({"mousedown", "1"});
            xdotool({"mousemove", QString::number(r.right()), QString::number(r.bottom())});
            xdotool({"mouseup", "1"});
        } else if (outcome == QLatin1String("escape")) {
            xdotool({"key", "Escape"});
        } else if (outcome == QLatin1String("right")) {
            xdotool({"click", "3"});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!visibleOverlay(), 10000);
        QTRY_VERIFY(main->isVisible() && settings.isVisible());

        if (outcome == QLatin1String("text")) {
            QTRY_COMPARE_WITH_TIMEOUT(capturedText().value_or(QString()),
                                      QStringLiteral("HELLO WORLD"), 90000);
            QCOMPARE(m_root->flowSwitches, switches + 1);
        } else {
            // Back in their order: the settings window on top, active.
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), settings.windowHandle(),
                                      10000);
            const QList<quint64> order =
                platform::stackingOrder({main->winId(), settings.winId()});
            QCOMPARE(order, (QList<quint64>{main->winId(), settings.winId()}));
            QCoreApplication::processEvents();
            QCOMPARE(capturedText(), std::nullopt);
            QCOMPARE(m_root->flowSwitches, switches);
        }
        main->hide();
    }
};

QUORINDEL_TEST(CaptureX11Test)
#include "tst_CaptureX11.moc"
