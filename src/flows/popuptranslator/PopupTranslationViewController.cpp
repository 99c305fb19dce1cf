/*
 * Builds the pop-up's content: a header with logo, language button and close button, then a
 * read-only text box whose height follows its text within fixed limits, an optional clipboard
 * notice and a row with copy, edit and replace buttons. translate bumps a generation counter,
 * clears the text and asks the text translator service for a translation. Callbacks compare their
 * generation, so only the latest request can show a result. The language list is a separate
 * top-level window, built once and cached, placed under the button and closed by an
 * application-wide event filter. Buttons emit closeRequested for the hosting panel and hand off to
 * callbacks or PasteboardHelper. contentSizeChanged tells the host to refit.
 */
#include "flows/popuptranslator/PopupTranslationViewController.h"

#include "core/AnalyticsService.h"
#include "commonui/views/SystemFont.h"
#include "flows/panels/LanguageCell.h"
#include "flows/popuptranslator/PasteboardHelper.h"
#include "flows/translators/text/TextTranslatorModel.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"

#include <QApplication>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text area's inner margins: 8 at the sides (less the box's 1-pixel
// border), 6 above and below; the text wraps at 386 - 2 * 8 pixels.
constexpr int kTextInsetWidth = 7;
// The content width inside the root's padding on both sides; the text box and wrap width derive
// from it.
constexpr int kRowWidth = PopupTranslationViewController::Layout::width -
                          2 * PopupTranslationViewController::Layout::padding;
// Wrap width leaves 8 pixels of inset on each side of the row.
constexpr int kTextWrapWidth = kRowWidth - 2 * 8;
constexpr int kTextInsetHeight = 6;
constexpr int kTextPixelSize = 20;
// Fixed width of each language cell; the list's width adds its side margins and the scroll bar to
// this.
constexpr int kDropdownCellWidth = 184;
// Beyond this height the language list scrolls instead of growing.
constexpr int kDropdownMaxHeight = 300;

// A text view with fixed inner margins around its text.
class InsetTextEdit final : public QTextEdit {
public:
    // The viewport margins move the text in from the box edges. Together with the container's
    // 1-pixel border, the side inset comes to 8.
    InsetTextEdit() {
        setViewportMargins(kTextInsetWidth, kTextInsetHeight, kTextInsetWidth, kTextInsetHeight);
    }
};

// The button title is the language name with a down-pointing triangle, marking it as a list
// opener.
QString titleOf(const LanguageItem& language) {
    return language.localizedName() + QStringLiteral(" \u25BE");
}

QPushButton* makeActionButton(const QString& title, const QString& symbol, int weight) {
    auto* button = new QPushButton(title);
    button->setIcon(ImageAssets::symbol(symbol));
    button->setFont(SystemFont::font(12, QFont::Weight(weight)));
    button->setCursor(Qt::PointingHandCursor);
    // No focus, so that clicking a button never tries to take the keyboard from the other
    // application.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// English is only a placeholder; viewDidLoad replaces it with the service's target language when a
// service exists.
PopupTranslationViewController::PopupTranslationViewController(ScreenServices services,
                                                               QObject* parent)
    : ViewController(parent), m_selectedLanguage(LanguageItem::en()),
      m_services(std::move(services)) {}

// May return null; every caller checks for that before using it.
std::shared_ptr<TextTranslatorService> PopupTranslationViewController::textService() const {
    return m_services.textTranslator();
}

PopupTranslationViewController::~PopupTranslationViewController() {
    // The filter is removed only while the list is open. The cached list has no parent and would
    // otherwise outlive this object; deleting through a null QPointer does nothing.
    if (m_dropdownClickMonitor)
        qApp->removeEventFilter(this);
    delete m_cachedDropdownPanel.data();
}

QWidget* PopupTranslationViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("popupTranslationView"));
    root->setAttribute(Qt::WA_TranslucentBackground);
    return root;
}

void PopupTranslationViewController::viewDidLoad() {
    // Read before buildViews, because the language button's title is built from
    // m_selectedLanguage.
    if (auto service = textService())
        m_selectedLanguage = service->targetLanguage();
    buildViews();
    view()->setFixedWidth(Layout::width);
    applyAppearanceColors();
    applyCompactMode();
    connect(&platform::Appearance::instance(), &platform::Appearance::changed, this,
            [this] { applyAppearanceColors(); });
}

