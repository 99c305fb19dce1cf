/*
 * Implements a clickable row tile with an icon, a bold title and a smaller subtitle; its
 * background, border and text colours come from a style of light and dark colour pairs. Pointer,
 * key and enable events set the pressed and hovering flags, and the caller sets selected. Each
 * change runs applyState, which resolves colours through currentColors, recolours the labels, sets
 * the fade and schedules a repaint. paintEvent resolves the same colours to draw the rounded
 * frame, so labels and frame follow one precedence. Clicks and Space or Return call the single
 * handler given to onClick.
 */
#include "commonui/controls/IconTextRowActionTile.h"

#include "commonui/views/FocusRing.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using quorl::color::withAlpha;

// Same colour in both appearances.
DynamicColor fixed(const QColor& color) {
    return {color, color};
}

// The desktop's text colours, in their light and dark forms.
DynamicColor labelColor() {
    // Black in the light appearance and white in the dark one, each softened by withAlpha.
    return {withAlpha(Qt::black, 0.85), withAlpha(Qt::white, 0.85)};
}
// Reads at 4.5:1 on the window in either appearance, as small print.
DynamicColor secondaryLabelColor() {
    return {withAlpha(Qt::black, 0.62), withAlpha(Qt::white, 0.55)};
}
DynamicColor separatorColor() {
    return {withAlpha(Qt::black, 0.1), withAlpha(Qt::white, 0.1)};
}
// Used for both the title and the subtitle of a disabled tile; the tile's 0.55 fade dims them
// further.
DynamicColor disabledControlTextColor() {
    return {withAlpha(Qt::black, 0.25), withAlpha(Qt::white, 0.25)};
}

// Icons are rendered and shown at 24×24; kContentInset is the gap between the tile's edge and its
// content.
const int kIconSide = 24;
const int kContentInset = 4;

} // namespace

// Built once on first use; each tile copies it, so setTileStyle on one tile leaves the others
// unchanged.
const IconTextRowActionTileStyle& IconTextRowActionTileStyle::defaultStyle() {
    static const IconTextRowActionTileStyle style = [] {
        IconTextRowActionTileStyle s;
        const DynamicColor clear = fixed(Qt::transparent);
        // Every state has a transparent background, so only border and text colours set the states
        // apart.
        s.bgNormal = s.bgPressed = s.bgSelected = s.bgDisabled = clear;
        s.borderNormal = clear;
        s.borderPressed = separatorColor();
        s.borderSelected = fixed(withAlpha(quorl::color::linkColor(), 0.6));
        const DynamicColor label = labelColor();
        s.borderHover = {withAlpha(label.light, 0.6), withAlpha(label.dark, 0.6)};
        s.borderDisabled = clear;
        s.titleNormal = s.titlePressed = label;
        s.titleSelected = fixed(quorl::color::linkColor());
        s.titleDisabled = disabledControlTextColor();
        s.subtitleNormal = s.subtitlePressed = s.subtitleSelected = secondaryLabelColor();
        s.subtitleDisabled = disabledControlTextColor();
        return s;
    }();
    return style;
}

IconTextRowActionTile::IconTextRowActionTile(QWidget* parent)
    : QWidget(parent), m_style(IconTextRowActionTileStyle::defaultStyle()),
      m_contentView(new QWidget(this)), m_iconView(new QLabel(m_contentView)),
      m_titleLabel(new QLabel(m_contentView)), m_subtitleLabel(new QLabel(m_contentView)),
      m_fade(new QGraphicsOpacityEffect(this)) {
    m_fade->setOpacity(1.0);
    setGraphicsEffect(m_fade);
    // Reached with Tab, chosen with Space or Return; a click leaves the
    // keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    // The focus ring gets the style's corner radius; setTileStyle passes it again when the style
    // is replaced.
    FocusRing::attach(this, m_style.cornerRadius);

    // The content sits 4 pixels inside the tile on every side; the labels
    // leave the mouse to the tile.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kContentInset, kContentInset, kContentInset, kContentInset);
    outer->addWidget(m_contentView);
    m_contentView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_iconView->setFixedSize(kIconSide, kIconSide);
    m_iconView->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {m_titleLabel, m_subtitleLabel})
        label->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    QFont subtitleFont = m_subtitleLabel->font();
    subtitleFont.setPixelSize(11);
    m_subtitleLabel->setFont(subtitleFont);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_subtitleLabel);
    auto* row = new QHBoxLayout(m_contentView);
    // These margins add to the 4 px inset, so the icon starts 12 px from the tile's left edge.
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(m_iconView, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);

    // Colours the labels for the initial state before the tile is first shown.
    applyState();
}

void IconTextRowActionTile::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

void IconTextRowActionTile::setSubtitle(const QString& subtitle) {
    m_subtitleLabel->setText(subtitle);
}

void IconTextRowActionTile::setIcon(const QIcon& icon) {
    // Rendered at the device pixel ratio so the icon is sharp on high-density screens; a null icon
    // clears the pixmap.
    m_iconView->setPixmap(
        icon.isNull() ? QPixmap() : icon.pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()));
}

void IconTextRowActionTile::onClick(ClickHandler handler) {
    m_onClick = std::move(handler);
}

// Each setter stores its flag and reapplies the colours at once, so the tile's looks keep up with
// its state.
void IconTextRowActionTile::setSelected(bool selected) {
    m_selected = selected;
    applyState();
}

void IconTextRowActionTile::setTileStyle(const IconTextRowActionTileStyle& style) {
    m_style = style;
    FocusRing::attach(this, m_style.cornerRadius);
    applyState();
}

