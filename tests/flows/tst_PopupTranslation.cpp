/*
 * Tests the pop-up translation panel and its view controller against a text service fake that
 * holds each request until the test answers it, with analytics recorded and paste keystrokes
 * counted. init rebuilds the registry around these fakes and creates a fresh panel, so each test
 * starts with an automatic source and a German target. Answers are delivered by hand and out of
 * order to check which requests go out, which answers are still shown and what text appears on
 * success, empty results, failures and retries. Further tests cover the length limit, text area
 * height and wrapping, the buttons in compact and full mode, and where the panel is placed on
 * screen.
 */
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "flows/translators/text/TextTranslatorModel.h"

#include "registry/AppFacade.h"
#include "resources/Localized.h"
#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "core/events/SubscriberList.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

namespace {

// German is the service's default target, so it is what every request is sent to unless a test
// picks another.
const LanguageItem kGerman(QStringLiteral("de"), QStringLiteral("German"));
const LanguageItem kFrench(QStringLiteral("fr"), QStringLiteral("French"));

// Keeps every translateBetween call until the test answers it.
class PopupTextService final : public TextTranslatorService {
public:
    // One translateBetween call, with its completion kept so a test can answer it later and in any
    // order.
    struct Request {
        QString text, from, to;
        TextTranslationCompletion completion;
    };
    // Starts automatic, so requests go out from "auto" until a test sets a source.
    LanguageItem source = LanguageItem::autoDetect();
    LanguageItem target = kGerman;
    bool offline = false;
    QList<Request> requests;
    // Each setTarget call with its byUser flag, letting a test check how the pop-up stores a
    // chosen language.
    QList<QPair<LanguageItem, bool>> targetWrites;

    // Runs the stored completion at once, inside this call; the index must be one of the recorded
    // requests.
    void answer(qsizetype index, const TextTranslationResult& result) {
        requests[index].completion(result);
    }

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    // Reported as false whatever source is set.
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& language, bool) override { source = language; }
    void setTarget(const LanguageItem& language, bool byUser) override {
        target = language;
        targetWrites.append({language, byUser});
    }
    void swap() override { std::swap(source, target); }
    bool supportsAutoDetection() const override { return true; }
    // The same catalogue the test registry uses, so language lookups match the registry.
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler handler) override {
        return events.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { events.unsubscribe(token); }
    bool offlineMode() const override { return offline; }
    void setOfflineMode(bool value) override { offline = value; }
    // A call here leaves no request, so the tests see only translateBetween calls.
    void translate(const QString&, TextTranslationCompletion) override {}
    void translateBetween(const QString& text, const QString& from, const QString& to,
                          TextTranslationCompletion completion) override {
        requests.append({text, from, to, std::move(completion)});
    }
    void recordTranslation() override {}
    // Translation events are not delivered; the subscription token is empty.
    SubscriptionToken subscribeEvents(EventHandler) override { return {}; }
    void unsubscribeEvents(const SubscriptionToken&) override {}
    void wipe() override {}

private:
    SubscriberList<LanguagePairEvent> events;
};

// Counts paste keystrokes; `available` says whether keys can be sent.
class PopupKeySynth final : public platform::KeySynth {
public:
    bool available = true;
    int pastes = 0;
    bool isAvailable() const override { return available; }
    // Both paste kinds go through paste(), so pastes counts them together.
    bool postPaste() override { return paste(); }
    bool postCopy() override { return available; }
    bool postTerminalPaste() override { return paste(); }

private:
    // Counts a keystroke only while keys can be sent, and returns that same flag as the result.
    bool paste() {
        if (available)
            ++pastes;
        return available;
    }
};

// A transport error with the given message; some rows expect this message to be shown.
TranslationError failure(const QString& message) {
    TranslationError error;
    error.kind = TranslationError::Kind::transport;
    error.message = message;
    return error;
}

// The general error text that "%f" stands for in the outcome rows.
QString failedText() {
    return localized(Localizable::translationError());
}

} // namespace

class PopupTranslationTest : public QObject {
    Q_OBJECT
    std::shared_ptr<PopupTextService> m_service;
    std::shared_ptr<testsupport::RecordingAnalytics> m_analytics;
    std::unique_ptr<PopupTranslationPanel> m_panel;

