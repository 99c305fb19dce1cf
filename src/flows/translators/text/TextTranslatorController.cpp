/*
 * Builds and drives the text translator screen: two rounded panes, the source on the left and the
 * translation on the right, each with a bar of buttons above and below its text. Model events
 * arrive in handle and are rendered by renderSourcePhase, renderSourceText and renderTranslation;
 * user edits go back to the model through textDidChange, gated by m_isUpdatingFromModel so that
 * text the controller writes itself is not sent back. Language, voice and app-state subscriptions
 * are held from didAttach until didDetach. Server dictation runs through a
 * ServerDictationPopoverController made on demand, whose callbacks reach the model and whose phase
 * renderSourcePhase sets.
 */
#include "flows/translators/text/TextTranslatorController.h"

#include "commonui/views/FocusRing.h"
#include "flows/translators/text/BoundedTextView.h"

#include "core/AnalyticsService.h"
#include "core/AppConstants.h"
#include "core/AppState.h"
#include "commonui/views/AlertPresenter.h"
#include "commonui/views/DefinitionPopover.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/ViewCommon.h"
#include "flows/popuptranslator/PasteboardHelper.h"
#include "flows/translators/text/InputPlaceholderView.h"
#include "flows/translators/text/ServerDictationPopoverController.h"
#include "flows/translators/text/TextScreenControls.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/languages/LanguagePairState.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"
#include "services/voice/VoiceService.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Buttons made by makeIconButton are 39 × 39 points; each bar is 47 high and keeps its groups 8
// points inside its leading and trailing edges.
constexpr int kIconButtonSize = 39;
constexpr int kBarHeight = 47;
constexpr int kBarInset = 8;
// The breathing microphone: one grow-and-shrink every 1.2 s, its tint
// redrawn 30 times a second.
constexpr double kBreathingPeriodMs = 1200.0;
// Integer division gives 33 ms, about 30.3 ticks a second.
constexpr int kBreathingTickMs = 1000 / 30;

// The colour is looked up on each call, so a change of appearance shows on the next breathing
// tick.
QColor systemBlueColor() {
    return platform::Appearance::instance().isDark() ? QColor(0x0A, 0x84, 0xFF)
                                                     : QColor(0x00, 0x7A, 0xFF);
}

QColor systemRedColor() {
    return platform::Appearance::instance().isDark() ? QColor(0xFF, 0x45, 0x3A)
                                                     : QColor(0xFF, 0x3B, 0x30);
}

// Each channel, alpha included, is mixed linearly in floating point: fraction 0 gives `from`, 1
// gives `to`, 0.5 the midpoint.
QColor blended(const QColor& from, const QColor& to, double fraction) {
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return QColor::fromRgbF(
        float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
        float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// The text of a pane exactly as it holds it: line breaks as "\n", every
// other character (no-break spaces included) unchanged.
QString plainText(const QPlainTextEdit* view) {
    // toRawText keeps no-break spaces that toPlainText would turn into ordinary spaces, and marks
    // paragraph breaks with U+2029, turned into newlines on the next line.
    QString text = view->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// The selection of `view` when it is a single word, white space around it
// allowed; none otherwise.
std::optional<QString> selectedWord(const QPlainTextEdit* view) {
    const QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection())
        return std::nullopt;
    // selectedText also marks line breaks with U+2029, which isSpace counts as white space, so a
    // selection spanning two lines gives none.
    const QString trimmed = cursor.selectedText().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Any inner white space means more than one word: " cat " gives "cat", "big cat" gives none.
    for (const QChar c : trimmed)
        if (c.isSpace())
            return std::nullopt;
    return trimmed;
}

// A horizontal group of buttons in a bar.
QWidget* makeStack(int spacing) {
    // The stack has no parent until addLeading or addTrailing puts it into a bar's layout.
    auto* stack = new QWidget;
    auto* layout = new QHBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return stack;
}

void addToStack(QWidget* stack, QWidget* button) {
    static_cast<QHBoxLayout*>(stack->layout())->addWidget(button, 0, Qt::AlignVCenter);
}

// A bar holds its leading group at its start and its trailing group at its
// end, both centred vertically, 8 points inside its edges.
QWidget* makeBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(kBarHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(kBarInset, 0, kBarInset, 0);
    layout->setSpacing(0);
    // The stretch starts as the only item: addLeading inserts before it at index 0 and addTrailing
    // appends after it, which pushes the two groups to opposite ends of the bar.
    layout->addStretch(1);
    return bar;
}

void addLeading(QWidget* bar, QWidget* group) {
    static_cast<QHBoxLayout*>(bar->layout())->insertWidget(0, group, 0, Qt::AlignVCenter);
}

void addTrailing(QWidget* bar, QWidget* group) {
    static_cast<QHBoxLayout*>(bar->layout())->addWidget(group, 0, Qt::AlignVCenter);
}

QPlainTextEdit* makeTextView(int maxLength) {
    // The length limit goes to BoundedTextView; its refusals are turned into an alert in
    // setupTextLimits.
    auto* view = new BoundedTextView(maxLength);
    view->setFrameShape(QFrame::NoFrame);
    // The pane's container paints the background; the text view draws none.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(palette);
    view->viewport()->setAutoFillBackground(false);
    view->setUndoRedoEnabled(true);
    view->setReadOnly(false);
    view->setTextInteractionFlags(Qt::TextEditorInteraction);
    // Tab moves on to the next control rather than typing a tab.
    view->setTabChangesFocus(true);
    FocusRing::attach(view, 4, FocusRing::Shown::always);
    return view;
}

} // namespace

void TextTranslatorController::Services::fillFrom(const ScreenServices& services) {
    ScreenServices::fillIfEmpty(languagePair, services.textTranslator);
    ScreenServices::fillIfEmpty(languageStore, services.languageStore);
    ScreenServices::fillIfEmpty(voice, services.voice);
    ScreenServices::fillIfEmpty(appState, services.appState);
    ScreenServices::fillIfEmpty(analytics, services.analytics);
}

TextTranslatorController::TextTranslatorController(std::shared_ptr<TextTranslatorModel> model,
                                                   Services services, QObject* parent)
    : FlowControllerBase<TextTranslatorModelEvent>(model, parent), m_model(std::move(model)),
      m_services(std::move(services)) {
    // Missing collaborators get working defaults here, so showAlert, insertPressed and
    // lookupPressed call them without checking.
    if (!m_services.alerts)
        m_services.alerts = AlertPresenterFactory::make();
    if (!m_services.pasteIntoPreviousApp)
        m_services.pasteIntoPreviousApp = [](const QString& text) {
            PasteboardHelper::pasteIntoPreviousApp(text);
        };
    if (!m_services.showDefinition)
        m_services.showDefinition = [](QWidget* anchor, QPoint at, const QString& word) {
            DefinitionPopover::showDefinition(anchor, at, word);
        };
}

TextTranslatorController::~TextTranslatorController() {
    // Subscriptions and timers end first, so no language, voice or app-state callback and no
    // breathing or popover tick reaches the controller while it is torn down.
    m_languageSubscription.reset();
    m_languageStoreSubscription.reset();
    m_voiceSubscription.reset();
    m_appStateSubscription.reset();
    if (m_micColorTimer)
        m_micColorTimer->stop();
    if (m_serverDictationPopover)
        m_serverDictationPopover->stopTimers();
    // The views go first, while this controller is whole: nothing they
    // report on their way out reaches a half-destroyed controller.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    QObject::disconnect(&platform::Appearance::instance(), nullptr, this, nullptr);
    if (QWidget* root = viewIfLoaded()) {
        // The event filters come off before the root is deleted, so the children's destruction
        // sends nothing to eventFilter.
        if (m_leftDocView)
            m_leftDocView->removeEventFilter(this);
        if (m_rightSideContainer)
            m_rightSideContainer->removeEventFilter(this);
        if (m_placeholderView)
            m_placeholderView->removeEventFilter(this);
        // Deleting the root takes the panes, bars, buttons, overlay, spinner and placeholder with
        // it, since each sits under it.
        delete root;
    }
}

// MARK: - Building the view

QWidget* TextTranslatorController::loadView() {
    // Two rounded panes side by side, each a bar above its text and a bar
    // below it.
    auto* root = new QWidget;
    auto* layout = new QHBoxLayout(root);
    // 12 points around and between the panes, only 4 at the top.
    layout->setContentsMargins(12, 4, 12, 12);
    layout->setSpacing(12);
    // Builds one pane: a PaneContainer whose column holds the top bar, the text view taking all
    // spare height, and the bottom bar; the pointers passed by reference are filled for the
    // caller.
    const auto makePane = [layout](QPointer<PaneContainer>& container, QPointer<QWidget>& topbar,
                                   QPointer<QPlainTextEdit>& text, QPointer<QWidget>& botbar,
                                   int maxLength) {
        container = new PaneContainer;
        auto* column = new QVBoxLayout(container);
        // A 1-point margin keeps the bars and the text inside the container's border stroke.
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);
        topbar = makeBar();
        text = makeTextView(maxLength);
        botbar = makeBar();
        column->addWidget(topbar);
        column->addWidget(text, 1);
        column->addWidget(botbar);
        // Both panes take stretch 1 and so share the width equally.
        layout->addWidget(container, 1);
    };
    makePane(m_leftSideContainer, m_leftSideTopbar, m_leftDocView, m_leftSideBotbar,
             kMaxSourceTextLength);
    makePane(m_rightSideContainer, m_rightSideTopbar, m_rightDocView, m_rightSideBotbar,
             kMaxTargetTextLength);
    m_leftSideContainer->setObjectName(QStringLiteral("leftSideContainer"));
    m_rightSideContainer->setObjectName(QStringLiteral("rightSideContainer"));
    m_leftDocView->setObjectName(QStringLiteral("leftDocView"));
    m_rightDocView->setObjectName(QStringLiteral("rightDocView"));
    return root;
}