void PopupTranslationViewController::buildViews() {
    QWidget* root = view();

    // Header.
    m_logoImageView = new QLabel;
    m_logoImageView->setFixedSize(Layout::logoSize, Layout::logoSize);
    // The application's window icon is preferred; the bundled logo image is used only when no
    // window icon is set.
    m_logoImageView->setPixmap(QApplication::windowIcon().isNull()
                                   ? ImageAssets::image(QStringLiteral("quorindel-logoicon"))
                                         .pixmap(Layout::logoSize, Layout::logoSize)
                                   : QApplication::windowIcon().pixmap(Layout::logoSize,
                                                                       Layout::logoSize));
    m_logoImageView->setScaledContents(true);
    m_languageButton = new QPushButton(titleOf(m_selectedLanguage));
    m_languageButton->setObjectName(QStringLiteral("popupLanguageButton"));
    m_languageButton->setFont(SystemFont::font(13, QFont::Medium));
    m_languageButton->setFocusPolicy(Qt::NoFocus);
    m_languageButton->setCursor(Qt::PointingHandCursor);
    connect(m_languageButton, &QPushButton::clicked, this, [this] { languageButtonTapped(); });
    m_closeButton = new QToolButton;
    m_closeButton->setIcon(ImageAssets::symbol(SymbolName::xmark));
    m_closeButton->setToolTip(QStringLiteral("Close"));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(Layout::closeButtonSize, Layout::closeButtonSize);
    m_closeButton->setIconSize(QSize(Layout::closeButtonSize, Layout::closeButtonSize));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closeButtonTapped(); });
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(Layout::spacing);
    headerLayout->addWidget(m_logoImageView, 0, Qt::AlignVCenter);
    headerLayout->addWidget(m_languageButton, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_closeButton, 0, Qt::AlignVCenter);

    // Text area.
    m_textView = new InsetTextEdit;
    m_textView->setObjectName(QStringLiteral("popupTextView"));
    m_textView->setReadOnly(true);
    m_textView->setAcceptRichText(false);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapped at the visible width, which the scroll bar narrows when the
    // text runs past the tallest the area grows.
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    // Two pixels narrower than the row, to leave room for the container's 1-pixel margin on each
    // side.
    m_textView->setFixedWidth(kRowWidth - 2);
    m_textView->document()->setDocumentMargin(0);
    m_textView->setFont(SystemFont::font(kTextPixelSize));
    m_textView->viewport()->setAutoFillBackground(false);
    // Starts at the minimum height; updateTextHeight resizes it once text arrives.
    m_textView->setFixedHeight(Layout::minTextHeight);
    m_textContainer = new QFrame;
    m_textContainer->setObjectName(QStringLiteral("popupTextContainer"));
    auto* containerLayout = new QVBoxLayout(m_textContainer);
    // The 1-pixel margins keep the text view from painting over the container's 1-pixel border.
    containerLayout->setContentsMargins(1, 1, 1, 1);
    containerLayout->addWidget(m_textView);

    // Action row.
    m_copyButton =
        makeActionButton(localized(Localizable::copy()), SymbolName::docOnDoc, QFont::Normal);
    m_copyButton->setAccessibleDescription(QStringLiteral("Copy"));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyButtonTapped(); });
    m_editButton = makeActionButton(localized(Localizable::editInQuorindel()),
                                    SymbolName::pencilLine, QFont::Normal);
    m_editButton->setAccessibleDescription(QStringLiteral("Edit"));
    connect(m_editButton, &QPushButton::clicked, this, [this] { editButtonTapped(); });
    m_insertButton = makeActionButton(localized(Localizable::replace()),
                                      SymbolName::arrow2Squarepath, QFont::DemiBold);
    m_insertButton->setObjectName(QStringLiteral("popupReplaceButton"));
    m_insertButton->setAccessibleDescription(QStringLiteral("Replace"));
    m_insertButton->setFixedHeight(Layout::replaceButtonHeight);
    m_insertButton->setMinimumWidth(110);
    connect(m_insertButton, &QPushButton::clicked, this, [this] { insertButtonTapped(); });
    m_clipboardNotice = new QLabel(localized(Localizable::translationOnClipboard()));
    m_clipboardNotice->setObjectName(QStringLiteral("popupClipboardNotice"));
    m_clipboardNotice->setFont(SystemFont::font(12));
    m_clipboardNotice->setWordWrap(true);
    m_clipboardNotice->hide();
    auto* actionRow = new QWidget;
    auto* actionLayout = new QHBoxLayout(actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(Layout::spacing);
    actionLayout->addWidget(m_copyButton);
    actionLayout->addWidget(m_editButton);
    actionLayout->addStretch(1);
    actionLayout->addWidget(m_insertButton);

    auto* mainStack = new QVBoxLayout(root);
    mainStack->setContentsMargins(Layout::padding, Layout::padding, Layout::padding,
                                  Layout::padding);
    mainStack->setSpacing(Layout::spacing);
    mainStack->addWidget(header);
    mainStack->addWidget(m_textContainer);
    mainStack->addWidget(m_clipboardNotice);
    mainStack->addWidget(actionRow);
    root->setFixedWidth(Layout::width);
}