void IconTextRowActionTile::setHovering(bool hovering) {
    m_hovering = hovering;
    applyState();
}

void IconTextRowActionTile::setPressed(bool pressed) {
    m_pressed = pressed;
    applyState();
}

// Precedence is disabled, then pressed, then selected, then normal; each chosen pair is resolved
// by whether the palette is dark.
IconTextRowActionTile::Colors IconTextRowActionTile::currentColors() const {
    const bool dark = platform::Appearance::isDarkPalette(palette());
    const auto& s = m_style;
    const DynamicColor *bg, *border, *title, *subtitle;
    if (!isEnabled()) {
        bg = &s.bgDisabled, border = &s.borderDisabled, title = &s.titleDisabled,
        subtitle = &s.subtitleDisabled;
    } else if (m_pressed) {
        bg = &s.bgPressed, border = &s.borderPressed, title = &s.titlePressed,
        subtitle = &s.subtitlePressed;
    } else if (m_selected) {
        bg = &s.bgSelected, border = &s.borderSelected, title = &s.titleSelected,
        subtitle = &s.subtitleSelected;
    } else {
        bg = &s.bgNormal, border = &s.borderNormal, title = &s.titleNormal,
        subtitle = &s.subtitleNormal;
    }
    // The width depends only on the selected flag: e.g. a pressed selected tile has the pressed
    // border colour at borderWidthSelected, and hover does not apply while pressed.
    Colors colors{bg->resolve(dark), border->resolve(dark), title->resolve(dark),
                  subtitle->resolve(dark), m_selected ? s.borderWidthSelected : s.borderWidth};
    // A hovered selected tile shows the hover border at the plain width; a
    // pressed one keeps its own border.
    if (isEnabled() && m_hovering && !m_pressed) {
        colors.border = s.borderHover.resolve(dark);
        colors.borderWidth = s.borderWidth + s.hoverBorderExtra;
    }
    return colors;
}

void IconTextRowActionTile::applyState() {
    const Colors colors = currentColors();
    // Sets WindowText in every colour group, so the colour holds when the window is inactive.
    const auto paintText = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, color);
        label->setPalette(palette);
    };
    paintText(m_titleLabel, colors.title);
    paintText(m_subtitleLabel, colors.subtitle);
    // The fade dims the whole tile, icon included, on top of the disabled text colours.
    m_fade->setOpacity(isEnabled() ? 1.0 : 0.55);
    update();
}

QColor IconTextRowActionTile::backgroundColor() const {
    return currentColors().background;
}
QColor IconTextRowActionTile::borderColor() const {
    return currentColors().border;
}
qreal IconTextRowActionTile::borderWidth() const {
    return currentColors().borderWidth;
}
// Read from the label palettes, which hold what applyState last set, not a fresh resolution.
QColor IconTextRowActionTile::titleColor() const {
    return m_titleLabel->palette().color(QPalette::WindowText);
}
QColor IconTextRowActionTile::subtitleColor() const {
    return m_subtitleLabel->palette().color(QPalette::WindowText);
}
qreal IconTextRowActionTile::alphaValue() const {
    return m_fade->opacity();
}

QSize IconTextRowActionTile::sizeHint() const {
    // Never smaller than 160×52, even with empty labels.
    return QWidget::sizeHint().expandedTo(QSize(160, 52));
}

void IconTextRowActionTile::paintEvent(QPaintEvent*) {
    const Colors colors = currentColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the border width keeps the stroke inside the widget; e.g. a 2 px border
    // with radius 8 is drawn 1 px in at radius 7, so the outer edge still curves at 8.
    const qreal inset = colors.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = qMax<qreal>(0, m_style.cornerRadius - inset);
    painter.setBrush(colors.background);
    // A zero-width or fully transparent border gets no pen, so only the background is filled.
    if (colors.borderWidth > 0 && colors.border.alpha() > 0) {
        QPen pen(colors.border);
        pen.setWidthF(colors.borderWidth);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, radius, radius);
}

void IconTextRowActionTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Disabled tiles ignore hover; changeEvent sets the flag correctly when the tile is enabled
    // again.
    if (isEnabled())
        setHovering(true);
}

void IconTextRowActionTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (isEnabled())
        setHovering(false);
}

void IconTextRowActionTile::mousePressEvent(QMouseEvent* event) {
    // Other buttons and disabled tiles go to QWidget, which leaves the event for the parent.
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setPressed(true);
}

void IconTextRowActionTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a matching press on this tile is not a click.
    if (!isEnabled() || event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The handler runs while the tile still shows its pressed colours; a
    // press that ends outside the tile is no click.
    const QPointer<IconTextRowActionTile> self(this);
    if (rect().contains(event->position().toPoint()) && m_onClick) {
        const ClickHandler handler = m_onClick; // the handler may replace itself
        handler(this);
    }
    if (self)
        setPressed(false);
}

void IconTextRowActionTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries the keypad modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Auto-repeat is ignored, so holding the key fires once; a key with any other modifier, e.g.
    // Shift+Space, is passed on.
    if (isEnabled() && !event->isAutoRepeat() && modifiers == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Accepted even without a handler, so the key does not reach the parent.
        event->accept();
        if (m_onClick) {
            const ClickHandler handler = m_onClick;
            handler(this);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void IconTextRowActionTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A press or hover that ended while the tile was deaf must not stick.
        m_pressed = false;
        // Enabling the tile under the pointer shows hover at once, because no enter event arrives
        // for a pointer that is already inside.
        m_hovering = isEnabled() && underMouse();
        applyState();
    } else if (event->type() == QEvent::PaletteChange) {
        applyState();
    }
}