void TextTranslatorController::viewDidLoad() {
    // The order matters: setupTextViews needs the panes from loadView, placeClearButton adds to
    // the top bar after its leading group is in, and applyInitialState needs every button, the
    // spinner and the placeholder in place.
    FlowControllerBase<TextTranslatorModelEvent>::viewDidLoad();
    setupWindowBackground(this);
    setupTextViews();
    setupTextLimits();
    setupInputPlaceholder();
    setupSourceTopBar();
    setupSourceBottomBar();
    setupTargetTopBar();
    setupTargetBottomBar();
    setupSpinner();
    placeClearButton();
    applyInitialState();
}

// A paste that would make a pane's text too long to lay out at once is
// refused whole, and the user told why.
void TextTranslatorController::setupTextLimits() {
    // Queued, so the alert opens after the refused edit has returned rather than inside the text
    // view's own handling of it.
    for (QPlainTextEdit* view : {m_leftDocView.data(), m_rightDocView.data()})
        if (auto* bounded = qobject_cast<BoundedTextView*>(view))
            connect(
                bounded, &BoundedTextView::insertionRefused, this,
                [this] { showTextTooLongAlert(); }, Qt::QueuedConnection);
}

void TextTranslatorController::showTextTooLongAlert() {
    // The same alert as for the model's sourceTextTooLong event and for an over-long paste.
    showAlert(sourceTextTooLongTitle(), sourceTextTooLongMessage(), true);
}

void TextTranslatorController::setupTextViews() {
    // Without app state the default TextSizeOption's size is used; applyTextSize sets the size
    // again on attach.
    const auto state = appState();
    const QFont font = SystemFont::font(state ? state->translationTextSize().fontSize()
                                              : TextSizeOption().fontSize());

    for (QPlainTextEdit* view : {m_leftDocView.data(), m_rightDocView.data()}) {
        view->setFont(font);
        // Both panes report every change; textDidChange tells them apart by the view captured
        // here.
        connect(view, &QPlainTextEdit::textChanged, this, [this, view] { textDidChange(view); });
        // Undo availability settles when the edit ends; follow it too.
        connect(view->document(), &QTextDocument::undoAvailable, this,
                [this] { updateUndoRedoButtons(); });
        connect(view->document(), &QTextDocument::redoAvailable, this,
                [this] { updateUndoRedoButtons(); });
    }
    // Only the target's selection is followed: it decides whether the Lookup button shows.
    connect(m_rightDocView, &QPlainTextEdit::selectionChanged, this,
            [this] { textViewDidChangeSelection(); });

    // Border colours depend on light or dark appearance, so they are set now and again on each
    // appearance change.
    refreshBorders();
    connect(&platform::Appearance::instance(), &platform::Appearance::changed, this,
            [this] { refreshBorders(); });
    // Which pane has the keyboard focus, followed on every focus change of
    // the application.
    connect(qApp, &QApplication::focusChanged, this, [this] { focusDidChange(); });

    // Scrolling either pane scrolls the other to the same proportion.
    connect(m_leftDocView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { scrollViewDidScroll(m_leftDocView); });
    connect(m_rightDocView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { scrollViewDidScroll(m_rightDocView); });
    // A target pane that was put at its end stays there while its lines
    // settle; the user's own scrolling of either pane ends that.
    connect(m_rightDocView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_keepTargetAtEnd)
            scrollTargetToEnd();
    });
    // setValue emits no actionTriggered, so the scrolls done by scrollTargetToEnd and
    // scrollViewDidScroll leave the flag as it is; only scroll-bar actions clear it.
    for (QPlainTextEdit* view : {m_leftDocView.data(), m_rightDocView.data()})
        connect(view->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                [this] { m_keepTargetAtEnd = false; });
}

void TextTranslatorController::setupInputPlaceholder() {
    // Above the source text, in the pane, so it does not scroll with it.
    auto* placeholder = new InputPlaceholderView(m_services.appState, m_leftDocView->parentWidget());
    // Raised over the text view, its sibling in the pane, so the hint is drawn on top of the empty
    // text.
    placeholder->raise();
    m_placeholderView = placeholder;
    // Watching the source text's moves and resizes keeps the placeholder aligned with it (see
    // eventFilter).
    m_leftDocView->installEventFilter(this);
    // Its own layout settles after it is first placed (the badge takes its
    // text's width only once the event loop runs) and changes with the
    // shortcut and the text size: it is placed again whenever it asks.
    placeholder->installEventFilter(this);
    placePlaceholder();
}