void PopupTranslationViewController::applyAppearanceColors() {
    // Returns early when buildViews has not run yet, because every styled widget below would still
    // be null.
    if (!m_textContainer)
        return;
    const QPalette palette = QApplication::palette();
    const bool dark = platform::Appearance::isDarkPalette(palette);
    // Translucent separator colours; HexArgb keeps their alpha in the style sheet, where name()
    // would drop it.
    const QColor separator = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30);
    const QColor textBackground = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff);
    const QColor label = palette.color(QPalette::WindowText);
    const QColor accent = palette.color(QPalette::Highlight);
    m_textContainer->setStyleSheet(
        QStringLiteral("QFrame#popupTextContainer { border: 1px solid %1; border-radius: 8px; "
                       "background: %2; }")
            .arg(separator.name(QColor::HexArgb), textBackground.name()));
    m_textView->setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; color: %1; }").arg(label.name()));
    // White to match the white text on the accent-coloured background.
    m_insertButton->setIcon(ImageAssets::symbol(SymbolName::arrow2Squarepath, Qt::white));
    // Disabled (nothing to paste back) it is plainly grey.
    m_insertButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 6px; padding: 0 12px; } "
                       "QPushButton:disabled { background: %2; color: %3; }")
            .arg(accent.name(), palette.color(QPalette::Button).name(),
                 palette.color(QPalette::Disabled, QPalette::ButtonText).name()));
    m_copyButton->setIcon(ImageAssets::symbol(SymbolName::docOnDoc, label));
    m_editButton->setIcon(ImageAssets::symbol(SymbolName::pencilLine, label));
    m_closeButton->setIcon(ImageAssets::symbol(SymbolName::xmark, label));
}

// Safe to call before the view exists: applyCompactMode then does nothing, and viewDidLoad applies
// the stored mode later.
void PopupTranslationViewController::setCompactMode(bool compact) {
    m_compactMode = compact;
    applyCompactMode();
}

void PopupTranslationViewController::applyCompactMode() {
    if (!isViewLoaded() || !m_copyButton)
        return;
    m_copyButton->setHidden(m_compactMode);
    // Compact mode hides copy and edit, leaving only replace in the action row.
    m_editButton->setHidden(m_compactMode);
}

QString PopupTranslationViewController::translationText() const {
    return m_textView ? m_textView->toPlainText() : QString();
}

int PopupTranslationViewController::textAreaHeight() const {
    return m_textHeight;
}

