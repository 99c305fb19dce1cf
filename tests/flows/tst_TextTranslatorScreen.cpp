/*
 * Qt Test suite that drives the text translator screen's controller over a real model whose
 * services are fakes, and checks what its widgets show and what it asks of those services. The
 * Screen fixture gathers the fakes (voice, language store, alerts, recording hooks for paste and
 * look-up) into a Services bundle, builds the controller, shows its view and calls didAttach.
 * Tests then change the model or the fakes, or call the controller's press handlers, and read back
 * widget state, recorded calls, analytics events and the pasteboard. open() must run before
 * anything touches the controller, and translate() waits for the model's request before answering
 * it. init and cleanup give every test function and data row a fresh temporary home and an empty
 * pasteboard.
 */
#include "RootFixture.h"
#include "TextModelFakes.h"
#include "core/AppConstants.h"
#include "core/AppState.h"
#include "commonui/views/AlertPresenter.h"
#include "resources/Localized.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/TruncatingLabel.h"
#include "flows/translators/text/InputPlaceholderView.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "services/languages/LanguageStore.h"
#include "services/voice/VoiceService.h"
#include "support/Environment.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace std::chrono_literals;
using namespace textfakes;

namespace {

// Stands in for speech output: it answers availability per language from a table, records each
// speak call with its text, locale name and speed, and tells subscribers when speech starts and
// stops, so tests can check what was said and how often it was stopped.
class FakeVoice final : public VoiceService {
public:
    // One recorded speak call; locale holds QLocale::name(), so tests compare it against a name
    // string rather than a QLocale.
    struct Speech {
        QString text;
        QString locale;
        VoiceSpeedOption speed;
    };
    // Keyed by the language part of a locale name only, so "de" serves both de_DE and de_AT;
    // languages missing from it get fallback.
    QHash<QString, VoiceAvailability> byLanguage;
    VoiceAvailability fallback = VoiceAvailability::local;
    // Set by speak and cleared by stop; tests may also set it directly to pretend speech is
    // running without any speak call.
    bool speaking = false;
    QList<Speech> spoken;
    // Counts stop calls, including the one the screen makes when it is detached.
    int stops = 0;

    VoiceAvailability availability(const QLocale& locale) const override {
        // QLocale("de_DE").name() gives "de_DE", and the section before the first underscore gives
        // "de", which is looked up; a name without an underscore is used whole.
        return byLanguage.value(locale.name().section(QLatin1Char('_'), 0, 0), fallback);
    }
    void speak(const QString& text, const QLocale& locale, VoiceSpeedOption speed) override {
        spoken.append({text, locale.name(), speed});
        speaking = true;
        // Notifies after setting speaking, so a subscriber that asks isSpeaking during the
        // notification already sees true.
        events.notify(VoiceEvent::started);
    }
    bool isSpeaking() const override { return speaking; }
    void stop() override {
        ++stops;
        speaking = false;
        // As in speak, the flag changes before the notification, so subscribers see speaking as
        // false when told of the end.
        events.notify(VoiceEvent::finished);
    }
    SubscriptionToken subscribe(Handler handler) override {
        return events.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { events.unsubscribe(token); }
    // Lets tests check that the screen subscribed once on open and unsubscribed on detach.
    size_t subscribers() const { return events.size(); }

private:
    SubscriberList<VoiceEvent> events;
};

// A language store with no languages whose only behaviour is its subscriber list: refresh calls
// every handler, and tests read handlers directly to check that the screen has unsubscribed.
class FakeLanguageStore final : public LanguageStore {
public:
    QList<LanguageItem> languages() const override { return {}; }
    std::optional<LanguageItem> language(const QString&) const override { return std::nullopt; }
    QList<LanguageItem> languagesSupporting(const QString&) const override { return {}; }
    void refresh() override {
        // Walks a copy of the list, so a handler that subscribes or unsubscribes during the call
        // does not change the list being iterated.
        for (const auto& [id, handler] : QList(handlers))
            handler();
    }
    SubscriptionToken subscribe(Handler handler) override {
        SubscriptionToken token;
        // The handler is stored under the new token's id, which unsubscribe later matches on;
        // removeIf drops every entry carrying that id.
        handlers.append({token.id, std::move(handler)});
        return token;
    }
    void unsubscribe(const SubscriptionToken& token) override {
        handlers.removeIf([&](const auto& entry) { return entry.first == token.id; });
    }
    QList<std::pair<QUuid, Handler>> handlers;
};

// Records every alert instead of opening a dialog.
class FakeAlerts final : public AlertPresenter {
public:
    // Every alert in the order shown; tests index it by position and count it to see how many
    // refusals happened.
    QList<AlertContent> shown;
    // Runs while the alert counts as open, letting a test observe the screen's state at that
    // moment, such as whether the spinner had already stopped.
    std::function<void()> whileShown;
    int runModal(const AlertContent& alert, QWidget*) override {
        shown.append(alert);
        if (whileShown)
            whileShown();
        // Returns 0 for every alert.
        return 0;
    }
};

// Builds a LanguageItem passing the same code as both constructor arguments, e.g. language("de").
LanguageItem language(const char* code) {
    return LanguageItem(QLatin1String(code), QLatin1String(code));
}

// The real screen over a model among fakes, shown in a window of its own.
struct Screen : ModelFakes {
    // Held as shared pointers so the service getters built in open share these same objects with
    // the test; resetting voice before open leaves the screen with a null voice service.
    std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<FakeLanguageStore> languages = std::make_shared<FakeLanguageStore>();
    // Built by the fakes' makeModel with 40 ms; tests that wait for the resulting requests allow
    // up to 2000 ms.
    std::shared_ptr<TextTranslatorModel> model = makeModel(40ms);
    // Empty until open; every helper and test that reaches the controller needs open to have run
    // first.
    std::unique_ptr<TextTranslatorController> controller;
    // Texts the screen asked to paste into the previous application, filled only when open is
    // called without realPaste.
    QStringList pastedIntoPreviousApp;
    // Words the screen asked to look up, in the order asked.
    QStringList lookedUp;

    // Builds, shows and attaches the screen. `realPaste`: the application's
    // own paste into the previous application.
    TextTranslatorController& open(bool realPaste = false) {
        // Each getter captures its fake by value, so the controller keeps reaching the same fakes
        // for as long as it lives, and a test can change them after open.
        TextTranslatorController::Services services;
        services.languagePair = [t = text] { return t; };
        services.languageStore = [l = languages] { return l; };
        services.voice = [v = voice] { return v; };
        services.appState = [s = appState] { return s; };
        services.analytics = [a = analytics] { return a; };
        services.alerts = alerts;
        // Without realPaste the paste hook just records the text; with it the field stays unset,
        // leaving the controller to its own paste.
        if (!realPaste)
            services.pasteIntoPreviousApp = [this](const QString& t) {
                pastedIntoPreviousApp << t;
            };
        services.showDefinition = [this](QWidget*, QPoint, const QString& word) {
            lookedUp << word;
        };
        // Assigning a new controller destroys any screen an earlier open built.
        controller = std::make_unique<TextTranslatorController>(model, testsupport::withRegistry(services));
        QWidget* view = controller->view();
        // A fixed size gives layout-dependent tests a known starting point; some of them resize
        // afterwards.
        view->resize(900, 420);
        view->show();
        // didAttach comes after show, so the screen attaches with its widgets already on screen.
        controller->didAttach();
        return *controller;
    }

    // Activates the window and gives the source pane the keyboard; false
    // when either does not happen in time.
    bool focusTheSource() {
        // Focus is set only once the window is active, because keyboard focus in an inactive
        // window is not reported as focus; both waits use QTest's default timeout.
        QWidget* window = controller->view()->window();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        controller->leftDocView()->setFocus();
        // Waits on the controller's own report of focus, the same one the border and scrolling
        // tests depend on.
        return QTest::qWaitFor([this] { return controller->leftDocViewFocused(); });
    }