void TextTranslatorController::placePlaceholder() {
    if (!m_placeholderView || !m_leftDocView)
        return;
    // 2 points below the text's top, 5 in from its leading edge, never
    // closer than 5 to its trailing edge.
    // Narrower than its lines, the hint wraps or cuts them; its height
    // follows the width it gets.
    const QRect text = m_leftDocView->geometry();
    const QSize hint = m_placeholderView->sizeHint();
    // 10 points narrower than the text at most, the 5-point inset on each side, and never
    // negative: a 300 wide text and a 400 wide hint give 290; a text 8 wide gives 0.
    const int width = qMax(0, qMin(hint.width(), text.width() - 10));
    // A height-for-width widget answers for the narrowed width, so wrapped lines get their height;
    // otherwise the hint's own height is used.
    const int height = m_placeholderView->hasHeightForWidth()
                           ? m_placeholderView->heightForWidth(width)
                           : hint.height();
    m_placeholderView->setGeometry(text.x() + 5, text.y() + 2, width, height);
}

SymbolButton* TextTranslatorController::makeIconButton(const QString& symbolName,
                                                       void (TextTranslatorController::*action)()) {
    auto* button = new SymbolButton;
    button->setSymbol(symbolName, 22);
    button->setFixedSize(kIconButtonSize, kIconButtonSize);
    // The click calls the given member function on this controller directly.
    connect(button, &QAbstractButton::clicked, this, action);
    return button;
}

void TextTranslatorController::setupSourceTopBar() {
    QWidget* leading = makeStack(4);
    m_undoButton =
        makeIconButton(SymbolName::arrowUturnBackward, &TextTranslatorController::undoPressed);
    m_redoButton =
        makeIconButton(SymbolName::arrowUturnForward, &TextTranslatorController::redoPressed);
    m_clearButton = makeIconButton(SymbolName::xmark, &TextTranslatorController::clearPressed);
    setCustomTooltip(m_clearButton, localized(Localizable::tooltipClear()));
    setCustomTooltip(m_undoButton, localized(Localizable::tooltipUndo()));
    setCustomTooltip(m_redoButton, localized(Localizable::tooltipRedo()));
    addToStack(leading, m_undoButton);
    addToStack(leading, m_redoButton);
    // Undo and redo go on the leading side; the clear button joins the trailing side later, in
    // placeClearButton.
    addLeading(m_leftSideTopbar, leading);
}

void TextTranslatorController::setupSourceBottomBar() {
    QWidget* leading = makeStack(4);
    QWidget* trailing = makeStack(4);
    m_micButton = makeIconButton(SymbolName::micFill, &TextTranslatorController::micPressed);
    m_detectButton =
        makeIconButton(SymbolName::textViewfinder, &TextTranslatorController::detectPressed);
    setCustomTooltip(m_detectButton, localized(Localizable::tooltipScreenCapture()));
    m_copyButton =
        makeIconButton(SymbolName::docOnClipboard, &TextTranslatorController::pasteToSourcePressed);
    setCustomTooltip(m_copyButton, localized(Localizable::tooltipPaste()));
    // Enabled only while the clipboard holds text, checked now and again each time the application
    // becomes active.
    updatePasteButton();
    // Coming back to the application: the clipboard may hold something new.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    appDidBecomeActive();
            });
    m_speakButton =
        makeIconButton(SymbolName::speakerWave2Fill, &TextTranslatorController::speakSourcePressed);
    addToStack(leading, m_micButton);
    addToStack(leading, m_detectButton);
    addToStack(leading, m_copyButton);
    addToStack(trailing, m_speakButton);
    addLeading(m_leftSideBotbar, leading);
    addTrailing(m_leftSideBotbar, trailing);
    // The breathing microphone is drawn above the panes, so it can grow past
    // its button.
    m_micOverlay = new BreathingOverlay(viewIfLoaded());
}

void TextTranslatorController::setupTargetTopBar() {
    // The target's top bar spaces its groups 16 apart, wider than the source's 4, to fit the
    // titled buttons.
    QWidget* leading = makeStack(16);
    m_rightUndoButton =
        makeIconButton(SymbolName::arrowUturnBackward, &TextTranslatorController::rightUndoPressed);
    m_rightRedoButton =
        makeIconButton(SymbolName::arrowUturnForward, &TextTranslatorController::rightRedoPressed);
    setCustomTooltip(m_rightUndoButton, localized(Localizable::tooltipUndo()));
    setCustomTooltip(m_rightRedoButton, localized(Localizable::tooltipRedo()));
    addToStack(leading, m_rightUndoButton);
    addToStack(leading, m_rightRedoButton);

    QWidget* trailing = makeStack(16);
    const QFont titleFont = SystemFont::font(13);
    // Makes a titled button: a 20-point symbol with its localized title beside it in a 13-point
    // font and a fixed accessible name, hidden until renderTranslation or updateLookupButton shows
    // it.
    const auto makeTitled = [&](const QString& symbol, const QString& description,
                                const QString& title, const QString& tooltip,
                                void (TextTranslatorController::*action)()) {
        auto* button = new SymbolButton;
        button->setSymbol(symbol, 20);
        button->setAccessibleName(description);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(title);
        button->setFont(titleFont);
        connect(button, &QAbstractButton::clicked, this, action);
        button->setHidden(true);
        setCustomTooltip(button, tooltip);
        return button;
    };
    m_lookupButton = makeTitled(
        SymbolName::book, QStringLiteral("Lookup"), localized(Localizable::lookup()),
        localized(Localizable::tooltipLookupWord()), &TextTranslatorController::lookupPressed);
    m_insertButton = makeTitled(SymbolName::rectanglePortraitAndArrowRight,
                                QStringLiteral("Insert to"), localized(Localizable::insertTo()),
                                localized(Localizable::tooltipInsertTranslation()),
                                &TextTranslatorController::insertPressed);
    addToStack(trailing, m_lookupButton);
    addToStack(trailing, m_insertButton);
    addLeading(m_rightSideTopbar, leading);
    addTrailing(m_rightSideTopbar, trailing);
}

void TextTranslatorController::setupTargetBottomBar() {
    QWidget* leading = makeStack(4);
    QWidget* trailing = makeStack(4);
    m_copyTargetButton =
        makeIconButton(SymbolName::docOnDoc, &TextTranslatorController::copyTargetPressed);
    setCustomTooltip(m_copyTargetButton, localized(Localizable::tooltipCopyToClipboard()));
    // Copy and speak stay hidden until renderTranslation finds a finished translation with text.
    m_copyTargetButton->setHidden(true);
    m_speakTargetButton =
        makeIconButton(SymbolName::speakerWave2Fill, &TextTranslatorController::speakTargetPressed);
    m_speakTargetButton->setHidden(true);
    addToStack(leading, m_copyTargetButton);
    addToStack(trailing, m_speakTargetButton);
    addLeading(m_rightSideBotbar, leading);
    addTrailing(m_rightSideBotbar, trailing);
}