// Derived from the policy that updateTextHeight sets, so it reports whether the last text
// overflowed the maximum height.
bool PopupTranslationViewController::showsVerticalScroller() const {
    return m_textView &&
           m_textView->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void PopupTranslationViewController::setTranslationText(const QString& text) {
    // Calling view() forces the view to load, so m_textView exists even before the panel is first
    // shown.
    view();
    m_textView->setPlainText(text);
}

void PopupTranslationViewController::updateTextHeight() {
    view();
    QTextDocument* document = m_textView->document();
    document->setTextWidth(kTextWrapWidth);
    // The document height is rounded up, so a fractional last line is never clipped.
    const int used = qCeil(document->size().height());
    // Example: text 100 pixels tall gives 112 with the insets; an empty text gives 12, which the
    // clamp raises to the minimum height.
    const int h = used + 2 * kTextInsetHeight;
    const bool scrolls = h > Layout::maxTextHeight;
    m_textHeight = std::min(std::max(h, int(Layout::minTextHeight)), int(Layout::maxTextHeight));
    m_textView->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
    m_textView->setFixedHeight(m_textHeight);
    // The text then wraps beside the scroll bar, not under it; the view
    // keeps this width as it lays itself out (it may not be shown yet).
    document->setTextWidth(
        scrolls ? kTextWrapWidth - m_textView->verticalScrollBar()->sizeHint().width()
                : kTextWrapWidth);
    // The host panel refits to the new height on this signal.
    Q_EMIT contentSizeChanged();
}

// --- Translation ---

QString PopupTranslationViewController::messagePrefix() const {
    // Gives "source → target: " for error messages; the source name is empty when there is no
    // service.
    const auto service = textService();
    const QString source = service ? service->sourceLanguage().localizedName() : QString();
    return source + QStringLiteral(" \u2192 ") + m_selectedLanguage.localizedName() +
           QStringLiteral(": ");
}

void PopupTranslationViewController::showOutcome(int generation, const QString& text) {
    // A result from an older request is dropped, so a slow reply never overwrites a newer
    // translation.
    if (generation != m_translationGeneration)
        return;
    setTranslationText(text);
    updateTextHeight();
}

void PopupTranslationViewController::setClipboardNoticeVisible(bool visible) {
    view();
    // Returns early when the notice is already in the requested state, so contentSizeChanged fires
    // only on a real change.
    if (m_clipboardNotice->isHidden() != visible)
        return;
    m_clipboardNotice->setVisible(visible);
    Q_EMIT contentSizeChanged();
}

void PopupTranslationViewController::translate(const QString& text) {
    // Incrementing the counter invalidates every callback still in flight for earlier texts.
    const int generation = ++m_translationGeneration;
    setClipboardNoticeVisible(false);
    setTranslationText(QString());
    updateTextHeight();
    m_sourceText = text;
    // A text the main window would refuse is refused here too, before any
    // request, with the main window's words; there is nothing to copy or
    // paste back then.
    const bool tooLong = exceedsSourceTextLimit(text);
    m_copyButton->setEnabled(!tooLong);
    m_insertButton->setEnabled(!tooLong);
    if (tooLong) {
        showOutcome(generation, sourceTextTooLongTitle() + QStringLiteral(".\n") +
                                    sourceTextTooLongMessage());
        return;
    }
    const auto service = textService();
    // Without a service the text box stays empty and no request is made.
    if (!service)
        return;
    const bool offline = service->offlineMode();
    // Online the service is asked to detect the source ("auto"); offline it needs the explicit
    // source language code.
    const QString sourceCode = offline ? service->sourceLanguage().code() : QStringLiteral("auto");
    const QString targetCode = m_selectedLanguage.code();
    // The callback holds a QPointer, so a reply arriving after this controller is destroyed does
    // nothing.
    QPointer<PopupTranslationViewController> self(this);
    service->translateBetween(
        text, sourceCode, targetCode,
        [self, generation, offline, text, targetCode](TextTranslationResult result) {
            if (!self || generation != self->m_translationGeneration)
                return;
            const QString failed = localized(Localizable::translationError());
            // An empty translation counts as a failure and is shown with the language prefix.
            if (const auto* translated = std::get_if<QString>(&result)) {
                self->showOutcome(generation, translated->isEmpty()
                                                  ? self->messagePrefix() + failed
                                                  : *translated);
                return;
            }
            const auto& error = std::get<TranslationError>(result);
            // Offline errors are shown with the service's message and are not retried.
            if (offline) {
                self->showOutcome(generation, self->messagePrefix() + error.message);
                return;
            }
            const auto service = self->textService();
            const QString source = service ? service->sourceLanguage().code() : QString();
            // A retry happens only when the service has a concrete source language; with none or
            // "auto", the generic error is shown without a prefix.
            if (source.isEmpty() || source == QLatin1String("auto")) {
                self->showOutcome(generation, failed);
                return;
            }
            // One more try with the text screen's own source language.
            service->translateBetween(
                text, source, targetCode, [self, generation, failed](TextTranslationResult retry) {
                    if (!self)
                        return;
                    if (const auto* translated = std::get_if<QString>(&retry)) {
                        // Unlike the first attempt, an empty retry result shows the error without
                        // the language prefix.
                        self->showOutcome(generation, translated->isEmpty() ? failed : *translated);
                        return;
                    }
                    self->showOutcome(generation, self->messagePrefix() +
                                                      std::get<TranslationError>(retry).message);
                });
        });
}

// --- Language list ---

void PopupTranslationViewController::refreshTargetLanguage() {
    view();
    // Picks up a target language changed elsewhere in the service and updates the button title to
    // match.
    if (auto service = textService())
        m_selectedLanguage = service->targetLanguage();
    m_languageButton->setText(titleOf(m_selectedLanguage));
}

// The button toggles the list: a click on it while the list is open closes it.
void PopupTranslationViewController::languageButtonTapped() {
    if (m_currentDropdownPanel)
        closeDropdown();
    else
        openDropdown();
}

// Builds a parentless top-level window that does not take focus, with one cell per language in the
// store, or none when there is no store.
QWidget* PopupTranslationViewController::makeDropdownPanel() {
    const auto store = m_services.languageStore();
    const QList<LanguageItem> languages = store ? store->languages() : QList<LanguageItem>{};
    const QFont font = SystemFont::font(13);
    const QColor textColor = QApplication::palette().color(QPalette::WindowText);
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("popupLanguageDropdown"));
    panel->setStyleSheet(QStringLiteral("QWidget#popupLanguageDropdown { border: 1px solid "
                                        "palette(mid); background: palette(window); }"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* document = new QWidget;
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(8, 4, 8, 4);
    stack->setSpacing(2);
    // Clearing first keeps the cell list matched to the panel being built; this runs only while no
    // panel is cached.
    m_cachedLanguageCells.clear();
    QPointer<PopupTranslationViewController> self(this);
    for (const LanguageItem& language : languages) {
        auto* cell = new LanguageCell(language, font, textColor);
        cell->setFixedWidth(kDropdownCellWidth);
        // The cell holds a QPointer, so a click after this controller is gone does nothing.
        cell->onClick = [self](const LanguageItem& item) {
            if (self)
                self->selectLanguage(item);
        };
        stack->addWidget(cell);
        m_cachedLanguageCells.append(cell);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(document);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* container = new QVBoxLayout(panel);
    container->setContentsMargins(0, 4, 0, 4);
    container->addWidget(scroll);
    document->adjustSize();
    // The added 8 covers the container's 4-pixel top and bottom margins; with a 600-pixel document
    // the height is 300 + 8 = 308.
    const int height =
        std::min(document->sizeHint().height(), kDropdownMaxHeight) + 8;
    // Width is the cell width plus the 8-pixel side margins on each side, plus the scroll bar's
    // width.
    panel->setFixedSize(kDropdownCellWidth + 16 + scroll->verticalScrollBar()->sizeHint().width(),
                        height);
    return panel;
}

void PopupTranslationViewController::openDropdown() {
    // The list is built only once and reused; the selection marks below are refreshed on every
    // open.
    if (!m_cachedDropdownPanel)
        m_cachedDropdownPanel = makeDropdownPanel();
    QWidget* panel = m_cachedDropdownPanel;
    for (LanguageCell* cell : m_cachedLanguageCells)
        cell->setSelected(LanguageItem::isSameItem(m_selectedLanguage, cell->languageItem()));
    // When the pop-up is not on screen the list is not shown and m_currentDropdownPanel stays
    // null.
    if (!view()->window() || !view()->isVisible())
        return;
    // Left edges aligned, 4 pixels below the button; above it when the
    // screen has no room below, and kept inside the screen's available area.
    const QPoint below = m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height()));
    const QPoint above = m_languageButton->mapToGlobal(QPoint(0, 0));
    QPoint origin(below.x(), below.y() + 4);
    if (QScreen* screen = m_languageButton->screen()) {
        const QRect area = screen->availableGeometry();
        // Example: area bottom at 1079, button bottom at 1000, origin y 1004. 1004 + 308 exceeds
        // 1080, so the list goes above the button, 4 pixels above its top edge.
        if (origin.y() + panel->height() > area.bottom() + 1)
            origin.setY(above.y() - 4 - panel->height());
        // std::max keeps the upper bound at or above the lower one, as std::clamp requires, even
        // when the list is wider or taller than the area.
        origin.setX(std::clamp(origin.x(), area.left(),
                               std::max(area.left(), area.right() + 1 - panel->width())));
        origin.setY(std::clamp(origin.y(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - panel->height())));
    }
    panel->move(origin);
    panel->show();
    panel->raise();
    m_currentDropdownPanel = panel;
    // Installed at most once, however often the list is reopened.
    if (!m_dropdownClickMonitor) {
        qApp->installEventFilter(this);
        m_dropdownClickMonitor = true;
    }
}

// Hides the list but keeps it cached for the next open, and removes the filter.
void PopupTranslationViewController::closeDropdown() {
    if (m_dropdownClickMonitor) {
        qApp->removeEventFilter(this);
        m_dropdownClickMonitor = false;
    }
    if (m_currentDropdownPanel)
        m_currentDropdownPanel->hide();
    m_currentDropdownPanel = nullptr;
}

void PopupTranslationViewController::closeDropdownIfOpen() {
    if (m_currentDropdownPanel)
        closeDropdown();
}

bool PopupTranslationViewController::eventFilter(QObject* watched, QEvent* event) {
    // A mouse-down anywhere in the application but the list closes it; the
    // click still reaches its target.
    if (event->type() == QEvent::MouseButtonPress && m_currentDropdownPanel) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Presses on the language button are left out, so its own clicked handler closes the list
        // and does not reopen it straight after.
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && widget &&
            widget->window() != m_currentDropdownPanel && widget != m_languageButton)
            closeDropdown();
    }
    return ViewController::eventFilter(watched, event);
}