    // Read from the panes' widgets, not from the model, so tests can compare what is shown with
    // the model's state.
    QString source() const { return controller->leftDocView()->toPlainText(); }
    QString target() const { return controller->rightDocView()->toPlainText(); }

    // A finished translation of `sourceText` reading `translation`.
    void translate(const QString& sourceText, const QString& translation) {
        // Counts requests before the change so the right request is answered when earlier ones
        // exist: with two earlier requests, before is 2, the wait ends at 3 and answer(2, …)
        // settles the new one.
        const qsizetype before = text->requests.size();
        model->setSourceText(sourceText);
        // Fails the calling test if no new request arrives within 2000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(text->requests.size(), before + 1, 2000);
        text->answer(before, translation);
    }

    // Only the event names, in capture order, for tests that do not care about the properties.
    QStringList analyticsNames() const {
        QStringList names;
        for (const auto& [name, properties] : analytics->captured)
            names << name;
        return names;
    }
};

// Puts the anchor at from and the cursor at to, so from > to gives a backward selection and from
// == to just moves the cursor.
void select(QPlainTextEdit* view, int from, int to) {
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
}

QString lines(int count, const QString& prefix) {
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return all.join(QLatin1Char('\n'));
}

} // namespace

// Needed so these enums can serve as data columns read with QFETCH.
Q_DECLARE_METATYPE(VoiceAvailability)
Q_DECLARE_METATYPE(TextSizeCase)

class TextTranslatorScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so settings and clipboard
    // content do not carry over; the copy-button checks rely on the empty pasteboard.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        platform::Pasteboard::general().clearContents();
    }
    // Ending the temporary home here means the next init always starts from a new one.
    void cleanup() { home.reset(); }

    // Checks the first state of a screen over a model without text: placeholder shown, spinner
    // idle, every button that needs text hidden, and tool tips and button labels taken from the
    // localized strings.
    void freshScreenShowsOnlyWhatAnEmptyModelAllows() {
        Screen screen;
        auto& c = screen.open();
        QVERIFY(!c.placeholderView()->isHidden());
        QVERIFY(!c.spinner()->isAnimating());
        QVERIFY(!c.spinner()->isVisible());
        // Each widget's objectName becomes the failure message, naming which one was unexpectedly
        // shown.
        for (QWidget* hidden : std::initializer_list<QWidget*>{
                 c.lookupButton(), c.insertButton(), c.copyTargetButton(), c.speakTargetButton(),
                 c.clearButton(), c.speakButton(), c.undoButton(), c.redoButton(),
                 c.rightUndoButton(), c.rightRedoButton()})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        QVERIFY(!c.micButton()->isHidden());
        QVERIFY(!c.detectButton()->isHidden());
        // Nothing on the clipboard: nothing to paste.
        QVERIFY(!c.copyButton()->isEnabled());
        // The bars' own tool tips; the microphone's comes from its availability.
        QCOMPARE(customTooltip(c.clearButton()), localized(Localizable::tooltipClear()));
        QCOMPARE(customTooltip(c.detectButton()), localized(Localizable::tooltipScreenCapture()));
        QCOMPARE(customTooltip(c.copyTargetButton()),
                 localized(Localizable::tooltipCopyToClipboard()));
        QCOMPARE(customTooltip(c.insertButton()),
                 localized(Localizable::tooltipInsertTranslation()));
        QCOMPARE(customTooltip(c.lookupButton()), localized(Localizable::tooltipLookupWord()));
        QCOMPARE(customTooltip(c.undoButton()), localized(Localizable::tooltipUndo()));
        QCOMPARE(customTooltip(c.rightRedoButton()), localized(Localizable::tooltipRedo()));
        QCOMPARE(customTooltip(c.copyButton()), localized(Localizable::tooltipPaste()));
        QCOMPARE(c.insertButton()->text(), localized(Localizable::insertTo()));
        QCOMPARE(c.lookupButton()->text(), localized(Localizable::lookup()));
    }

    void textSizeFollowsTheSetting() {
        Screen screen;
        // Set before open, so the first checks show the size the screen picks up when it is built;
        // the later change shows that it follows while attached.
        screen.appState->setTranslationTextSize(TextSizeCase::veryLarge);
        auto& c = screen.open();
        // In logical pixels, the unit of the layout around the text.
        QCOMPARE(c.leftDocView()->font().pixelSize(), 26);
        QCOMPARE(c.rightDocView()->font().pixelSize(), 26);
        screen.appState->setTranslationTextSize(TextSizeCase::verySmall);
        // verySmall gives 13, half of veryLarge's 26, and the change also reaches the placeholder
        // title and the insert button.
        QCOMPARE(c.leftDocView()->font().pixelSize(), 13);
        QCOMPARE(c.rightDocView()->font().pixelSize(), 13);
        QCOMPARE(c.placeholderView()->titleLabel()->font().pixelSize(), 13);
        QCOMPARE(c.insertButton()->font().pixelSize(), 13);
        // Detached, the screen no longer follows the setting.
        c.didDetach();
        screen.appState->setTranslationTextSize(TextSizeCase::large);
        // Still 13, the size from before the detach, not the large size just set.
        QCOMPARE(c.leftDocView()->font().pixelSize(), 13);
    }

    // Each line of the hint ends at least 5 inside the source text's
    // trailing edge; where the width runs short the second line wraps, and
    // a part that cannot fit even alone is cut.
    void placeholderStaysInsideTheSourcePane_data() {
        // Window widths per row; below the view's minimum size hint the view cannot shrink
        // further, which the test allows for.
        QTest::addColumn<int>("width");
        QTest::addColumn<TextSizeCase>("size");
        QTest::newRow("minimum window") << 1080 << TextSizeCase::normal;
        QTest::newRow("minimum window, largest text") << 1080 << TextSizeCase::veryLarge;
        QTest::newRow("narrow: the line wraps") << 620 << TextSizeCase::normal;
        QTest::newRow("narrowest: the parts are cut") << 300 << TextSizeCase::veryLarge;
    }
    void placeholderStaysInsideTheSourcePane() {
        QFETCH(int, width);
        QFETCH(TextSizeCase, size);
        Screen screen;
        screen.appState->setTranslationTextSize(size);
        auto& c = screen.open();
        // Resizing after open makes the screen lay out again at the row's width.
        c.view()->resize(width, 420);
        QPlainTextEdit* text = c.leftDocView();
        InputPlaceholderView* hint = c.placeholderView();
        // Geometries are compared in the coordinates of the text's parent, because the hint and
        // its parts sit in different parents.
        QWidget* pane = text->parentWidget();
        const auto rectIn = [pane](const QWidget* widget) {
            return QRect(widget->mapTo(pane, QPoint()), widget->size());
        };
        // A requested width below the view's minimum, such as 300, ends at the minimum size hint
        // width instead; QTRY waits for the layout to settle.
        QTRY_COMPARE(c.view()->width(), qMax(width, c.view()->minimumSizeHint().width()));
        QTRY_COMPARE(hint->x(), text->x() + 5);
        // The hint starts 5 right of the text's left edge, and limit lies 5 left of the text's
        // right edge, the margin the data comment names.
        const int limit = text->geometry().right() - 5;
        QTRY_VERIFY(rectIn(hint).right() <= limit);
        QVERIFY(hint->width() > 0);
        // The subtitle row's width decides which labels count as able to fit on a line of their
        // own.
        const int rowWidth = hint->subtitleStack()->width();
        for (QWidget* part : hint->findChildren<QWidget*>()) {
            // Hidden parts are skipped: only what is shown has to stay within limit.
            if (!part->isVisibleTo(hint))
                continue;
            QVERIFY2(rectIn(part).right() <= limit, qPrintable(part->metaObject()->className()));
            // Whatever fits on a line of its own is shown whole.
            if (auto* label = qobject_cast<QLabel*>(part);
                label && label->sizeHint().width() <= rowWidth)
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        // The lines lie one below the other, inside the hint.
        QVERIFY(hint->subtitleStack()->y() >= hint->titleLabel()->geometry().bottom());
        QVERIFY(hint->subtitleStack()->geometry().bottom() <= hint->height() - 1);
        // Each direct child of the subtitle stack must end inside it; for a widget at y 0,
        // geometry().bottom() is height - 1, hence the - 1.
        for (QWidget* part :
             hint->subtitleStack()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(part->geometry().bottom() <= hint->subtitleStack()->height() - 1);
    }

    // In the window as it opens, with room for it, the hint's second line
    // shows whole on one line, "(press Ctrl twice)" included, with no
    // change of layout to bring it; at any scale (this test also runs at
    // 1.5 and 2).
    void placeholderShowsWholeOnItsScreen() {
        // Uses the real root screen over a local home rather than the Screen fixture, so the hint
        // is measured in the window just as the application opens it.
        LocalRootHome localHome;
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto* screen = qobject_cast<TextTranslatorController*>(
            root.controllerInCache(ControllerID::textTranslator));
        QVERIFY(screen);
        TextTranslatorController& c = *screen;
        InputPlaceholderView* hint = c.placeholderView();
        auto* suffix = qobject_cast<TruncatingLabel*>(hint->suffixLabel());
        QVERIFY(suffix);
        // This suffix text is the one the whole-line check below needs to see on a single line.
        QCOMPARE(suffix->text(), QStringLiteral("(press Ctrl twice)"));
        QVERIFY(hint->subtitleStack()->isVisibleTo(hint));
        const QList<QWidget*> parts =
            hint->subtitleStack()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Exactly three direct children in the subtitle stack.
        QCOMPARE(parts.size(), 3);
        // Builds the failure message: each part's class, its position in hint coordinates and its
        // size, plus the hint's size and the text's width.
        const auto describe = [&] {
            QStringList text;
            for (const QWidget* part : parts)
                text << QStringLiteral("%1 at %2,%3 %4x%5")
                            .arg(QLatin1String(part->metaObject()->className()))
                            .arg(part->mapTo(hint, QPoint()).x())
                            .arg(part->mapTo(hint, QPoint()).y())
                            .arg(part->width())
                            .arg(part->height());
            return QStringLiteral("hint %1x%2, text %3 wide: %4")
                .arg(hint->width())
                .arg(hint->height())
                .arg(c.leftDocView()->width())
                .arg(text.join(QStringLiteral("; ")));
        };
        const auto whole = [&] {
            // The hint needs its size-hint width within the text width less 10, the 5 margin on
            // each side; otherwise whole() gives false.
            if (hint->sizeHint().width() > c.leftDocView()->width() - 10)
                return false; // no room for one line: not the case looked at
            // One line: each part beside the first, none below it.
            const QRect first = parts.first()->geometry();
            for (const QWidget* part : parts) {
                const QRect rect(part->mapTo(hint, QPoint()), part->size());
                // Two parts count as side by side when their vertical ranges overlap: the part's
                // top at or above the first's bottom, and the first's top at or above the part's
                // bottom.
                const bool besideFirst =
                    part->y() <= first.bottom() && first.y() <= part->geometry().bottom();
                if (!hint->rect().contains(rect) || !besideFirst)
                    return false;
            }
            // Lastly the suffix, laid out at its own width, must give exactly one line equal to
            // its whole text, so it is neither cut nor wrapped.
            return suffix->shownLines(suffix->width()) == QStringList{suffix->text()};
        };
        // QTRY repeats the check until the layout settles or the default timeout passes, then
        // prints describe().
        QTRY_VERIFY2(whole(), qPrintable(describe()));
    }

    // Where no global shortcut can work, the hint offers none.
    void placeholderNamesTheShortcutOnlyWhereItWorks() {
        // Saved before the scoped Wayland set-up, so the second half decides from the environment
        // as it was when the test started.
        const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
        // Stays empty unless the scoped block got as far as reading the stack, so the test fails
        // if it did not.
        std::optional<bool> shownWithout;
        {
            // Lives only for the block; the screen built inside it sees the environment this
            // object sets up.
            const testsupport::WaylandWithoutX11 wayland;
            Screen screen;
            auto& c = screen.open();
            shownWithout = c.placeholderView()->subtitleStack()->isVisibleTo(c.placeholderView());
        }
        QVERIFY(shownWithout);
        QVERIFY(!*shownWithout);
        // The visible case is checked only when the test itself does not run under Wayland.
        if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && savedType != "wayland") {
            Screen screen;
            auto& c = screen.open();
            QVERIFY(c.placeholderView()->subtitleStack()->isVisibleTo(c.placeholderView()));
        }
    }

    // Walks the screen through translating, translated and failed, checking spinner, target
    // editability, action buttons and the failure alert.
    void translationStates() {
        Screen screen;
        auto& c = screen.open();
        screen.model->setSourceText(QStringLiteral("hello world"));
        // One pending request is the translating state; the checks below run before it is
        // answered.
        QTRY_COMPARE_WITH_TIMEOUT(screen.text->requests.size(), qsizetype(1), 2000);
        // Translating: spinner, target read-only, nothing to act on yet.
        QVERIFY(c.spinner()->isAnimating());
        QVERIFY(c.rightDocView()->isReadOnly());
        QVERIFY(!c.clearButton()->isHidden());
        for (QWidget* button : std::initializer_list<QWidget*>{
                 c.insertButton(), c.copyTargetButton(), c.speakTargetButton(), c.lookupButton()})
            QVERIFY(button->isHidden());

        // Answering request 0 updates the screen at once: the checks that follow do not wait.
        screen.text->answer(0, QStringLiteral("hallo Welt"));
        QCOMPARE(screen.target(), QStringLiteral("hallo Welt"));
        QVERIFY(!c.spinner()->isAnimating());
        QVERIFY(!c.rightDocView()->isReadOnly());
        QVERIFY(!c.insertButton()->isHidden());
        QVERIFY(!c.copyTargetButton()->isHidden());
        QVERIFY(!c.speakTargetButton()->isHidden());
        QVERIFY(c.lookupButton()->isHidden()); // nothing selected
        QVERIFY(screen.alerts->shown.isEmpty());

        // A failure: the spinner has stopped and the target is written before
        // the one-button alert shows.
        bool spinnerStoppedFirst = false;
        // The hook runs while the alert is up, recording whether the spinner had already stopped
        // by then.
        screen.alerts->whileShown = [&] { spinnerStoppedFirst = !c.spinner()->isAnimating(); };
        screen.model->setSourceText(QStringLiteral("hello world again"));
        QTRY_COMPARE_WITH_TIMEOUT(screen.text->requests.size(), qsizetype(2), 2000);
        screen.text->answer(1, TranslationError::invalidResponse());
        QCOMPARE(screen.alerts->shown.size(), 1);
        const AlertContent& alert = screen.alerts->shown.first();
        QCOMPARE(alert.style, AlertContent::Style::warning);
        QCOMPARE(alert.messageText, localized(Localizable::translationFailed()));
        QCOMPARE(alert.informativeText, localized(Localizable::somethingWentWrong()));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(spinnerStoppedFirst);
        // After the failure the target pane shows whatever the model holds as its target text.
        QCOMPARE(screen.target(), screen.model->targetText());
    }

    void textsFromOutsideStayPlainText() {
        Screen screen;
        auto& c = screen.open();
        // Markup-like text in both panes must show literally: the target reads as given and its
        // first block is not bold, which it would be if the text were taken as rich text.
        screen.translate(QStringLiteral("<i>bold</i> me"), QStringLiteral("<b>x</b> &amp; y"));
        QCOMPARE(screen.target(), QStringLiteral("<b>x</b> &amp; y"));
        const QTextCharFormat format = c.rightDocView()->document()->begin().charFormat();
        QVERIFY(format.fontWeight() != QFont::Bold);
        QCOMPARE(screen.source(), QStringLiteral("<i>bold</i> me"));
    }

    // Positions index "alpha beta\n gamma\n": alpha is 0 to 5, space at 5, beta 6 to 10, newline
    // at 10, space at 11, gamma 12 to 17, last newline at 17. So 5 to 11 is " beta\n", 11 to 18 is
    // " gamma\n", and 6 to 17 is "beta\n gamma".
    void lookupButtonNeedsOneSelectedWord_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("word"); // what look-up is asked for
        // "alpha beta\n gamma\n"
        QTest::newRow("one word") << 0 << 5 << true << "alpha";
        QTest::newRow("word with spaces around") << 5 << 11 << true << "beta";
        QTest::newRow("word and line break") << 11 << 18 << true << "gamma";
        QTest::newRow("nothing") << 3 << 3 << false << "";
        QTest::newRow("only white space") << 5 << 6 << false << "";
        QTest::newRow("two words") << 0 << 10 << false << "alpha beta";
        QTest::newRow("words across a line break") << 6 << 17 << false << "";
    }
    void lookupButtonNeedsOneSelectedWord() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, shown);
        Screen screen;
        auto& c = screen.open();
        screen.translate(QStringLiteral("some text"), QStringLiteral("alpha beta\n gamma\n"));
        select(c.rightDocView(), from, to);
        QCOMPARE(!c.lookupButton()->isHidden(), shown);
        // Pressed even where the button is hidden, to see what the handler itself does with that
        // selection.
        c.lookupPressed();
        QFETCH(QString, word);
        // An empty selection must look nothing up; with a word given it must be the only look-up,
        // so for "two words" the handler looks up "alpha beta" although the button is hidden. Rows
        // with a non-empty selection and no word check only the button.
        if (word.isEmpty() && from == to)
            QVERIFY(screen.lookedUp.isEmpty());
        else if (!word.isEmpty())
            QCOMPARE(screen.lookedUp, QStringList{word});
    }

    void lookupButtonStaysHiddenWhileTranslating() {
        Screen screen;
        auto& c = screen.open();
        screen.translate(QStringLiteral("some text"), QStringLiteral("alpha beta"));
        select(c.rightDocView(), 0, 5);
        QVERIFY(!c.lookupButton()->isHidden());
        screen.model->setSourceText(QStringLiteral("some other text"));
        // Waits, up to 2000 ms, for the model itself to report translating before checking the
        // button.
        QTRY_VERIFY_WITH_TIMEOUT(screen.model->isTranslating(), 2000);
        QVERIFY(c.lookupButton()->isHidden());
        // Selecting while the translation runs does not bring it back.
        c.rightDocView()->selectAll();
        QVERIFY(c.lookupButton()->isHidden());
    }

    // Checks the source's undo and redo through the model and the target's own history, which is
    // separate from the source's and emptied by each new translation.
    void undoAndRedoOfBothPanes() {
        Screen screen;
        auto& c = screen.open();
        // Typed characters reach the model at once, so the next check needs no wait.
        QTest::keyClicks(c.leftDocView(), QStringLiteral("ab"));
        QCOMPARE(screen.model->sourceText(), QStringLiteral("ab"));
        QVERIFY(!c.undoButton()->isHidden() && c.undoButton()->isEnabled());
        QVERIFY(!c.redoButton()->isHidden() && !c.redoButton()->isEnabled());
        c.undoPressed();
        QCOMPARE(screen.source(), QString());
        // The restored text reached the model like typing.
        QCOMPARE(screen.model->sourceText(), QString());
        QVERIFY(!c.undoButton()->isHidden() && !c.undoButton()->isEnabled());
        QVERIFY(!c.redoButton()->isHidden() && c.redoButton()->isEnabled());
        c.redoPressed();
        QCOMPARE(screen.model->sourceText(), QStringLiteral("ab"));

        // The target's own history: the user's edits of the translation,
        // emptied by the next translation.
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        // A fresh translation leaves the target nothing to undo, so its undo button hides.
        QVERIFY(c.rightUndoButton()->isHidden());
        QTextCursor end = c.rightDocView()->textCursor();
        end.movePosition(QTextCursor::End);
        c.rightDocView()->setTextCursor(end);
        QTest::keyClicks(c.rightDocView(), QStringLiteral("!"));
        QCOMPARE(screen.model->targetText(), QStringLiteral("hallo!"));
        QVERIFY(!c.rightUndoButton()->isHidden() && c.rightUndoButton()->isEnabled());
        // Recorded so that the check after the undo shows the target's undo leaves the source's
        // history untouched.
        const int sourceUndoSteps = c.leftDocView()->document()->availableUndoSteps();
        c.rightUndoPressed();
        QCOMPARE(screen.model->targetText(), QStringLiteral("hallo"));
        QCOMPARE(c.leftDocView()->document()->availableUndoSteps(), sourceUndoSteps);
        // The next translation clears the target's history, hiding both of its buttons.
        screen.translate(QStringLiteral("hello you"), QStringLiteral("hallo du"));
        QVERIFY(c.rightUndoButton()->isHidden());
        QVERIFY(c.rightRedoButton()->isHidden());
    }

    // Checks that the paste button pastes only when the pasteboard has text, replaces the whole
    // source wherever the cursor is, sends its event and undoes in one step.
    void pasteReplacesTheWholeSourceAsOneStep() {
        Screen screen;
        auto& c = screen.open();
        QTest::keyClicks(c.leftDocView(), QStringLiteral("old text"));
        // Cursor in the middle with no selection: the later paste still replaces the whole text
        // instead of inserting at the cursor.
        select(c.leftDocView(), 2, 2);
        QVERIFY(!c.copyButton()->isEnabled());
        c.pasteToSourcePressed(); // nothing on the clipboard: nothing happens
        QCOMPARE(screen.source(), QStringLiteral("old text"));
        // Nothing pasted also means no analytics event.
        QVERIFY(screen.analytics->captured.isEmpty());

        // Text copied elsewhere shows when the application is active again.
        platform::Pasteboard::general().setString(QStringLiteral("pasted"));
        // Setting the pasteboard alone does not enable the button; it is refreshed when the
        // application becomes active.
        QVERIFY(!c.copyButton()->isEnabled());
        c.appDidBecomeActive();
        QVERIFY(c.copyButton()->isEnabled());
        c.pasteToSourcePressed();
        QCOMPARE(screen.source(), QStringLiteral("pasted"));
        QCOMPARE(screen.model->sourceText(), QStringLiteral("pasted"));
        QCOMPARE(
            screen.analytics->captured.last(),
            std::make_pair(QStringLiteral("Paste Text"),
                           QVariantMap{{QStringLiteral("Position"), QStringLiteral("source")}}));
        // One undo brings back the whole old text, showing the paste was a single undo step.
        c.undoPressed();
        QCOMPARE(screen.source(), QStringLiteral("old text"));
    }

    // No input makes a pane's text longer than it may be: a paste or a
    // handed-over text past the limit is refused whole with a message,
    // typing at the limit inserts nothing.
    void tooLongTextIsRefusedWithAMessage() {
        Screen screen;
        auto& c = screen.open();
        QTest::keyClicks(c.leftDocView(), QStringLiteral("kept"));
        // One character over the source limit.
        const QString tooLong(kMaxSourceTextLength + 1, 'a');
        QGuiApplication::clipboard()->setText(tooLong);

        // Four routes are tried in turn: the pane's own paste, Ctrl+V, the paste button and text
        // captured through the app state. Each adds one alert while the source stays "kept".
        c.leftDocView()->paste();
        QTRY_COMPARE(screen.alerts->shown.size(), 1);
        QCOMPARE(screen.alerts->shown.last().messageText, sourceTextTooLongTitle());
        QCOMPARE(screen.alerts->shown.last().informativeText, sourceTextTooLongMessage());
        QTest::keyClick(c.leftDocView(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(screen.alerts->shown.size(), 2);
        c.pasteToSourcePressed();
        QTRY_COMPARE(screen.alerts->shown.size(), 3);
        screen.appState->setCapturedText(tooLong);
        QTRY_COMPARE(screen.alerts->shown.size(), 4);
        QCOMPARE(screen.source(), QStringLiteral("kept"));
        QCOMPARE(screen.model->sourceText(), QStringLiteral("kept"));

        // Replacing the selection by a text that fits is a paste like any.
        QGuiApplication::clipboard()->setText(QString(kMaxSourceTextLength, 'b'));
        c.leftDocView()->selectAll();
        c.leftDocView()->paste();
        QCOMPARE(screen.source().size(), kMaxSourceTextLength);
        QCOMPARE(screen.model->sourceText().size(), kMaxSourceTextLength);
        // At the limit, typed letters and Return insert nothing; after one Backspace there is room
        // for exactly one character, here "z".
        QTest::keyClicks(c.leftDocView(), QStringLiteral("xy"));
        QTest::keyClick(c.leftDocView(), Qt::Key_Return);
        QCOMPARE(screen.source().size(), kMaxSourceTextLength);
        QTest::keyClick(c.leftDocView(), Qt::Key_Backspace);
        QTest::keyClicks(c.leftDocView(), QStringLiteral("z"));
        QVERIFY(screen.source().endsWith(QLatin1Char('z')));
        // Still four alerts: typing at the limit is refused without a message.
        QCOMPARE(screen.alerts->shown.size(), 4);

        // The translation pane takes a longer text, not any.
        screen.model->cancelTranslation();
        // One character over the target's limit: refused with a fifth alert, leaving the target
        // empty.
        QGuiApplication::clipboard()->setText(QString(kMaxTargetTextLength + 1, 'c'));
        c.rightDocView()->paste();
        QTRY_COMPARE(screen.alerts->shown.size(), 5);
        QVERIFY(screen.target().isEmpty());
    }

    // Checks that clear sends its event even on an empty source, empties source and target in the
    // model, and can be undone in one step.
    void clearEmptiesTheSourceAsOneUndoableStep() {
        Screen screen;
        auto& c = screen.open();
        c.clearPressed(); // already empty: the event is sent all the same
        QCOMPARE(screen.analyticsNames(), QStringList{QStringLiteral("Clear Text")});
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        c.clearPressed();
        QCOMPARE(screen.source(), QString());
        QCOMPARE(screen.model->sourceText(), QString());
        QCOMPARE(screen.model->targetText(), QString());
        // The Clear Text event carries no properties.
        QCOMPARE(screen.analytics->captured.last().second, QVariantMap());
        // One undo restores the whole cleared text in both the pane and the model.
        c.undoPressed();
        QCOMPARE(screen.source(), QStringLiteral("hello"));
        QCOMPARE(screen.model->sourceText(), QStringLiteral("hello"));
    }

    void copyPutsExactlyTheTranslationOnTheClipboard() {
        Screen screen;
        auto& c = screen.open();
        c.copyTargetPressed(); // no translation: nothing copied, nothing sent
        QVERIFY(!platform::Pasteboard::general().hasString());
        QVERIFY(screen.analytics->captured.isEmpty());
        // A no-break space, a narrow one and a line break stay as they are.
        const QString translation =
            QString::fromUtf8("Bonjour\u00A0!\n\u00ABOui\u202F\u00BB <b>x</b>");
        // Compared character for character, so any change to the spaces, the line break or the
        // markup-like text fails.
        screen.translate(QStringLiteral("hello"), translation);
        c.copyTargetPressed();
        QCOMPARE(platform::Pasteboard::general().string(), translation);
        QCOMPARE(
            screen.analytics->captured.last(),
            std::make_pair(QStringLiteral("Copy Text"),
                           QVariantMap{{QStringLiteral("Position"), QStringLiteral("target")}}));
    }

    // With the controller's own paste, insert still sends its event, and the pasteboard keeps what
    // was on it when there is nowhere to paste.
    void insertSendsItsEventEvenWithoutAPreviousApplication() {
        Screen screen;
        // realPaste leaves the controller's own paste in place rather than the recording hook.
        auto& c = screen.open(/*realPaste=*/true);
        c.insertPressed(); // no translation: nothing at all
        QVERIFY(screen.analytics->captured.isEmpty());
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        // Emptied so that only the insert's own events are compared.
        screen.analytics->captured.clear();
        platform::Pasteboard::general().setString(QStringLiteral("kept"));
        c.insertPressed();
        // Exactly one event, Paste Text with Position "Main Screen", although nothing was pasted
        // anywhere.
        QCOMPARE(screen.analytics->captured,
                 (QList<std::pair<QString, QVariantMap>>{
                     {QStringLiteral("Paste Text"),
                      {{QStringLiteral("Position"), QStringLiteral("Main Screen")}}}}));
        // No application to paste into: the clipboard is left alone.
        QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("kept"));
    }

    // With the recording hook, insert hands the model's translation to the previous application
    // once.
    void insertPastesTheModelsTranslation() {
        Screen screen;
        auto& c = screen.open();
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        c.insertPressed();
        QCOMPARE(screen.pastedIntoPreviousApp, QStringList{QStringLiteral("hallo")});
    }

    void panesScrollTogether() {
        Screen screen;
        auto& c = screen.open();
        // Source 200 lines and target 100, so both panes scroll but over different ranges, and
        // following is proportional.
        screen.translate(lines(200, QStringLiteral("line")), lines(100, QStringLiteral("Zeile")));
        QScrollBar* left = c.leftDocView()->verticalScrollBar();
        QScrollBar* right = c.rightDocView()->verticalScrollBar();
        QTRY_VERIFY(left->maximum() > 0 && right->maximum() > 0);
        left->setValue(left->maximum() / 2);
        // The right pane follows at the same fraction of its own range; 1 is allowed for rounding.
        QVERIFY(qAbs(right->value() - right->maximum() / 2) <= 1);
        // No bounce: the following pane did not move the driving one.
        QCOMPARE(left->value(), left->maximum() / 2);
        right->setValue(right->maximum());
        // Either pane drives the other: maximum maps to maximum and 0 to 0.
        QCOMPARE(left->value(), left->maximum());
        right->setValue(0);
        QCOMPARE(left->value(), 0);

        // A pane whose text fits neither drives nor follows.
        screen.translate(lines(200, QStringLiteral("row")), QStringLiteral("short"));
        // A one-word target cannot scroll, so its maximum is 0 and it stays at 0 when the source
        // moves.
        QCOMPARE(right->maximum(), 0);
        left->setValue(left->maximum() / 2);
        QCOMPARE(right->value(), 0);
    }

    void restoredTextsShowWithoutTranslating() {
        Screen screen;
        // Source and target are set on the model before the screen exists, the translation the
        // source change starts is cancelled and its request forgotten, so any request seen later
        // comes from the screen.
        screen.model->setSourceText(QStringLiteral("stored source"));
        screen.model->cancelTranslation();
        screen.model->setTargetText(QStringLiteral("stored target"));
        screen.text->requests.clear();
        auto& c = screen.open();
        QCOMPARE(screen.source(), QStringLiteral("stored source"));
        QCOMPARE(screen.target(), QStringLiteral("stored target"));
        QVERIFY(c.placeholderView()->isHidden());
        QVERIFY(c.rightUndoButton()->isHidden());
        // Gives the screen time to start a translation, if it would, before checking that none was
        // asked for.
        QTest::qWait(100);
        QVERIFY(screen.text->requests.isEmpty());
    }

    void microphoneAndListenButtonsFollowTheLanguages_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<DictationAvailability>("dictation");
        QTest::addColumn<VoiceAvailability>("voice");
        QTest::addColumn<QString>("micSymbol");
        QTest::addColumn<QString>("micTooltip");
        QTest::addColumn<QString>("speakSymbol");
        QTest::addColumn<QString>("speakTooltip");
        // The symbol names and tool tips the mic and source listen buttons must show per
        // availability; the listen tool tips are plain strings, the mic's are localized.
        QTest::newRow("local") << "de" << DictationAvailability::local << VoiceAvailability::local
                               << "mic.fill" << localized(Localizable::tooltipDictateLocal())
                               << "speaker.wave.2.fill"
                               << "Listen";
        QTest::newRow("server") << "de" << DictationAvailability::server
                                << VoiceAvailability::server << "antenna.radiowaves.left.and.right"
                                << localized(Localizable::tooltipDictateOnline())
                                << "antenna.radiowaves.left.and.right"
                                << "Listen (online)";
        QTest::newRow("none") << "de" << DictationAvailability::notAvailable
                              << VoiceAvailability::notAvailable << "mic.slash.fill"
                              << localized(Localizable::tooltipDictationUnavailable())
                              << "speaker.slash.fill"
                              << "Listen (unavailable for this language)";
        // Local availability for both, yet automatic detection gives the unavailable symbols and
        // tool tips: with no concrete source language neither dictation nor voice applies.
        QTest::newRow("automatic detection")
            << "auto" << DictationAvailability::local << VoiceAvailability::local
            << "mic.slash.fill" << localized(Localizable::tooltipDictationUnavailable())
            << "speaker.slash.fill"
            << "Listen (unavailable for this language)";
    }
    void microphoneAndListenButtonsFollowTheLanguages() {
        QFETCH(QString, source);
        QFETCH(DictationAvailability, dictation);
        QFETCH(VoiceAvailability, voice);
        Screen screen;
        auto& c = screen.open();
        screen.capture->availability = dictation;
        // Only de varies per row; fr, the target, is local in every row, which is why the target's
        // listen button shows the wave symbol each time.
        screen.voice->byLanguage = {{QStringLiteral("de"), voice},
                                    {QStringLiteral("fr"), VoiceAvailability::local}};
        screen.text->source =
            source == QLatin1String("auto") ? LanguageItem::autoDetect() : language("de");
        screen.text->target = language("fr");
        // The changes above come after open, and this event is how the screen learns of them.
        screen.text->publish(LanguagePairEvent{LanguagePairEvent::swapped{}});
        QTEST(c.micButton()->symbolName(), "micSymbol");
        // value_or turns a missing tool tip into an empty string, which no row expects, so a
        // missing tool tip fails.
        QTEST(customTooltip(c.micButton()).value_or(QString()), "micTooltip");
        QTEST(c.speakButton()->symbolName(), "speakSymbol");
        QTEST(customTooltip(c.speakButton()).value_or(QString()), "speakTooltip");
        // The target's listen button follows the target language alone.
        QCOMPARE(c.speakTargetButton()->symbolName(), QStringLiteral("speaker.wave.2.fill"));
    }

    // Checks that a language list refresh re-reads dictation for the mic but leaves the listen
    // button as it was, and that detaching removes the screen's handler.
    void languageListRefreshUpdatesTheMicrophoneOnly() {
        Screen screen;
        auto& c = screen.open();
        QCOMPARE(c.micButton()->symbolName(), QStringLiteral("mic.fill"));
        // Dictation turns to server and voice to unavailable before the refresh; only the mic is
        // expected to follow.
        screen.capture->availability = DictationAvailability::server;
        screen.voice->fallback = VoiceAvailability::notAvailable;
        screen.languages->refresh();
        QCOMPARE(c.micButton()->symbolName(), QStringLiteral("antenna.radiowaves.left.and.right"));
        QCOMPARE(c.speakButton()->symbolName(), QStringLiteral("speaker.wave.2.fill"));
        c.didDetach();
        QVERIFY(screen.languages->handlers.isEmpty());
    }

    void microphoneByAvailability() {
        Screen screen;
        auto& c = screen.open();
        // Automatic detection: the alert asks for a concrete language.
        screen.text->source = LanguageItem::autoDetect();
        c.micPressed();
        QCOMPARE(screen.alerts->shown.size(), 1);
        QCOMPARE(screen.alerts->shown[0].messageText,
                 localized(Localizable::selectInputLanguage()));
        QCOMPARE(screen.alerts->shown[0].informativeText,
                 localized(Localizable::speechRequiresSpecificLanguage()));
        QCOMPARE(screen.alerts->shown[0].buttons, QStringList{QStringLiteral("OK")});
        // No dictation for the language at all.
        screen.text->source = language("de");
        screen.capture->availability = DictationAvailability::notAvailable;
        c.micPressed();
        QCOMPARE(screen.alerts->shown.size(), 2);
        QCOMPARE(screen.alerts->shown[1].messageText,
                 localized(Localizable::languageNotSupported()));
        QCOMPARE(screen.alerts->shown[1].informativeText,
                 localized(Localizable::speechNotAvailable()));

        // On the device: the first press starts, the second stops.
        screen.capture->availability = DictationAvailability::local;
        // With local dictation the first press starts one dictation and puts the model into
        // dictating; the second press calls stop without any alert.
        c.micPressed();
        QCOMPARE(screen.capture->dictations.size(), 1);
        QCOMPARE(screen.model->sourcePhase(), SourcePhase::dictating);
        c.micPressed();
        QCOMPARE(screen.capture->stopDictationCalls, 1);
        QCOMPARE(screen.alerts->shown.size(), 2);
        // Ended without a word: nothing to say. Ended because the
        // microphone gave nothing: said as server dictation says it.
        screen.capture->dictations[0].second(std::nullopt);
        QCOMPARE(screen.alerts->shown.size(), 2);
        c.micPressed();
        // With an error set before the next empty end, that error's text becomes the alert's
        // message and the model goes back to empty.
        screen.capture->dictationError = QStringLiteral("No audio input available");
        screen.capture->dictations[1].second(std::nullopt);
        QCOMPARE(screen.model->sourcePhase(), SourcePhase::empty);
        QTRY_COMPARE(screen.alerts->shown.size(), 3);
        QCOMPARE(screen.alerts->shown[2].messageText, QStringLiteral("No audio input available"));
        QVERIFY(!c.isMicBreathing());
    }

    // Checks local dictation as shown: partial results in the source, a breathing symbol on an
    // overlay above the panes, and the ordinary button once the final result comes.
    void dictationRendering() {
        Screen screen;
        auto& c = screen.open();
        // Typed text first, so the partial result can be seen appended after it.
        QTest::keyClicks(c.leftDocView(), QStringLiteral("typed"));
        c.micPressed();
        QVERIFY(c.isMicBreathing());
        QVERIFY(c.placeholderView()->isHidden());
        QVERIFY(c.clearButton()->isHidden());
        // Partial results show in the source as they come.
        screen.capture->dictations[0].first(QStringLiteral("and spoken"));
        QVERIFY(screen.source().endsWith(QStringLiteral("and spoken")));
        QCOMPARE(screen.source(), screen.model->sourceText());

        // The breathing symbol is drawn above the panes, on an overlay that
        // holds it at twice its size around the button's centre.
        SymbolButton* mic = c.micButton();
        BreathingOverlay* overlay = c.micOverlay();
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->parentWidget() != mic && !mic->isAncestorOf(overlay));
        const QPoint centre = mic->mapTo(overlay->parentWidget(), mic->rect().center());
        // A rectangle twice the icon size, centred on the button's centre in the overlay parent's
        // coordinates, has to fit in the overlay and in that parent, so the grown symbol is not
        // clipped.
        QRect grown(QPoint(), mic->iconSize() * 2);
        grown.moveCenter(centre);
        QVERIFY(overlay->geometry().contains(grown));
        QVERIFY(overlay->parentWidget()->rect().contains(grown));
        // The breathing animation must take the symbol past 1.5 times within 2000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(overlay->scale() > 1.5, 2000);
        QVERIFY(mic->tint() != QColor());

        // The final result ends dictation: the model has text, the overlay hides, and the button
        // gets back its label tint and its symbol.
        screen.capture->dictations[0].second(QStringLiteral("and spoken"));
        QCOMPARE(screen.model->sourcePhase(), SourcePhase::hasText);
        QVERIFY(!c.isMicBreathing());
        QVERIFY(!overlay->isVisible());
        QVERIFY(mic->hasLabelTint());
        QVERIFY(!mic->isSymbolHidden());
    }

    // Follows server dictation through its popover: recording, uploading, a network error,
    // reopening after a close, and the silent end when the language loses server dictation.
    void serverDictationPopover() {
        Screen screen;
        // Server availability set before open, so the first press opens the popover rather than
        // starting local dictation.
        screen.capture->availability = DictationAvailability::server;
        auto& c = screen.open();
        c.micPressed();
        auto* popover = c.serverDictationPopover();
        QVERIFY(popover);
        QVERIFY(popover->isShown());
        QCOMPARE(screen.capture->recordingsStarted, 1);
        QCOMPARE(popover->phase(), ServerDictationPopoverController::Phase(
                                       ServerDictationPopoverController::Recording{}));
        QVERIFY(c.isMicBreathing());

        // Stop: the upload fails on the network, the popover tells so.
        popover->actionPressed();
        // actionPressed while recording stops it and starts the upload, the first entry in
        // uploads.
        QCOMPARE(popover->phase(), ServerDictationPopoverController::Phase(
                                       ServerDictationPopoverController::Uploading{}));
        // The upload's completion gets a network error; the popover has to show the localized
        // network error text.
        screen.capture->uploads[0].second(ServerSTTError{ServerSTTError::networkError{}});
        QCOMPARE(popover->phase(),
                 ServerDictationPopoverController::Phase(ServerDictationPopoverController::Error{
                     localized(Localizable::networkError())}));

        // Closed by a click elsewhere, the next press only brings it back.
        popover->close();
        c.micPressed();
        QVERIFY(popover->isShown());
        // Still one recording: bringing the popover back does not record again.
        QCOMPARE(screen.capture->recordingsStarted, 1);

        // A language without server dictation ends the session silently.
        screen.capture->availability = DictationAvailability::local;
        // The corrected event makes the screen re-read the now local availability; the session
        // ends with no alert and no popover.
        screen.text->publish(LanguagePairEvent{LanguagePairEvent::corrected{}});
        QVERIFY(!screen.model->isInServerDictationSession());
        QVERIFY(!c.serverDictationPopover());
        QVERIFY(!c.isMicBreathing());
        QVERIFY(screen.alerts->shown.isEmpty());
    }

    // A recording that cannot start (no microphone) says so in the popover
    // and stays said until the user tries again or closes the popover.
    void serverRecordingThatCannotStartSaysWhy() {
        using Dictation = ServerDictationPopoverController;
        Screen screen;
        screen.capture->availability = DictationAvailability::server;
        // Set before open so every recording start fails with this text.
        screen.capture->recordingError = QStringLiteral("No audio input available");
        auto& c = screen.open();
        c.micPressed();
        auto* popover = c.serverDictationPopover();
        QVERIFY(popover);
        QVERIFY(popover->isShown());
        QCOMPARE(screen.capture->recordingsStarted, 0);
        const QString reason = QStringLiteral("No audio input available");
        // The error phase holds exactly this reason with true as its second field.
        QCOMPARE(popover->phase(), Dictation::Phase(Dictation::Error{reason, true}));
        QVERIFY(popover->statusLabel()->isVisible());
        // No dismiss timer, so the message stays until the user acts.
        QVERIFY(!popover->errorDismissTimer());

        // Record again: still no microphone, still said.
        QTest::mouseClick(popover->actionButton(), Qt::LeftButton);
        // The retry fails the same way, so no recording is counted.
        QCOMPARE(screen.capture->recordingsStarted, 0);
        QVERIFY(std::holds_alternative<Dictation::Error>(popover->phase()));

        // The user closes it; the session ends.
        QTest::mouseClick(popover->cancelButton(), Qt::LeftButton);
        // Waits until the controller no longer holds a popover.
        QTRY_VERIFY(!c.serverDictationPopover());
        QVERIFY(!screen.model->isInServerDictationSession());
    }

    // Checks that detaching ends a server dictation session, stops running speech and drops every
    // subscription the screen and its model hold.
    void leavingTheScreenEndsDictationAndSpeech() {
        Screen screen;
        screen.capture->availability = DictationAvailability::server;
        auto& c = screen.open();
        // Opening subscribes to the voice exactly once.
        QCOMPARE(screen.voice->subscribers(), size_t(1));
        c.micPressed();
        QVERIFY(c.serverDictationPopover());
        // Speech is marked as running so that detaching has something to stop.
        screen.voice->speaking = true;
        c.didDetach();
        QVERIFY(!screen.model->isInServerDictationSession());
        QVERIFY(!c.serverDictationPopover());
        QCOMPARE(screen.voice->stops, 1);
        QCOMPARE(screen.voice->subscribers(), size_t(0));
        // On the fake text service, the pair subscriptions of both the screen and its model must
        // be gone.
        QCOMPARE(screen.text->pairSubscribers(), size_t(0)); // neither the screen nor its model
    }

    void listenButtons() {
        Screen screen;
        auto& c = screen.open();
        // The speed is set before speaking; each recorded speech must carry it.
        screen.appState->setTranslationVoiceSpeed(VoiceSpeedCase::oneAndHalf);
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        c.speakTargetPressed();
        QCOMPARE(screen.voice->spoken.size(), 1);
        QCOMPARE(screen.voice->spoken[0].text, QStringLiteral("hallo"));
        // The locale compared here is QLocale("en")'s name.
        QCOMPARE(screen.voice->spoken[0].locale, QLocale(QStringLiteral("en")).name());
        QCOMPARE(screen.voice->spoken[0].speed, VoiceSpeedOption(VoiceSpeedCase::oneAndHalf));
        // speakingSource is false while the target speaks and empty when nothing speaks; the
        // speaking button loses its label tint while the other keeps it.
        QCOMPARE(c.speakingSource(), std::optional<bool>(false));
        QVERIFY(!c.speakTargetButton()->hasLabelTint());
        QVERIFY(c.speakButton()->hasLabelTint());

        // Any press while speaking only stops the speech.
        c.speakSourcePressed();
        // The press stops speech once and speaks nothing new.
        QCOMPARE(screen.voice->stops, 1);
        QCOMPARE(screen.voice->spoken.size(), 1);
        QVERIFY(c.speakTargetButton()->hasLabelTint());
        QCOMPARE(c.speakingSource(), std::nullopt);

        // The next press, with nothing speaking, speaks the source text.
        c.speakSourcePressed();
        QCOMPARE(screen.voice->spoken.size(), 2);
        QCOMPARE(screen.voice->spoken[1].text, QStringLiteral("hello"));
        QVERIFY(!c.speakButton()->hasLabelTint());
        // Stopped directly on the fake so the alert cases below start from silence.
        screen.voice->stop();

        // Automatic detection: the alert, even with an empty source.
        c.clearPressed();
        screen.text->source = LanguageItem::autoDetect();
        c.speakSourcePressed();
        QCOMPARE(screen.alerts->shown.size(), 1);
        QCOMPARE(screen.alerts->shown[0].informativeText,
                 localized(Localizable::voiceRequiresSpecificLanguage()));
        // No voice for the target language.
        screen.voice->fallback = VoiceAvailability::notAvailable;
        c.speakTargetPressed();
        QCOMPARE(screen.alerts->shown.size(), 2);
        QCOMPARE(screen.alerts->shown[1].messageText, localized(Localizable::voiceNotAvailable()));
        QCOMPARE(screen.alerts->shown[1].informativeText,
                 localized(Localizable::voicePlaybackNotAvailable()));
        // Neither alert case spoke anything: still the two earlier speeches.
        QCOMPARE(screen.voice->spoken.size(), 2);
    }

    void missingVoiceServiceMeansNoVoice() {
        Screen screen;
        // voice is reset before open, so the screen's voice getter returns null from the start.
        screen.voice.reset();
        auto& c = screen.open();
        QCOMPARE(c.speakButton()->symbolName(), QStringLiteral("speaker.slash.fill"));
        QCOMPARE(c.speakTargetButton()->symbolName(), QStringLiteral("speaker.slash.fill"));
        screen.translate(QStringLiteral("hello"), QStringLiteral("hallo"));
        c.speakTargetPressed();
        QCOMPARE(screen.alerts->shown.size(), 1);
        QCOMPARE(screen.alerts->shown[0].messageText, localized(Localizable::voiceNotAvailable()));
        // Detach also runs with no voice service.
        c.didDetach();
    }

    void captureButtonStartsACapture() {
        Screen screen;
        auto& c = screen.open();
        c.detectPressed();
        // Pressing detect starts one capture and sets the model's source phase to capturing.
        QCOMPARE(screen.capture->captures.size(), 1);
        QCOMPARE(screen.model->sourcePhase(), SourcePhase::capturing);
    }

    void focusedPaneHasTheStrongBorder() {
        Screen screen;
        auto& c = screen.open();
        // Fails the test if the window cannot be activated or the source focused in time.
        QVERIFY(screen.focusTheSource());
        // The focused pane's border is 1.5 wide, the other's 1.0; the focused colour is the link
        // colour at half opacity.
        QCOMPARE(c.leftSideContainer()->borderWidth(), 1.5);
        QCOMPARE(c.rightSideContainer()->borderWidth(), 1.0);
        QColor focus = quorl::color::linkColor();
        focus.setAlphaF(0.5f);
        QCOMPARE(c.leftSideContainer()->borderColor(), focus);
        c.rightDocView()->setFocus();
        QTRY_VERIFY(c.rightDocViewFocused());
        QVERIFY(!c.leftDocViewFocused());
        QCOMPARE(c.leftSideContainer()->borderWidth(), 1.0);
        QCOMPARE(c.rightSideContainer()->borderWidth(), 1.5);
        // Clearing from the target pane gives the focus to the source.
        c.clearPressed();
        // QTRY because the focus moves after the clear has been handled.
        QTRY_VERIFY(c.leftDocViewFocused());
    }

    void bordersFollowTheAppearance() {
        Screen screen;
        auto& c = screen.open();
        auto& appearance = platform::Appearance::instance();
        // Resting border colour: white at 0.15 opacity in the dark scheme, black at 0.15 in the
        // light one.
        const auto restColour = [](bool dark) {
            QColor colour = dark ? QColor(Qt::white) : QColor(Qt::black);
            colour.setAlphaF(0.15f);
            return colour;
        };
        // Forces the scheme opposite to the current one and then back, so both directions are
        // checked whatever the starting appearance.
        const bool wasDark = appearance.isDark();
        appearance.force(wasDark ? platform::Appearance::Scheme::Light
                                 : platform::Appearance::Scheme::Dark);
        QTRY_COMPARE(c.rightSideContainer()->borderColor(), restColour(!wasDark));
        appearance.force(wasDark ? platform::Appearance::Scheme::Dark
                                 : platform::Appearance::Scheme::Light);
        QTRY_COMPARE(c.rightSideContainer()->borderColor(), restColour(wasDark));
    }

    // A translation arriving while the user types in the source shows its
    // end, also when a long paragraph wraps into many more lines than the
    // pane shows.
    void aResultWhileTypingScrollsTheTargetToItsEnd() {
        Screen screen;
        auto& c = screen.open();
        QVERIFY(screen.focusTheSource());
        // Resized to 1080 by 722 after focusing the source, before the translation comes in.
        c.view()->resize(1080, 722);
        QString paragraph;
        // Thirty long sentences in a single paragraph: one block that wraps into many more lines
        // than the pane shows.
        for (int i = 1; i <= 30; ++i)
            paragraph += QStringLiteral("Satz Nummer %1 geht weiter und weiter, bis die Fenster "
                                        "rollen müssen. ")
                             .arg(i);
        screen.translate(QStringLiteral("sentences"), paragraph);
        QCOMPARE(screen.target(), paragraph);
        QPlainTextEdit* target = c.rightDocView();
        QScrollBar* bar = target->verticalScrollBar();
        // The whole last line is in view, also once the scroll bar that
        // the long text brings has narrowed the text and made more lines.
        const auto endInView = [target] {
            // True when the cursor rectangle at the document's end lies fully inside the viewport,
            // that is, the last line is visible.
            QTextCursor end(target->document());
            end.movePosition(QTextCursor::End);
            return target->viewport()->rect().contains(target->cursorRect(end));
        };
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        QTRY_VERIFY(endInView());
        // Scrolled fully to the end.
        QCOMPARE(bar->value(), bar->maximum());
        // A second check after 50 ms catches a later relayout, such as the scroll bar appearing,
        // that would leave the end out of view.
        QTest::qWait(50);
        QVERIFY(endInView());
        // Scrolled up by the user, the pane stays where it was put.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(bar->value(), 0);
        // Narrowing the window wraps the text again; the user's position at the top has to hold.
        c.view()->resize(c.view()->width() - 40, c.view()->height());
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);
    }

    // A longer translation arriving while the source has focus is appended to the old one, so a
    // selection in the target survives and the target's undo history stays empty.
    void typingAtTheEndGrowsTheTranslationInPlace() {
        Screen screen;
        auto& c = screen.open();
        QVERIFY(screen.focusTheSource());
        // Focusing the source makes the next result count as arriving while typing.
        screen.translate(QStringLiteral("one two"), QStringLiteral("eins zwei"));
        // Selects "eins" in the target; the selection is checked again after the longer result
        // arrives.
        select(c.rightDocView(), 0, 4);
        screen.model->setSourceText(QStringLiteral("one two three"));
        // The request for the longer source is the second overall, answered below as index 1.
        QTRY_COMPARE_WITH_TIMEOUT(screen.text->requests.size(), qsizetype(2), 2000);
        // The old translation stays under the spinner while the source has
        // the focus.
        QCOMPARE(screen.target(), QStringLiteral("eins zwei"));
        screen.text->answer(1, QStringLiteral("eins zwei drei"));
        QCOMPARE(screen.target(), QStringLiteral("eins zwei drei"));
        // Appended, not replaced: the selection survived.
        QCOMPARE(c.rightDocView()->textCursor().selectedText(), QStringLiteral("eins"));
        QVERIFY(c.rightUndoButton()->isHidden());
    }
};

// The moc include that follows is required because the Q_OBJECT test class is declared in this
// .cpp file.
QUORINDEL_TEST(TextTranslatorScreenTest)
#include "tst_TextTranslatorScreen.moc"