void TextTranslatorController::setupSpinner() {
    // A child of the target pane, drawn above its text and centred again whenever the pane moves
    // or resizes.
    m_spinner = new BusySpinner(m_rightSideContainer);
    m_rightSideContainer->installEventFilter(this);
    placeSpinner();
}

void TextTranslatorController::placeSpinner() {
    if (!m_spinner || !m_rightSideContainer)
        return;
    // Its own size hint, centred in the pane: a 20 × 20 hint in a 400 × 300 pane lands at 190,
    // 140.
    QRect frame(QPoint(), m_spinner->sizeHint());
    frame.moveCenter(m_rightSideContainer->rect().center());
    m_spinner->setGeometry(frame);
    // Raised so it stays above the text view that shares its parent.
    m_spinner->raise();
}

void TextTranslatorController::placeClearButton() {
    // Alone at the trailing end of the source's top bar.
    addTrailing(m_leftSideTopbar, m_clearButton);
}

void TextTranslatorController::updatePasteButton() {
    // An empty clipboard string, including a clipboard that holds no text, disables Paste.
    if (m_copyButton)
        m_copyButton->setEnabled(!platform::Pasteboard::general().string().isEmpty());
}

void TextTranslatorController::appDidBecomeActive() {
    updatePasteButton();
}

void TextTranslatorController::applyInitialState() {
    // The model's state may come from the snapshot: show it as it is,
    // without translating, the translation's undo history empty.
    replaceSourceText(m_model->sourceText());
    m_rightDocView->document()->clearUndoRedoStacks();
    setTargetTextSilently(m_model->targetText());
    // Rendering comes after the text is set, so renderSourcePhase finds the source pane equal to
    // the model and replaces nothing again.
    renderSourcePhase();
    renderTranslation();
    updateMicButton();
    updateSpeakButtons();
}

bool TextTranslatorController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The placeholder's own layout requests re-place it at the size it now asks for; moves or
    // resizes of the source text re-place the placeholder, and those of the target pane re-centre
    // the spinner.
    if (type == QEvent::LayoutRequest && watched == m_placeholderView) {
        placePlaceholder();
    } else if (type == QEvent::Resize || type == QEvent::Move) {
        if (watched == m_leftDocView)
            placePlaceholder();
        else if (watched == m_rightSideContainer)
            placeSpinner();
    }
    // Nothing is filtered out: every event goes on to the base class.
    return FlowControllerBase<TextTranslatorModelEvent>::eventFilter(watched, event);
}

// MARK: - Rendering the model

void TextTranslatorController::handle(const TextTranslatorModelEvent& event) {
    // Each event re-renders from the model's current state, not from data carried by the event.
    switch (event) {
    case TextTranslatorModelEvent::sourcePhaseChanged:
        renderSourcePhase();
        break;
    case TextTranslatorModelEvent::sourceTextChanged:
        renderSourceText();
        break;
    // A start and a change render the same way; renderTranslation decides from isTranslating what
    // to show.
    case TextTranslatorModelEvent::translationStarted:
    case TextTranslatorModelEvent::translationChanged:
        renderTranslation();
        break;
    case TextTranslatorModelEvent::translationFailed:
        renderTranslation();
        showTranslationFailedAlert();
        break;
    case TextTranslatorModelEvent::sourceTextTooLong:
        showTextTooLongAlert();
        break;
    case TextTranslatorModelEvent::dictationFailed:
        // Only an error the model holds raises the alert; a failure without one passes without a
        // message.
        if (const std::optional<QString> error = m_model->dictationStartError())
            showAlert(*error, QString(), true);
        break;
    }
}

bool TextTranslatorController::microphoneActive() const {
    // A server dictation session counts as active between recordings too, so the microphone keeps
    // breathing while the popover waits in ready or in an error.
    const SourcePhase phase = m_model->sourcePhase();
    return phase == SourcePhase::dictating || phase == SourcePhase::serverRecording ||
           phase == SourcePhase::serverUploading || m_model->isInServerDictationSession();
}

bool TextTranslatorController::hasResult() const {
    // A result is a finished translation with text: none while translating or while the target is
    // empty.
    return !m_model->isTranslating() && !m_model->targetText().isEmpty();
}

void TextTranslatorController::renderSourcePhase() {
    // Events that arrive before the view exists are rendered later by applyInitialState.
    if (!isViewLoaded())
        return;
    const SourcePhase phase = m_model->sourcePhase();
    const bool session = m_model->isInServerDictationSession();
    const bool recordingOrUploading =
        phase == SourcePhase::serverRecording || phase == SourcePhase::serverUploading;
    // True from a recording's start to the session's end, ready and error states between
    // recordings included.
    const bool inServerSession = recordingOrUploading || session;

    if (m_placeholderView) {
        // The placeholder shows only over an idle source without text: hidden with text, during
        // local dictation and through any server session. Before it shows, its shortcut is
        // refreshed and it is re-placed for the size that may bring.
        const bool hidden =
            phase == SourcePhase::hasText || phase == SourcePhase::dictating || inServerSession;
        if (!hidden) {
            m_placeholderView->refreshShortcut();
            placePlaceholder();
        }
        m_placeholderView->setHidden(hidden);
    }
    // The clear button also shows through a server session, even with no text.
    m_clearButton->setHidden(phase != SourcePhase::hasText && !inServerSession);
    m_speakButton->setHidden(phase != SourcePhase::hasText);
    if (microphoneActive())
        startMicBreathing();
    else
        stopMicBreathing();

    // First match wins: recording and uploading map directly; in a session, a start error gives an
    // Error that stays; otherwise the last recognition error gives a 2 s Error (network, no
    // speech, or the server's own message), and no error gives Ready. Outside a session the
    // popover's phase is left as it is.
    if (ServerDictationPopoverController* popover = m_serverDictationPopover) {
        using Dictation = ServerDictationPopoverController;
        if (phase == SourcePhase::serverRecording) {
            popover->setPhase(Dictation::Recording{});
        } else if (phase == SourcePhase::serverUploading) {
            popover->setPhase(Dictation::Uploading{});
        } else if (const auto startError = m_model->serverRecordingStartError();
                   session && startError) {
            popover->setPhase(Dictation::Error{*startError, true});
        } else if (session) {
            const std::optional<ServerSTTError> error = m_model->lastServerSTTError();
            if (!error) {
                popover->setPhase(Dictation::Ready{});
            } else if (std::holds_alternative<ServerSTTError::networkError>(error->value)) {
                popover->setPhase(Dictation::Error{localized(Localizable::networkError())});
            } else if (std::holds_alternative<ServerSTTError::emptyResult>(error->value)) {
                popover->setPhase(Dictation::Error{localized(Localizable::noSpeechDetected())});
            } else {
                popover->setPhase(
                    Dictation::Error{std::get<ServerSTTError::serverError>(error->value).message});
            }
        }
    }

    // While speech arrives the source pane belongs to the dictation.
    if (phase != SourcePhase::dictating && !recordingOrUploading &&
        plainText(m_leftDocView) != m_model->sourceText())
        replaceSourceText(m_model->sourceText());
    // A replacement by the model adds an undo step, so the buttons are brought up to date
    // afterwards.
    updateUndoRedoButtons();
}