// Stores the new target in the service and closes the list. It then translates the current source
// text again, when there is any, into the new language.
void PopupTranslationViewController::selectLanguage(const LanguageItem& language) {
    m_selectedLanguage = language;
    if (auto service = textService())
        service->setTarget(language, false);
    m_languageButton->setText(titleOf(language));
    closeDropdown();
    if (!m_sourceText.isEmpty())
        translate(m_sourceText);
}

// --- Buttons ---

void PopupTranslationViewController::closeHostingPanel() {
    Q_EMIT closeRequested();
}

void PopupTranslationViewController::closeButtonTapped() {
    // The mode is read before closeRequested is emitted, so the compact callback depends only on
    // the mode at the moment of the click.
    const bool compact = m_compactMode;
    closeHostingPanel();
    if (compact && onCompactClose)
        onCompactClose();
}

void PopupTranslationViewController::copyButtonTapped() {
    const QString text = translationText();
    // With no translation text the button does nothing and leaves the pasteboard untouched.
    if (text.isEmpty())
        return;
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
}

void PopupTranslationViewController::editButtonTapped() {
    // The source text and language are captured before the panel is asked to close, then handed to
    // the main window callback when one is set.
    const QString text = m_sourceText;
    const LanguageItem language = m_selectedLanguage;
    closeHostingPanel();
    if (onOpenInMainWindow)
        onOpenInMainWindow(text, language);
}

void PopupTranslationViewController::insertButtonTapped() {
    const QString text = translationText();
    if (text.isEmpty())
        return;
    // The application recorded by the panel's showAt; the paste is sent only if that application
    // is still in front.
    const std::optional<platform::RunningApplication> target = m_pasteTarget;
    if (PasteboardHelper::canSendPasteKeystroke()) {
        // The panel closes before the paste is scheduled, whereas without keystroke support it
        // stays open to show the clipboard notice.
        closeHostingPanel();
        PasteboardHelper::pasteIntoFrontApp(text, target);
    } else {
        // Nothing can type into another program here: the text waits on the
        // clipboard, and the pop-up stays to say so.
        PasteboardHelper::pasteIntoFrontApp(text, target);
        setClipboardNoticeVisible(true);
    }
    // The analytics event is recorded in both branches, whether or not a keystroke could be sent.
    if (auto analytics = m_services.analytics())
        analytics->capture(QStringLiteral("Paste Text"),
                           {{QStringLiteral("Position"), QStringLiteral("Pop-Up")}});
}
