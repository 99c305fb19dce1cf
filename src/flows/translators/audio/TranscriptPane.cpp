/*
 * Builds the transcript pane as one grid cell holding two layers: a column (top bar with format
 * label and Translate button, the read-only text view, bottom bar with the Copy button) and, on
 * top, a centred placeholder label. showTranscript switches between the two states by visibility
 * alone, and it resets the text view only when the transcript differs from the one stored in
 * m_shown. The buttons only re-emit their clicks as the pane's own signals. Their symbols are
 * tinted from each button's current palette through tintIcons, which the constructor calls once.
 */
#include "flows/translators/audio/TranscriptPane.h"

#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/TooltipPanel.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace audioscreen {

namespace {

QString transcriptText(const char* key) {
    return localized(Localizable::resource(key));
}

// Colours the symbol with the label colour of `on`'s palette as it is at the moment of the call.
QIcon tinted(const QString& symbol, const QWidget* on) {
    return ImageAssets::symbol(symbol,
                               LabelColors::color(LabelColors::Level::label, on->palette()));
}

} // namespace

TranscriptPane::TranscriptPane(QWidget* parent) : BorderedPanel(parent) {
    auto* stack = new QGridLayout(this);
    // The one-pixel margin keeps the content inside the 1-pixel border that BorderedPanel paints.
    stack->setContentsMargins(1, 1, 1, 1);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_transcriptView = new QPlainTextEdit(content);
    m_transcriptView->setReadOnly(true);
    // Nothing to select while empty: no caret either.
    m_transcriptView->setTextInteractionFlags(Qt::NoTextInteraction);
    m_transcriptView->setFrameShape(QFrame::NoFrame);
    FocusRing::attach(m_transcriptView, 4, FocusRing::Shown::always);
    m_transcriptView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_transcriptView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_transcriptView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_transcriptView->document()->setDocumentMargin(8);
    // Turning off the viewport fill and using a transparent style sheet let the panel behind show
    // through the text view.
    m_transcriptView->viewport()->setAutoFillBackground(false);
    m_transcriptView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));

    column->addWidget(makeTopBar(content));
    // Stretch 1 gives the text view all the height that the two fixed 40-pixel bars leave.
    column->addWidget(m_transcriptView, 1);
    column->addWidget(makeBottomBar(content));
    stack->addWidget(content, 0, 0);

    m_placeholderLabel = new QLabel(transcriptText("uploadAudioToTranscribe"), this);
    m_placeholderLabel->setTextFormat(Qt::PlainText);
    m_placeholderLabel->setFont(SystemFont::font(15));
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setWordWrap(true);
    // Clicks pass through the placeholder, which lies over the column in the same cell.
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelColors::apply(m_placeholderLabel, LabelColors::Level::secondary);
    auto* placeholderRow = new QHBoxLayout;
    placeholderRow->setContentsMargins(16, 0, 16, 0);
    placeholderRow->addWidget(m_placeholderLabel);
    // Added to cell (0,0) after the content, so the placeholder is drawn on top of the column
    // rather than beside it.
    stack->addLayout(placeholderRow, 0, 0, Qt::AlignCenter);
    tintIcons();
}

QWidget* TranscriptPane::makeTopBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(40);
    m_formatLabel = new QLabel(bar);
    m_formatLabel->setTextFormat(Qt::PlainText);
    m_formatLabel->setFont(SystemFont::font(13));
    LabelColors::apply(m_formatLabel, LabelColors::Level::secondary);
    // Hidden until showTranscript has a transcript to describe.
    m_formatLabel->hide();

    m_translateButton = new QToolButton(bar);
    m_translateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_translateButton->setAutoRaise(true);
    m_translateButton->setIconSize(QSize(20, 20));
    m_translateButton->setText(transcriptText("translate"));
    m_translateButton->setAccessibleName(QStringLiteral("Translate"));
    m_translateButton->setFont(SystemFont::font(13));
    m_translateButton->hide();
    // The pane only relays the click; whoever connects translatePressed decides what it does.
    connect(m_translateButton, &QToolButton::clicked, this, &TranscriptPane::translatePressed);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(16);
    row->addWidget(m_formatLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_translateButton, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* TranscriptPane::makeBottomBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(40);
    m_copyButton = new QToolButton(bar);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setIconSize(QSize(22, 22));
    // The 39-pixel button fits inside the 40-pixel bar.
    m_copyButton->setFixedSize(39, 39);
    m_copyButton->setAccessibleName(QStringLiteral("Copy"));
    setCustomTooltip(m_copyButton, localized(Localizable::tooltipCopyToClipboard()));
    m_copyButton->hide();
    connect(m_copyButton, &QToolButton::clicked, this, &TranscriptPane::copyPressed);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return bar;
}

void TranscriptPane::showTranscript(const std::optional<QString>& transcript,
                                    const QString& formatText) {
    // An empty string counts as no transcript: "" gives shown false and wanted nullopt, the same
    // stored state as nullopt.
    const bool shown = transcript && !transcript->isEmpty();
    const std::optional<QString> wanted = shown ? transcript : std::nullopt;
    // Compared with what was set, not with the view's text: the view turns
    // CR LF and non-breaking spaces into its own forms.
    if (wanted != m_shown) {
        m_shown = wanted;
        // Plain text, whatever the server sent.
        m_transcriptView->setPlainText(wanted.value_or(QString()));
        // Selection is allowed only while there is text, which undoes the NoTextInteraction set at
        // construction.
        m_transcriptView->setTextInteractionFlags(shown ? Qt::TextSelectableByMouse |
                                                              Qt::TextSelectableByKeyboard
                                                        : Qt::NoTextInteraction);
    }
    // Visibility is set on every call, even when the text is unchanged, so the bars and the
    // placeholder always follow `shown`.
    m_placeholderLabel->setVisible(!shown);
    m_copyButton->setVisible(shown);
    m_translateButton->setVisible(shown);
    m_formatLabel->setVisible(shown);
    // The format text is refreshed even for an unchanged transcript; while hidden, the label keeps
    // its old text.
    if (shown)
        m_formatLabel->setText(formatText);
}

void TranscriptPane::setTranscriptFont(const QFont& font) {
    m_transcriptView->setFont(font);
}

void TranscriptPane::tintIcons() {
    m_translateButton->setIcon(tinted(SymbolName::textPage, m_translateButton));
    m_copyButton->setIcon(tinted(SymbolName::docOnDoc, m_copyButton));
}

} // namespace audioscreen