void TextTranslatorController::renderSourceText() {
    if (!isViewLoaded())
        return;
    const QString text = m_model->sourceText();
    // An unchanged text returns early, so the cursor and the undo history stay as they are.
    if (plainText(m_leftDocView) == text)
        return;
    // A plain assignment, not an edit.
    m_isUpdatingFromModel = true;
    m_leftDocView->setPlainText(text);
    m_isUpdatingFromModel = false;
    updateUndoRedoButtons();
}

void TextTranslatorController::replaceSourceText(const QString& text) {
    if (!m_leftDocView)
        return;
    // The whole text is replaced as one edit, which the source's undo
    // history keeps; the change is not handed back to the model.
    m_isUpdatingFromModel = true;
    // One edit block, so a single undo brings back the whole earlier text.
    QTextCursor cursor(m_leftDocView->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.insertText(text);
    cursor.endEditBlock();
    // The view's cursor is left after the inserted text.
    m_leftDocView->setTextCursor(cursor);
    // Cleared right after the edit, so the user's own typing reaches the model again.
    m_isUpdatingFromModel = false;
}

void TextTranslatorController::renderTranslation() {
    if (!isViewLoaded())
        return;
    const bool translating = m_model->isTranslating();
    // Each render clears the target's undo history: edits of one translation can't be undone into
    // another.
    m_rightDocView->document()->clearUndoRedoStacks();
    updateUndoRedoButtons();
    if (translating) {
        // While the user types in the source the previous translation stays
        // under the spinner; any other start empties the target at once.
        if (!m_leftDocViewFocused)
            setTargetTextSilently(QString());
        m_spinner->startAnimation();
    } else {
        m_spinner->stopAnimation();
        showTargetText(m_model->targetText());
    }
    // Read-only while translating, and the focus leaves the target, so no typing goes into text
    // that is about to be replaced.
    m_rightDocView->setReadOnly(translating);
    if (translating && m_rightDocView->window()->focusWidget() == m_rightDocView)
        m_rightDocView->clearFocus();

    const bool result = hasResult();
    // Shown while translating or while the source has text.
    m_clearButton->setHidden(!translating && m_model->sourcePhase() != SourcePhase::hasText);
    // Insert, copy and speak follow hasResult; Lookup also needs a single selected word.
    m_insertButton->setHidden(!result);
    updateLookupButton();
    m_copyTargetButton->setHidden(!result);
    m_speakTargetButton->setHidden(!result);
    // The pane keeps to its end while its text is still being laid out
    // (a scroll bar that appears narrows the text into more lines), until
    // the user scrolls it.
    m_keepTargetAtEnd = result && m_leftDocViewFocused;
    if (m_keepTargetAtEnd)
        scrollTargetToEnd();
}

void TextTranslatorController::scrollTargetToEnd() {
    // The text view counts the wrapped lines of a paragraph only once it
    // has laid the paragraph out, and lays out only what it shows: lay the
    // last paragraphs out first (a view's height of them), so the scroll
    // range already holds the whole end of the text.
    QTextDocument* document = m_rightDocView->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // A viewport's height of blocks is counted from the last one backwards: with a 200-point view
    // and 80-point blocks, the loop takes three (80, 160, then 240 past 200) and stops.
    const qreal needed = m_rightDocView->viewport()->height();
    qreal laidOut = 0;
    for (QTextBlock block = document->lastBlock(); block.isValid() && laidOut <= needed;
         block = block.previous())
        laidOut += layout->blockBoundingRect(block).height();
    QScrollBar* bar = m_rightDocView->verticalScrollBar();
    // With those lines laid out the range holds the end of the text, so the maximum is the true
    // end.
    bar->setValue(bar->maximum());
}

void TextTranslatorController::setTargetTextSilently(const QString& text) {
    // The flag stops textDidChange from sending the text to setTargetText; the history is then
    // cleared so the replacement can't be undone.
    m_isUpdatingFromModel = true;
    m_rightDocView->setPlainText(text);
    m_isUpdatingFromModel = false;
    m_rightDocView->document()->clearUndoRedoStacks();
    updateUndoRedoButtons();
}

void TextTranslatorController::showTargetText(const QString& text) {
    const QString shown = plainText(m_rightDocView);
    // Only while the source has the focus, the target is not empty and the new text begins with
    // the shown one: shown "Hello" and new "Hello world" appends " world"; any other change
    // replaces the whole text.
    if (m_leftDocViewFocused && !shown.isEmpty() && text.startsWith(shown)) {
        // The new translation extends the one shown: only its tail is added,
        // the selection and the scroll position stay.
        const QString tail = text.mid(shown.size());
        // An identical text changes nothing at all.
        if (tail.isEmpty())
            return;
        m_isUpdatingFromModel = true;
        QTextCursor cursor(m_rightDocView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(tail);
        m_isUpdatingFromModel = false;
        m_rightDocView->document()->clearUndoRedoStacks();
        updateUndoRedoButtons();
        return;
    }
    setTargetTextSilently(text);
}

void TextTranslatorController::showTranslationFailedAlert() {
    showAlert(localized(Localizable::translationFailed()),
              localized(Localizable::somethingWentWrong()), true);
}

void TextTranslatorController::updateUndoRedoButtons() {
    // A pane's two buttons hide together when its document has neither undo nor redo; while either
    // exists both show, each enabled only when its own step exists.
    const auto apply = [](QPlainTextEdit* view, SymbolButton* undo, SymbolButton* redo) {
        if (!view || !undo || !redo)
            return;
        const bool canUndo = view->document()->isUndoAvailable();
        const bool canRedo = view->document()->isRedoAvailable();
        undo->setHidden(!canUndo && !canRedo);
        redo->setHidden(!canUndo && !canRedo);
        undo->setEnabled(canUndo);
        redo->setEnabled(canRedo);
    };
    apply(m_leftDocView, m_undoButton, m_redoButton);
    apply(m_rightDocView, m_rightUndoButton, m_rightRedoButton);
}

void TextTranslatorController::updateLookupButton() {
    if (!m_lookupButton || !m_rightDocView)
        return;
    // Lookup shows only for a finished result with a single selected word.
    m_lookupButton->setHidden(!(hasResult() && selectedWord(m_rightDocView)));
}

void TextTranslatorController::startMicBreathing() {
    // A running timer means breathing is on already; without a mic button there is nothing to
    // animate.
    if (m_micColorTimer || !m_micButton)
        return;
    m_micButton->setTint(systemBlueColor());
    // The button's own symbol is blanked while the overlay draws the scaled one; the blank icon
    // keeps the button's size in the layout.
    m_micButton->setSymbolHidden(true);
    // The clock times the wave from this start, so each breathing begins blue and at normal size.
    m_micBreathingClock.start();
    auto* timer = new QTimer(this);
    // PreciseTimer keeps the ticks close to 33 ms, so the wave advances evenly.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kBreathingTickMs);
    connect(timer, &QTimer::timeout, this, [this] { tintMicBreathing(); });
    timer->start();
    m_micColorTimer = timer;
    // The first frame is drawn now rather than one tick later.
    tintMicBreathing();
}

void TextTranslatorController::tintMicBreathing() {
    if (!m_micButton)
        return;
    // A triangle wave from 0 up to 1 and back every 1.2 s: the symbol grows
    // to twice its size about its centre and back, its tint goes from blue
    // to red and back.
    const double phase =
        std::fmod(double(m_micBreathingClock.elapsed()), kBreathingPeriodMs) / kBreathingPeriodMs;
    const double fraction = phase < 0.5 ? 2 * phase : 2 * (1 - phase);
    // Built once: slow near 0 and 1, fast in the middle. It shapes the size only; the tint follows
    // the linear fraction.
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    const QColor tint = blended(systemBlueColor(), systemRedColor(), fraction);
    m_micButton->setTint(tint);
    // The scale runs from 1 to 2; the curve is symmetric, so at fraction 0.5 the symbol is drawn
    // at about 1.5 times its size.
    if (m_micOverlay)
        m_micOverlay->present(m_micButton, 1.0 + easeInOut.valueForProgress(fraction), tint);
}

void TextTranslatorController::stopMicBreathing() {
    if (m_micColorTimer) {
        m_micColorTimer->stop();
        // Deleting the timer clears the QPointer, which is how startMicBreathing knows breathing
        // has stopped.
        delete m_micColorTimer.data();
    }
    if (m_micOverlay)
        m_micOverlay->hide();
    if (m_micButton) {
        m_micButton->setSymbolHidden(false);
        // Back to the palette's text colour, so the button follows light and dark appearance
        // again.
        m_micButton->setLabelTint();
    }
}

// MARK: - Following the services

std::shared_ptr<LanguagePairState> TextTranslatorController::languagePair() const {
    return m_services.languagePair();
}

std::shared_ptr<VoiceService> TextTranslatorController::voice() const {
    return m_services.voice();
}

std::shared_ptr<AppStateReadable> TextTranslatorController::appState() const {
    return m_services.appState();
}

void TextTranslatorController::didAttach() {
    // Focus is taken on the next pass of the event loop, after attaching has finished; the
    // QPointer drops the call if the controller is gone by then.
    const QPointer<TextTranslatorController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->takeFocus();
    });
    CacheableController::didAttach();

    if (const auto pair = languagePair())
        m_languageSubscription = Subscription(pair, pair->subscribe([this](const LanguagePairEvent&) {
            updateMicButton();
            updateSpeakButtons();
        }));
    if (const auto store = m_services.languageStore())
        m_languageStoreSubscription =
            Subscription(store, store->subscribe([this] { updateMicButton(); }));
    if (const auto voiceService = voice())
        m_voiceSubscription = Subscription(
            voiceService,
            voiceService->subscribe([this](VoiceEvent event) { handleVoiceEvent(event); }));
    if (const auto state = appState())
        m_appStateSubscription = Subscription(
            state, state->subscribe([this](AppStateEvent event) { handleAppStateEvent(event); }));
    // Refreshed now as well, since changes made while detached sent no event here.
    updateMicButton();
    updateSpeakButtons();
    applyTextSize();
}