    // Valid only between init and cleanup, while the panel exists.
    PopupTranslationViewController* view() { return m_panel->popupViewController(); }
    // Source name, an arrow, the target name, a colon and a space: the form "%p" expands to in the
    // outcome rows.
    QString prefix(const LanguageItem& target) {
        return m_service->source.localizedName() + QStringLiteral(" \u2192 ") +
               target.localizedName() + QStringLiteral(": ");
    }

private Q_SLOTS:
    // Factories are set before resetRegistry and buildServices so the built services see the
    // fakes; refreshTargetLanguage then loads German into the view.
    void init() {
        m_service = std::make_shared<PopupTextService>();
        m_analytics = std::make_shared<testsupport::RecordingAnalytics>();
        auto factories = testsupport::localOnlyFactories();
        // No API cache is provided.
        factories.apiCache = [] { return nullptr; };
        factories.analytics = [analytics = m_analytics] { return analytics; };
        auto service = m_service;
        factories.textTranslator = [service] { return service; };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        m_panel = std::make_unique<PopupTranslationPanel>(testsupport::screenServices());
        view()->refreshTargetLanguage();
    }
    // The panel goes first, then any top-level windows a test left open.
    void cleanup() {
        m_panel.reset();
        testsupport::deleteTopLevelWindows();
    }

