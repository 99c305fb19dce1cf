/*
 * Paints three kinds of widget for the text screen's panes. SymbolButton keeps a symbol name, a
 * point size, a tint and a hidden flag, and each setter that changes one of them rebuilds the icon
 * through refreshIcon, which asks ImageAssets for the symbol in the tint or in the palette's
 * button-text colour. PaneContainer fills a rounded rectangle with the palette's base colour and
 * strokes it with a border set from outside. BreathingOverlay copies a button's symbol and draws
 * it scaled about the button's centre, in an area twice the button's size, above its sibling
 * widgets.
 */
#include "flows/translators/text/TextScreenControls.h"

#include "commonui/views/FocusRing.h"
#include "resources/ImageAssets.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>

SymbolButton::SymbolButton(QWidget* parent) : QToolButton(parent) {
    // Auto-raise leaves the button without a drawn frame until the pointer hovers over it.
    setAutoRaise(true);
    // Reached with Tab and pressed with Space or Enter; a click leaves the
    // keyboard in the text.
    setFocusPolicy(Qt::TabFocus);
    // FocusRing marks the keyboard focus instead of the style; paintEvent strips the style's own
    // focus state so the two never show together.
    FocusRing::attach(this, 6);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::setSymbol(const QString& systemName, int pointSize) {
    m_symbolName = systemName;
    m_pointSize = pointSize;
    // The icon area is the point size in both directions, so a 22-point symbol gets a 22 × 22
    // icon.
    setIconSize(QSize(pointSize, pointSize));
    refreshIcon();
}

void SymbolButton::setTint(const QColor& tint) {
    // An unchanged tint skips the rebuild; an invalid QColor stands for the palette's text colour.
    if (tint == m_tint)
        return;
    m_tint = tint;
    refreshIcon();
}

void SymbolButton::setSymbolHidden(bool hidden) {
    if (hidden == m_symbolHidden)
        return;
    m_symbolHidden = hidden;
    refreshIcon();
}

QIcon SymbolButton::symbolIcon() const {
    // An invalid tint, the state setLabelTint leaves, falls back to the palette's ButtonText
    // colour, so the symbol follows light or dark appearance.
    const QColor tint = m_tint.isValid() ? m_tint : palette().color(QPalette::ButtonText);
    return ImageAssets::symbol(m_symbolName, tint);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Clearing State_HasFocus stops the style from painting its own focus frame.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void SymbolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The label tint follows the palette (light or dark).
    if (event->type() == QEvent::PaletteChange && !m_tint.isValid())
        refreshIcon();
}

void SymbolButton::refreshIcon() {
    if (m_symbolHidden) {
        // An empty pixmap of the icon's size keeps the button's layout.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        setIcon(QIcon(blank));
        return;
    }
    setIcon(symbolIcon());
}

PaneContainer::PaneContainer(QWidget* parent) : QWidget(parent) {}

void PaneContainer::setBorder(const QColor& color, qreal width) {
    if (color == m_borderColor && qFuzzyCompare(width, m_borderWidth))
        return;
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void PaneContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen width is inset on every side so the stroke, which is centred on the path, stays
    // inside the widget: a 1.5 wide border moves the frame 0.75 in.
    const qreal inset = m_borderWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(m_borderColor.isValid() ? QPen(m_borderColor, m_borderWidth) : Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(frame, cornerRadius, cornerRadius);
}

BreathingOverlay::BreathingOverlay(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to the views beneath, and no background is painted, so only the
    // scaled symbol shows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void BreathingOverlay::present(SymbolButton* button, qreal scale, const QColor& tint) {
    if (!button || !parentWidget())
        return;
    // The symbol is fetched again in the given tint on each call, since the button's own icon may
    // be the blank one while its symbol is hidden.
    m_icon = ImageAssets::symbol(button->symbolName(), tint);
    m_iconSize = button->iconSize();
    m_scale = scale;
    const QPoint centre = button->mapTo(parentWidget(), button->rect().center());
    // Twice the button's size leaves room for a symbol drawn at up to twice its size: a 39 × 39
    // button gets a 78 × 78 area centred on it.
    QRect area(QPoint(), button->size() * 2);
    area.moveCenter(centre);
    setGeometry(area);
    if (!isVisible())
        show();
    // Raised again on each call so it stays above the panes and any sibling raised since.
    raise();
    update();
}

void BreathingOverlay::paintEvent(QPaintEvent*) {
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // The icon size is scaled about the overlay's centre: a 22-point icon at scale 1.5 is drawn 33
    // × 33, centred.
    const QSizeF drawn = QSizeF(m_iconSize) * m_scale;
    const QRectF target(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    m_icon.paint(&painter, target.toAlignedRect());
}