void TextTranslatorController::takeFocus() {
    // Not while covered (by the first start's onboarding): the keyboard
    // would go to a control that is not there.
    if (m_leftDocView && m_leftDocView->isVisible())
        m_leftDocView->setFocus(Qt::OtherFocusReason);
}

void TextTranslatorController::didDetach() {
    // A server session does not outlive the screen: its recording is cancelled and its popover
    // closed before the subscriptions end.
    if (m_model->isInServerDictationSession()) {
        m_model->cancelServerRecording();
        closeServerDictationPopover();
    }
    CacheableController::didDetach();
    m_languageSubscription.reset();
    m_languageStoreSubscription.reset();
    m_voiceSubscription.reset();
    m_appStateSubscription.reset();
    // Any speech still playing is stopped when the screen is detached.
    if (const auto voiceService = voice(); voiceService && voiceService->isSpeaking())
        voiceService->stop();
}

void TextTranslatorController::updateMicButton() {
    if (!m_micButton)
        return;
    // Each availability sets the microphone's symbol and tooltip.
    const DictationAvailability availability = m_model->dictationAvailability();
    switch (availability) {
    case DictationAvailability::notAvailable:
        m_micButton->setSymbol(SymbolName::micSlashFill);
        setCustomTooltip(m_micButton, localized(Localizable::tooltipDictationUnavailable()));
        break;
    case DictationAvailability::local:
        m_micButton->setSymbol(SymbolName::micFill);
        setCustomTooltip(m_micButton, localized(Localizable::tooltipDictateLocal()));
        break;
    case DictationAvailability::server:
        m_micButton->setSymbol(SymbolName::antennaRadiowavesLeftAndRight);
        setCustomTooltip(m_micButton, localized(Localizable::tooltipDictateOnline()));
        break;
    }
    // While the microphone breathes its tint belongs to the animation; otherwise it goes back to
    // the palette's colour.
    if (!microphoneActive())
        m_micButton->setLabelTint();
    // A session the language can no longer serve ends without a word.
    if (m_model->isInServerDictationSession() && availability != DictationAvailability::server) {
        m_model->cancelServerRecording();
        closeServerDictationPopover();
    }
}

QString TextTranslatorController::speakerSymbolName(VoiceAvailability availability) {
    switch (availability) {
    case VoiceAvailability::local:
        return SymbolName::speakerWave2Fill;
    case VoiceAvailability::server:
        return SymbolName::antennaRadiowavesLeftAndRight;
    case VoiceAvailability::notAvailable:
        break;
    }
    // Reached for notAvailable: the slashed speaker.
    return SymbolName::speakerSlashFill;
}

QString TextTranslatorController::speakerTooltip(VoiceAvailability availability) {
    switch (availability) {
    case VoiceAvailability::local:
        return QStringLiteral("Listen");
    case VoiceAvailability::server:
        return QStringLiteral("Listen (online)");
    case VoiceAvailability::notAvailable:
        break;
    }
    return QStringLiteral("Listen (unavailable for this language)");
}

void TextTranslatorController::updateSpeakButtons() {
    if (!m_speakButton || !m_speakTargetButton)
        return;
    const auto pair = languagePair();
    const auto voiceService = voice();
    // Without a voice service every language counts as not available.
    const auto availabilityOf = [&voiceService](const QString& code) {
        return voiceService ? voiceService->availability(QLocale(code))
                            : VoiceAvailability::notAvailable;
    };
    const QString sourceCode = pair ? pair->sourceLanguage().code() : QString();
    // The code "auto" marks a detected source language, so the source speaker shows as
    // unavailable; speak answers it with the auto-detect alert.
    const VoiceAvailability source = !pair || sourceCode == QLatin1String("auto")
                                         ? VoiceAvailability::notAvailable
                                         : availabilityOf(sourceCode);
    m_speakButton->setSymbol(speakerSymbolName(source));
    setCustomTooltip(m_speakButton, speakerTooltip(source));
    const VoiceAvailability target =
        pair ? availabilityOf(pair->targetLanguage().code()) : VoiceAvailability::notAvailable;
    m_speakTargetButton->setSymbol(speakerSymbolName(target));
    setCustomTooltip(m_speakTargetButton, speakerTooltip(target));
}