    // Each row lists the answers in order; the first request always goes out from "auto" whatever
    // the stored source, and a second request from the stored source follows only after a failure
    // while online with a source that is not automatic. For example, "failure, the retry fails"
    // expects sources "auto" then "en" and shows the prefix with the retry's message.
    void outcomes_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("source"); // code of the text screen's source
        QTest::addColumn<QList<TextTranslationResult>>("answers");
        QTest::addColumn<QStringList>("requestSources");
        QTest::addColumn<QString>("shown"); // "%p" stands for the prefix
        using R = QList<TextTranslationResult>;
        QTest::newRow("translated") << false << QStringLiteral("auto") << R{QStringLiteral("Hallo")}
                                    << QStringList{"auto"} << QStringLiteral("Hallo");
        // An empty first answer makes no retry and shows the prefix with the general error text.
        QTest::newRow("empty result, no retry")
            << false << QStringLiteral("de") << R{QString()} << QStringList{"auto"} << QStringLiteral("%p%f");
        QTest::newRow("failure with an automatic source")
            << false << QStringLiteral("auto") << R{failure("down")} << QStringList{"auto"} << QStringLiteral("%f");
        QTest::newRow("failure, the retry translates")
            << false << QStringLiteral("en") << R{failure("down"), QStringLiteral("Hallo")}
            << QStringList{"auto", "en"} << QStringLiteral("Hallo");
        // An empty retry shows the general error text without a prefix.
        QTest::newRow("failure, the retry is empty")
            << false << QStringLiteral("en") << R{failure("down"), QString()} << QStringList{"auto", "en"} << QStringLiteral("%f");
        QTest::newRow("failure, the retry fails")
            << false << QStringLiteral("en") << R{failure("down"), failure("HTTP 500")}
            << QStringList{"auto", "en"} << QStringLiteral("%pHTTP 500");
        // Offline, a single request goes out from the stored source, and its failure shows the
        // prefix with its message.
        QTest::newRow("offline failure, no retry")
            << true << QStringLiteral("en") << R{failure("No package")} << QStringList{"en"} << QStringLiteral("%pNo package");
    }
    void outcomes() {
        QFETCH(bool, offline);
        QFETCH(QString, source);
        QFETCH(QList<TextTranslationResult>, answers);
        QFETCH(QStringList, requestSources);
        QFETCH(QString, shown);
        m_service->offline = offline;
        // A fixed source gets its code upper-cased as its name, such as "en" named "EN".
        m_service->source = source == "auto" ? LanguageItem::autoDetect()
                                             : LanguageItem(source, source.toUpper());
        view()->translate(QStringLiteral("Hello"));
        // Each answer is given only after checking its request exists, so a retry must be sent
        // from inside the previous answer's completion.
        for (int i = 0; i < answers.size(); ++i) {
            QCOMPARE(m_service->requests.size(), i + 1);
            m_service->answer(i, answers[i]);
        }
        QStringList sources;
        for (const auto& request : m_service->requests) {
            sources << request.from;
            QCOMPARE(request.to, QStringLiteral("de"));
            QCOMPARE(request.text, QStringLiteral("Hello"));
        }
        QCOMPARE(sources, requestSources);
        // Expands the placeholders only now, since the prefix depends on the source just set.
        shown.replace("%p", prefix(kGerman)).replace("%f", failedText());
        QCOMPARE(view()->translationText(), shown);
    }

    // The second request is answered first and the first answer then arrives late: only the newer
    // one may be shown.
    void newerTranslationDropsTheOlder() {
        view()->translate(QStringLiteral("first"));
        view()->translate(QStringLiteral("second"));
        m_service->answer(1, QStringLiteral("zweite"));
        m_service->answer(0, QStringLiteral("erste"));
        QCOMPARE(view()->translationText(), QStringLiteral("zweite"));
        // A failing older request makes no retry either.
        m_service->source = LanguageItem::en();
        view()->translate(QStringLiteral("third"));
        view()->translate(QStringLiteral("fourth"));
        m_service->answer(2, failure("late"));
        QCOMPARE(m_service->requests.size(), 4);
        // Empty because the fourth request, the current one, has no answer yet.
        QCOMPARE(view()->translationText(), QString());
    }

    // Choosing a language with nothing captured stores it with byUser false and sends no request.
    void choosingALanguageTranslatesAgain() {
        view()->selectLanguage(kFrench); // nothing captured yet
        QVERIFY(m_service->requests.isEmpty());
        QCOMPARE(m_service->targetWrites.size(), 1);
        QCOMPARE(m_service->targetWrites[0].second, false);
        view()->translate(QStringLiteral("Hello"));
        m_service->answer(0, QStringLiteral("Bonjour"));
        view()->selectLanguage(kGerman);
        // The old translation goes at once, before the new request is answered.
        QCOMPARE(view()->translationText(), QString()); // cleared at once
        QCOMPARE(m_service->requests.size(), 2);
        QCOMPARE(m_service->requests[1].to, QStringLiteral("de"));
        // The button shows the language name followed by a down-pointing triangle.
        QCOMPARE(view()->languageButton()->text(), kGerman.localizedName() + " \u25BE");
    }

    // The text area stays between 40 and 400 pixels high, with a scroll bar only at the maximum,
    // and the view is 410 pixels wide.
    void textAreaHeight() {
        view()->setTranslationText(QString());
        view()->updateTextHeight();
        QCOMPARE(view()->textAreaHeight(), 40);
        view()->setTranslationText(QStringLiteral("One short line"));
        view()->updateTextHeight();
        QCOMPARE(view()->textAreaHeight(), 40);
        QVERIFY(!view()->showsVerticalScroller());
        view()->setTranslationText(QString("A rather long line of text. ").repeated(20));
        view()->updateTextHeight();
        QVERIFY(view()->textAreaHeight() > 40 && view()->textAreaHeight() < 400);
        view()->setTranslationText(QString("Line\n").repeated(40));
        view()->updateTextHeight();
        QCOMPARE(view()->textAreaHeight(), 400);
        QVERIFY(view()->showsVerticalScroller());
        QCOMPARE(view()->view()->width(), 410);
    }

    // A text at kMaxSourceTextLength is sent; one of 102,400 characters, past the limit, is
    // refused with no request at all.
    void aTooLongSelectionIsRefusedBeforeAnyRequest() {
        // The main window's limit: a text at it is sent, one past it never.
        view()->translate(QString(kMaxSourceTextLength, u'a'));
        QCOMPARE(m_service->requests.size(), 1);
        view()->translate(QString(102'400, u'a'));
        QCOMPARE(m_service->requests.size(), 1);
        const QString refusal = sourceTextTooLongTitle() + ".\n" + sourceTextTooLongMessage();
        QCOMPARE(view()->translationText(), refusal);
        // The refusal quotes the limit formatted for the current locale.
        QVERIFY(view()->translationText().contains(QLocale().toString(kMaxSourceTextLength)));
        // The refusal is not a translation to copy or paste back.
        QVERIFY(!view()->copyButton()->isEnabled());
        QVERIFY(!view()->insertButton()->isEnabled());
        // The late answer to the earlier request must not replace the refusal.
        m_service->answer(0, QStringLiteral("late"));
        QCOMPARE(view()->translationText(), refusal);
        // Choosing another language refuses it again, still without a request.
        view()->selectLanguage(kFrench);
        QCOMPARE(m_service->requests.size(), 1);
        QCOMPARE(view()->translationText(), refusal);

        // A short text afterwards is sent again and re-enables copy and insert.
        view()->translate(QStringLiteral("Hello"));
        QCOMPARE(m_service->requests.size(), 2);
        QVERIFY(view()->copyButton()->isEnabled());
        QVERIFY(view()->insertButton()->isEnabled());
    }

    // idealWidth no greater than the viewport width means no line runs past the visible area.
    void longTranslationsWrapWithinTheVisibleWidth() {
        m_panel->showAt(QPoint(200, 200));
        QTextEdit* text = view()->textView();
        const auto linesFit = [text] {
            return text->document()->idealWidth() <= text->viewport()->width();
        };
        view()->setTranslationText(QString("Lorem ipsum dolor sit amet, omega. ").repeated(60));
        view()->updateTextHeight();
        QVERIFY(view()->showsVerticalScroller());
        QTRY_VERIFY(text->verticalScrollBar()->isVisible());
        // The scroll bar takes part of the 370 pixel viewport, and the text must wrap within what
        // is left.
        QVERIFY(text->viewport()->width() < 370);
        QVERIFY2(linesFit(), qPrintable(QString::number(text->document()->idealWidth())));
        // Without the scroll bar the lines take the whole width again.
        view()->setTranslationText(QString("Lorem ipsum dolor sit amet, omega. ").repeated(4));
        view()->updateTextHeight();
        QVERIFY(!view()->showsVerticalScroller());
        QTRY_COMPARE(text->viewport()->width(), 370);
        QVERIFY(linesFit());
        // Over 300 pixels shows the short text spreads across the full width again.
        QVERIFY(text->document()->idealWidth() > 300);
    }

    // Compact mode hides copy and edit but keeps insert.
    void compactModeAndButtons() {
        view()->setCompactMode(true);
        QVERIFY(view()->copyButton()->isHidden());
        QVERIFY(view()->editButton()->isHidden());
        QVERIFY(!view()->insertButton()->isHidden());
        view()->setCompactMode(false);
        QVERIFY(!view()->copyButton()->isHidden());

        // Copy with an empty text area leaves the clipboard alone.
        platform::Pasteboard& pasteboard = platform::Pasteboard::general();
        pasteboard.setString(QStringLiteral("mine"));
        view()->copyButtonTapped();
        QCOMPARE(pasteboard.string(), QStringLiteral("mine"));
        view()->setTranslationText(QStringLiteral("Hallo"));
        view()->copyButtonTapped();
        QCOMPARE(pasteboard.string(), QStringLiteral("Hallo"));

        // Replace with an empty text does nothing; with a text it closes the
        // pop-up and counts the paste once.
        PopupKeySynth keys;
        // The scope guard clears the shared synthesizer even if a check below returns early,
        // before the local one is destroyed.
        platform::KeySynth::setSharedForTesting(&keys);
        const auto restoreKeys =
            qScopeGuard([] { platform::KeySynth::setSharedForTesting(nullptr); });
        view()->setTranslationText(QString());
        m_panel->showAt(QPoint(200, 200));
        view()->insertButtonTapped();
        QVERIFY(m_panel->isVisible());
        QVERIFY(m_analytics->events.isEmpty());
        view()->setTranslationText(QStringLiteral("Hallo"));
        // With text, insert closes the pop-up and records one "Paste Text" event whose Position is
        // "Pop-Up".
        view()->insertButtonTapped();
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_analytics->events.size(), 1);
        QCOMPARE(m_analytics->events[0].first, QStringLiteral("Paste Text"));
        QCOMPARE(m_analytics->events[0].second.value("Position").toString(),
                 QStringLiteral("Pop-Up"));
        // Polled, since the keystroke follows the close.
        QTRY_COMPARE(keys.pastes, 1);
        QVERIFY(view()->clipboardNotice()->isHidden());

        // Where no keystroke can be sent, the translation waits on the
        // clipboard and the pop-up stays open to say so, until the next text.
        keys.available = false;
        view()->setTranslationText(QStringLiteral("Guten Tag"));
        m_panel->showAt(QPoint(200, 200));
        const int heightBefore = m_panel->height();
        view()->insertButtonTapped();
        QVERIFY(m_panel->isVisible());
        QVERIFY(!view()->clipboardNotice()->isHidden());
        QCOMPARE(view()->clipboardNotice()->text(),
                 QStringLiteral("The translation is on the clipboard."));
        QTRY_VERIFY(m_panel->height() > heightBefore);
        QCOMPARE(pasteboard.string(), QStringLiteral("Guten Tag"));
        QCOMPARE(keys.pastes, 1);
        view()->translate(QStringLiteral("Good night"));
        QVERIFY(view()->clipboardNotice()->isHidden());
        // Clearing the requests makes the next answer(0) refer to the "Hello" request below.
        m_service->requests.clear();
        m_panel->close();

        // Edit hands over the captured text, not the translation.
        QString handedText;
        std::optional<LanguageItem> handedLanguage;
        // Records what edit hands to the main window.
        view()->onOpenInMainWindow = [&](const QString& text, const LanguageItem& language) {
            handedText = text;
            handedLanguage = language;
        };
        view()->translate(QStringLiteral("Hello"));
        m_service->answer(0, QStringLiteral("Hallo"));
        m_panel->showAt(QPoint(200, 200));
        view()->editButtonTapped();
        QCOMPARE(handedText, QStringLiteral("Hello"));
        QVERIFY(handedLanguage);
        QCOMPARE(handedLanguage->code(), QStringLiteral("de"));
        // Edit also closes the pop-up and removes its click monitors.
        QVERIFY(!m_panel->isVisible());
        QVERIFY(!m_panel->hasClickMonitors());
    }

    // The area runs from (0, 30) to (1280, 800). A 410 wide panel at x 1164 would pass 1280; 1280
    // − 410 = 870, yet 850 is expected, so a 20 pixel margin is kept, and 800 − 160 − 20 gives 620
    // at the bottom. A panel larger than the area goes to its left or top edge.
    void clampedOrigin_data() {
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        const QSize panel(410, 160);
        // The available area is (0, 30) to (1280, 800).
        QTest::newRow("inside") << QPoint(100, 100) << panel << QPoint(100, 100);
        QTest::newRow("near the right edge") << QPoint(1164, 100) << panel << QPoint(850, 100);
        QTest::newRow("near the bottom") << QPoint(100, 700) << panel << QPoint(100, 620);
        QTest::newRow("wider than the area") << QPoint(100, 100) << QSize(1400, 160)
                                             << QPoint(0, 100);
        QTest::newRow("taller than the area") << QPoint(100, 100) << QSize(410, 900)
                                              << QPoint(100, 30);
        QTest::newRow("left of the area") << QPoint(-50, 100) << panel << QPoint(0, 100);
    }
    void clampedOrigin() {
        QFETCH(QPoint, origin);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(PopupTranslationPanel::clampedOrigin(QRect(0, 30, 1280, 770), origin, size),
                 expected);
        // Without a known area the origin is returned unchanged.
        QCOMPARE(PopupTranslationPanel::clampedOrigin(std::nullopt, origin, size), origin);
    }

    // Showing at (300, 200) puts the panel at (284, 208): 16 pixels left of the pointer and 8
    // below it.
    void showPlacesByThePointerAndCompactHasNoMonitors() {
        view()->setCompactMode(false);
        m_panel->showAt(QPoint(300, 200));
        QCOMPARE(m_panel->pos(), QPoint(284, 208));
        QVERIFY(m_panel->hasClickMonitors());
        // A click in another window of the application closes it.
        QWidget other;
        other.resize(100, 100);
        other.show();
        QTest::mouseClick(&other, Qt::LeftButton);
        // In full mode a click in another window of the application closes the panel and removes
        // its monitors.
        QTRY_VERIFY(!m_panel->isVisible());
        QVERIFY(!m_panel->hasClickMonitors());
        view()->setCompactMode(true);
        m_panel->showAt(QPoint(300, 200));
        // Compact mode installs no click monitors, so the same click leaves it open.
        QVERIFY(!m_panel->hasClickMonitors());
        QTest::mouseClick(&other, Qt::LeftButton);
        QVERIFY(m_panel->isVisible());
    }
};

QUORINDEL_TEST(PopupTranslationTest)
#include "tst_PopupTranslation.moc"
