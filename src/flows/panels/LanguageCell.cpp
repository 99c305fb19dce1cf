/*
 * Shows a plain-text language name beside a checkmark that appears only when the cell is selected,
 * and paints the cell's own background. The three flags set through setSelected, setDisabled and
 * setHighlighted all end in applyState. applyState shows or hides the checkmark, picks the label's
 * text colour, switches the opacity effect and schedules a repaint. paintEvent reads the same
 * flags to fill a rounded rectangle. A release inside the cell hands the cell's LanguageItem to
 * onClick, unless the cell is disabled.
 */
#include "flows/panels/LanguageCell.h"

#include "resources/ImageAssets.h"
#include "resources/SymbolNames.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kCheckmarkSize = 18;
constexpr qreal kCellCornerRadius = 4;
// A selected cell that is not highlighted gets the accent at 12% alpha; a highlighted cell gets
// the accent fully opaque.
constexpr qreal kCellTintAlpha = 0.12;
constexpr qreal kDisabledOpacity = 0.5;

// Read from the Active group even when the window is inactive, so the tint and the checkmark keep
// one colour.
QColor accentColor(const QWidget* widget) {
    return widget->palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

LanguageCell::LanguageCell(const LanguageItem& languageItem, const QFont& font,
                           const QColor& textColor, QWidget* parent)
    : QWidget(parent), m_languageItem(languageItem), m_cellTextColor(textColor),
      m_checkmark(new QLabel(this)), m_label(new QLabel(this)),
      m_opacity(new QGraphicsOpacityEffect(this)) {
    // The checkmark is tinted once here; a later palette change reaches the label's text through
    // applyState but does not recolour this pixmap.
    const QIcon mark = ImageAssets::symbol(SymbolName::checkmark, accentColor(this));
    // The fixed size is kept even when the icon is null, so names stay aligned whether or not a
    // mark is shown.
    m_checkmark->setFixedSize(kCheckmarkSize, kCheckmarkSize);
    if (!mark.isNull())
        m_checkmark->setPixmap(mark.pixmap(kCheckmarkSize, kCheckmarkSize));
    m_checkmark->setAccessibleName(QStringLiteral("selected"));

    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(languageItem.localizedName());
    m_label->setFont(font);
    m_label->setMinimumWidth(0);
    // The Ignored horizontal policy lets a long name be clipped by the row instead of widening the
    // cell.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 4, 3);
    row->setSpacing(8);
    row->addWidget(m_checkmark, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    // The label's hint plus the 3 + 3 vertical margins: a 17-pixel label gives a 23-pixel cell.
    setFixedHeight(m_label->sizeHint().height() + 6);

    m_opacity->setOpacity(1.0);
    // The effect is installed but off; applyState turns it on only while the cell is disabled.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    applyState();
}

LanguageCell::LanguageCell(const LanguageItem& languageItem, const QFont& font,
                           QPalette::ColorRole textRole, QWidget* parent)
    : LanguageCell(languageItem, font, QColor(), parent) {
    m_textRole = textRole;
    applyState();
}

QColor LanguageCell::cellTextColor() const {
    // A role, when set, wins over the fixed colour and is read from the current palette on every
    // call.
    return m_textRole ? palette().color(QPalette::Active, *m_textRole) : m_cellTextColor;
}

void LanguageCell::setSelected(bool selected) {
    m_isSelected = selected;
    applyState();
}

void LanguageCell::setDisabled(bool disabled) {
    m_isDisabled = disabled;
    applyState();
}

void LanguageCell::setHighlighted(bool highlighted) {
    // Returns early when nothing changes, so moving the highlight repaints only the two cells
    // involved.
    if (highlighted == m_isHighlighted)
        return;
    m_isHighlighted = highlighted;
    applyState();
}

void LanguageCell::applyState() {
    m_checkmark->setVisible(m_isSelected);
    QPalette palette = m_label->palette();
    // Precedence runs from highlighted text, to the disabled colour, to the cell's own colour, so
    // a highlighted disabled cell gets HighlightedText.
    QColor text =
        m_isDisabled ? this->palette().color(QPalette::Disabled, QPalette::WindowText)
                     : cellTextColor();
    if (m_isHighlighted)
        text = this->palette().color(QPalette::Active, QPalette::HighlightedText);
    palette.setColor(QPalette::WindowText, text);
    m_label->setPalette(palette);
    m_opacity->setOpacity(m_isDisabled ? kDisabledOpacity : 1.0);
    m_opacity->setEnabled(m_isDisabled);
    update();
}

QPixmap LanguageCell::checkmarkPixmap() const {
    return m_checkmark->pixmap();
}

QString LanguageCell::text() const {
    return m_label->text();
}

bool LanguageCell::isCheckmarkShown() const {
    return !m_checkmark->isHidden();
}

QColor LanguageCell::currentTextColor() const {
    return m_label->palette().color(QPalette::WindowText);
}

qreal LanguageCell::opacity() const {
    // Reports 1.0 while the effect is off, whatever value the effect still holds.
    return m_opacity->isEnabled() ? m_opacity->opacity() : 1.0;
}

void LanguageCell::paintEvent(QPaintEvent*) {
    // A plain cell paints nothing, so the parent's background shows through.
    if (!isTinted() && !m_isHighlighted)
        return;
    QColor tint = accentColor(this);
    if (!m_isHighlighted)
        tint.setAlphaF(kCellTintAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), kCellCornerRadius, kCellCornerRadius);
}

void LanguageCell::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this widget the mouse grabber, so the matching release comes back
    // here.
    event->accept();
}

void LanguageCell::mouseReleaseEvent(QMouseEvent* event) {
    // Never passed on, also when ignored.
    event->accept();
    // A press that is dragged out and released outside the cell is not a click.
    if (m_isDisabled || !rect().contains(event->position().toPoint()))
        return;
    // The handler is a local copy, so the handler can reassign onClick without destroying the
    // function that is running.
    if (const auto handler = onClick) {
        const LanguageItem language = m_languageItem;
        handler(language);
    }
}

void LanguageCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours taken from the palette follow it.
    if (event->type() == QEvent::PaletteChange && (m_isHighlighted || m_textRole))
        applyState();
}