void TextTranslatorController::handleVoiceEvent(VoiceEvent event) {
    if (!m_speakButton || !m_speakTargetButton)
        return;
    switch (event) {
    case VoiceEvent::started: {
        // m_speakingSource, set in speak, says which pane is speaking; a start while it is unset
        // tints the target's button.
        const QColor accent = QApplication::palette().color(QPalette::Highlight);
        if (m_speakingSource == true)
            m_speakButton->setTint(accent);
        else
            m_speakTargetButton->setTint(accent);
        break;
    }
    case VoiceEvent::finished:
        m_speakButton->setLabelTint();
        m_speakTargetButton->setLabelTint();
        // Finished clears both tints and forgets which pane spoke.
        m_speakingSource.reset();
        break;
    }
}

void TextTranslatorController::handleAppStateEvent(AppStateEvent event) {
    switch (event) {
    case AppStateEvent::translationTextSizeChanged:
        applyTextSize();
        break;
    case AppStateEvent::shortcutChanged:
        // A hidden placeholder is refreshed when it shows again, in renderSourcePhase.
        if (m_placeholderView && !m_placeholderView->isHidden()) {
            m_placeholderView->refreshShortcut();
            placePlaceholder();
        }
        break;
    case AppStateEvent::capturedTextChanged:
    case AppStateEvent::generalSettingsChanged:
    case AppStateEvent::offlineModeChanged:
        // These events need nothing from this screen.
        break;
    }
}

void TextTranslatorController::applyTextSize() {
    const auto state = appState();
    if (!state || !m_leftDocView || !m_rightDocView)
        return;
    // Both panes and the placeholder's title take the same size, and the placeholder is re-placed
    // since its size follows.
    const double size = state->translationTextSize().fontSize();
    const QFont font = SystemFont::font(size);
    m_leftDocView->setFont(font);
    m_rightDocView->setFont(font);
    if (m_placeholderView) {
        m_placeholderView->setTitleFontSize(size);
        placePlaceholder();
    }
}

void TextTranslatorController::closeServerDictationPopover() {
    // Nothing happens when no popover exists or it has been deleted already.
    if (ServerDictationPopoverController* popover = m_serverDictationPopover) {
        popover->stopTimers();
        popover->close();
        // The popover may be closing from inside its own button's handler.
        popover->deleteLater();
    }
    // Cleared at once, so the next dictation makes a new popover in openServerDictation.
    m_serverDictationPopover = nullptr;
}

void TextTranslatorController::refreshBorders() {
    if (!m_leftSideContainer || !m_rightSideContainer)
        return;
    const bool dark = platform::Appearance::instance().isDark();
    // The focused pane gets the link colour at half opacity and a 1.5 wide border; the other gets
    // white or black at 15 % opacity and width 1.
    QColor focus = quorl::color::linkColor();
    focus.setAlphaF(0.5f);
    QColor rest = dark ? QColor(Qt::white) : QColor(Qt::black);
    rest.setAlphaF(0.15f);
    m_leftSideContainer->setBorder(m_leftDocViewFocused ? focus : rest,
                                   m_leftDocViewFocused ? 1.5 : 1.0);
    m_rightSideContainer->setBorder(m_rightDocViewFocused ? focus : rest,
                                    m_rightDocViewFocused ? 1.5 : 1.0);
}

void TextTranslatorController::focusDidChange() {
    QWidget* root = viewIfLoaded();
    if (!root || !m_leftDocView || !m_rightDocView)
        return;
    // The window's focus widget is compared with both panes; any other widget leaves neither
    // marked as focused.
    const QWidget* focused = root->window()->focusWidget();
    const bool leftNow = focused == m_leftDocView;
    const bool rightNow = focused == m_rightDocView;
    // Focus moves between other widgets don't repaint the borders.
    if (leftNow == m_leftDocViewFocused && rightNow == m_rightDocViewFocused)
        return;
    m_leftDocViewFocused = leftNow;
    m_rightDocViewFocused = rightNow;
    refreshBorders();
}

void TextTranslatorController::scrollViewDidScroll(QPlainTextEdit* driving) {
    // The flag stops the follower's own valueChanged from driving back into this method.
    if (m_isSuppressingScrollSync || !driving || !m_leftDocView || !m_rightDocView)
        return;
    QPlainTextEdit* following = driving == m_leftDocView ? m_rightDocView : m_leftDocView;
    const QScrollBar* drivingBar = driving->verticalScrollBar();
    QScrollBar* followingBar = following->verticalScrollBar();
    // The same proportion of each pane's scrollable range; a pane whose
    // text fits its view neither drives nor follows.
    const int drivingRange = drivingBar->maximum() - drivingBar->minimum();
    if (drivingRange <= 0)
        return;
    // E.g. a source at 150 of a 0–300 range gives 0.5; a target with range 0–80 goes to 40.
    const double fraction = double(drivingBar->value() - drivingBar->minimum()) / drivingRange;
    const int followingRange = followingBar->maximum() - followingBar->minimum();
    if (followingRange <= 0)
        return;
    m_isSuppressingScrollSync = true;
    followingBar->setValue(followingBar->minimum() + int(std::lround(fraction * followingRange)));
    // The follower is also put back at its leftmost horizontal position.
    following->horizontalScrollBar()->setValue(following->horizontalScrollBar()->minimum());
    m_isSuppressingScrollSync = false;
}

// MARK: - Answering the user

void TextTranslatorController::capture(const QString& event, const QVariantMap& properties) {
    // Analytics are optional; without the service the event is dropped.
    if (const auto analytics = m_services.analytics())
        analytics->capture(event, properties);
}

void TextTranslatorController::showAlert(const QString& message, const QString& informative,
                                         bool warning) {
    AlertContent alert;
    alert.style = warning ? AlertContent::Style::warning : AlertContent::Style::informational;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    // Shown over this screen's view with a single OK button; the constructor made sure an alert
    // presenter exists.
    m_services.alerts->runModal(alert, viewIfLoaded());
}

void TextTranslatorController::undoPressed() {
    if (m_leftDocView)
        m_leftDocView->undo();
    // The buttons are updated after each step, since undo changes what the history offers.
    updateUndoRedoButtons();
}

void TextTranslatorController::redoPressed() {
    if (m_leftDocView)
        m_leftDocView->redo();
    updateUndoRedoButtons();
}

void TextTranslatorController::rightUndoPressed() {
    if (m_rightDocView)
        m_rightDocView->undo();
    updateUndoRedoButtons();
}

void TextTranslatorController::rightRedoPressed() {
    if (m_rightDocView)
        m_rightDocView->redo();
    updateUndoRedoButtons();
}

void TextTranslatorController::clearPressed() {
    // When the target has the focus, it moves to the source before the source is cleared.
    if (m_rightDocView && m_leftDocView &&
        m_rightDocView->window()->focusWidget() == m_rightDocView)
        m_leftDocView->setFocus(Qt::OtherFocusReason);
    // The pane is cleared as one undo step, then the model is told directly, since
    // replaceSourceText hands nothing back.
    replaceSourceText(QString());
    m_model->setSourceText(QString());
    capture(QStringLiteral("Clear Text"), {});
}

void TextTranslatorController::micPressed() {
    // A press during local dictation stops it and starts nothing else.
    if (m_model->sourcePhase() == SourcePhase::dictating) {
        m_model->stopDictation();
        return;
    }
    if (m_model->isInServerDictationSession()) {
        // Only brings back a popover that was closed by a click elsewhere.
        if (m_serverDictationPopover && !m_serverDictationPopover->isShown() && m_micButton)
            m_serverDictationPopover->show(m_micButton, Popover::Edge::top);
        return;
    }
    switch (m_model->dictationAvailability()) {
    case DictationAvailability::notAvailable:
        showDictationUnavailableAlert();
        break;
    case DictationAvailability::local:
        m_model->startDictation();
        break;
    case DictationAvailability::server:
        openServerDictation();
        break;
    }
}

void TextTranslatorController::showDictationUnavailableAlert() {
    // Auto-detect gets a hint to choose a language; any other reason says speech is not available.
    if (m_model->dictationUnavailableReason() == DictationUnavailableReason::autoDetect)
        showAlert(localized(Localizable::selectInputLanguage()),
                  localized(Localizable::speechRequiresSpecificLanguage()), false);
    else
        showAlert(localized(Localizable::languageNotSupported()),
                  localized(Localizable::speechNotAvailable()), false);
}

void TextTranslatorController::openServerDictation() {
    // A popover that still exists is reused; a new one is made only when none is held.
    if (!m_serverDictationPopover) {
        auto* popover = new ServerDictationPopoverController(this);
        // The callbacks hold a QPointer, so a press after the controller is gone does nothing.
        const QPointer<TextTranslatorController> self(this);
        popover->onRecord = [self] {
            if (self)
                self->m_model->startServerRecording();
        };
        popover->onStop = [self] {
            if (self)
                self->m_model->stopServerRecording();
        };
        popover->onCancel = [self] {
            if (!self)
                return;
            self->m_model->cancelServerRecording();
            self->closeServerDictationPopover();
        };
        if (m_micButton)
            popover->show(m_micButton, Popover::Edge::top);
        // Stored before the phase is set; recording starts at once below, and the model's next
        // phase event moves the popover on from Ready.
        m_serverDictationPopover = popover;
        popover->setPhase(ServerDictationPopoverController::Ready{});
    }
    m_model->startServerRecording();
}

void TextTranslatorController::detectPressed() {
    m_model->startCapture();
}

void TextTranslatorController::pasteToSourcePressed() {
    const QString text = platform::Pasteboard::general().string();
    if (text.isEmpty())
        return;
    // An over-long paste changes nothing and gets the same alert as a refused insertion.
    if (exceedsSourceTextLimit(text)) {
        showTextTooLongAlert();
        return;
    }
    // The clipboard's text replaces the whole source, as one undo step.
    replaceSourceText(text);
    m_model->setSourceText(text);
    capture(QStringLiteral("Paste Text"), {{QStringLiteral("Position"), QStringLiteral("source")}});
}

void TextTranslatorController::speakSourcePressed() {
    speak(true);
}

void TextTranslatorController::speakTargetPressed() {
    speak(false);
}

void TextTranslatorController::speak(bool source) {
    const auto voiceService = voice();
    // A press while anything is speaking stops it instead of starting more speech.
    if (voiceService && voiceService->isSpeaking()) {
        voiceService->stop();
        return;
    }
    const auto pair = languagePair();
    const QString code =
        pair ? (source ? pair->sourceLanguage() : pair->targetLanguage()).code() : QString();
    if (source && code == QLatin1String("auto")) {
        showSpeakerUnavailableAlert(SpeakerUnavailableReason::autoDetect);
        return;
    }
    const QLocale locale(code);
    if (!voiceService || voiceService->availability(locale) == VoiceAvailability::notAvailable) {
        showSpeakerUnavailableAlert(SpeakerUnavailableReason::notSupported);
        return;
    }
    QPlainTextEdit* view = source ? m_leftDocView : m_rightDocView;
    const QString text = view ? plainText(view) : QString();
    // An empty pane speaks nothing, without an alert.
    if (text.isEmpty())
        return;
    // Remembered before speaking so the started event tints the right button.
    m_speakingSource = source;
    const auto state = appState();
    voiceService->speak(text, locale, state ? state->translationVoiceSpeed() : VoiceSpeedOption());
}

void TextTranslatorController::showSpeakerUnavailableAlert(SpeakerUnavailableReason reason) {
    switch (reason) {
    case SpeakerUnavailableReason::autoDetect:
        showAlert(localized(Localizable::selectInputLanguage()),
                  localized(Localizable::voiceRequiresSpecificLanguage()), false);
        break;
    case SpeakerUnavailableReason::notSupported:
        showAlert(localized(Localizable::voiceNotAvailable()),
                  localized(Localizable::voicePlaybackNotAvailable()), false);
        break;
    }
}

void TextTranslatorController::insertPressed() {
    // The model's target text is used; the user's edits of the pane reach it through
    // textDidChange.
    const QString text = m_model->targetText();
    if (text.isEmpty())
        return;
    m_services.pasteIntoPreviousApp(text);
    // Sent whether or not an application was there to receive the text.
    capture(QStringLiteral("Paste Text"),
            {{QStringLiteral("Position"), QStringLiteral("Main Screen")}});
}

void TextTranslatorController::copyTargetPressed() {
    if (!m_rightDocView)
        return;
    const QString text = plainText(m_rightDocView);
    if (text.isEmpty())
        return;
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    capture(QStringLiteral("Copy Text"), {{QStringLiteral("Position"), QStringLiteral("target")}});
}

void TextTranslatorController::lookupPressed() {
    if (!m_rightDocView)
        return;
    const QTextCursor selection = m_rightDocView->textCursor();
    if (!selection.hasSelection())
        return;
    // Unlike updateLookupButton, any non-empty trimmed selection is looked up here, inner spaces
    // included.
    const QString word = selection.selectedText().trimmed();
    if (word.isEmpty())
        return;
    // The definition opens just below the selection's first line, so the
    // word stays visible.
    QTextCursor start(m_rightDocView->document());
    // The cursor rectangle at the selection's start gives its first line; its bottom-left, mapped
    // from the viewport to the text view, is where the definition opens.
    start.setPosition(selection.selectionStart());
    const QRect line = m_rightDocView->cursorRect(start);
    const QPoint at = m_rightDocView->viewport()->mapTo(m_rightDocView, line.bottomLeft());
    m_services.showDefinition(m_rightDocView, at, word);
}

void TextTranslatorController::textDidChange(QPlainTextEdit* view) {
    // A change in either pane updates the buttons; only user edits, not the controller's own
    // writes, reach the model.
    if (view == m_leftDocView) {
        updateUndoRedoButtons();
        if (!m_isUpdatingFromModel)
            m_model->setSourceText(plainText(view));
    } else if (view == m_rightDocView) {
        updateUndoRedoButtons();
        if (!m_isUpdatingFromModel)
            m_model->setTargetText(plainText(view));
    }
}

void TextTranslatorController::textViewDidChangeSelection() {
    updateLookupButton();
}
