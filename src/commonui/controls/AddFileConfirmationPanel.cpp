/*
 * Builds and animates the confirmation card. The constructor creates the labels, check box and
 * buttons. setupViews lays them out in one column and wires OK, close and Return. applyAppearance
 * picks greys opposite to the window's shade and runs again on every palette change. Drawing is
 * split: paintEvent fills the rounded card, and CardEffect wraps that pixmap in a shadow and
 * applies the fade and scale. present() and dismiss() both go through animate(), which runs one
 * QVariantAnimation at a time and maps its progress onto the effect's opacity and scale; m_leaving
 * stops a deferred appearance from undoing a dismissal.
 */
#include "commonui/controls/AddFileConfirmationPanel.h"

#include "resources/Localized.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Shared by the card's painted outline and the shadow rings, so the shadow follows the card's
// corners.
const qreal kCornerRadius = 12;
// The rings spread at most half of this (10 px) beyond the card; boundingRectFor reserves the full
// value plus the offset as margin.
const qreal kShadowBlur = 20;
const qreal kShadowOffsetY = 4; // downwards
const qreal kShadowAlpha = 0.3;

// An opaque grey with all three channels at level, from 0 (black) to 1 (white).
QColor grey(qreal level) {
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

// Sizes are in pixels, like the card's fixed width and margins; the family stays the application's
// default.
QFont panelFont(int size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// Sets the text colour in all three colour groups, so a label keeps it when the window is inactive
// or the label is disabled.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

// easeIn gives control points (0.42, 0) and (1, 1), a curve that starts slowly, used for leaving;
// otherwise (0, 0) and (0.58, 1), a curve that ends slowly, used for appearing.
QEasingCurve timingCurve(bool easeIn) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    if (easeIn)
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    else
        curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The check box on the card: its box is drawn with an edge that stands out
// from the card in either shade (the desktop style's edge is derived from
// the window colour, which the card is not).
class CardCheckBoxStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Only the check box indicator is drawn here; every other element goes to the base style
    // unchanged.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette& palette = option->palette;
        const bool on = option->state & State_On;
        const QColor base = palette.color(QPalette::Base);
        const QColor text = palette.color(QPalette::Text);
        // Linear blend per channel: t = 0 gives a and t = 1 gives b, so the unchecked edge at 0.35
        // is 65% text and 35% base.
        const auto mix = [](const QColor& a, const QColor& b, qreal t) {
            return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t),
                                    float(a.greenF() * (1 - t) + b.greenF() * t),
                                    float(a.blueF() * (1 - t) + b.blueF() * t));
        };
        const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor edge = on ? accent : mix(text, base, 0.35);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset so the 1.5 px stroke stays inside the indicator's rectangle instead of being
        // clipped at its edges.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        QPen pen(edge);
        pen.setWidthF(1.5);
        painter->setPen(pen);
        painter->setBrush(on ? accent : base);
        // A disabled box keeps its colours and is drawn at half opacity instead.
        if (!(option->state & State_Enabled))
            painter->setOpacity(0.5);
        painter->drawRoundedRect(box, 2.5, 2.5);
        if (on) {
            QPen tick(palette.color(QPalette::Active, QPalette::HighlightedText));
            tick.setWidthF(1.8);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter->setPen(tick);
            painter->setBrush(Qt::NoBrush);
            // The tick runs from the left middle down to the lower part and up to the top right,
            // as fractions of the box so it scales with the indicator size.
            const QPointF points[] = {
                {box.left() + box.width() * 0.22, box.top() + box.height() * 0.52},
                {box.left() + box.width() * 0.42, box.top() + box.height() * 0.72},
                {box.left() + box.width() * 0.78, box.top() + box.height() * 0.3}};
            painter->drawPolyline(points, 3);
        }
        painter->restore();
    }
};

} // namespace

// Draws the card with its soft shadow, at an opacity and a scale about its
// centre: the fade and scale of the appear and disappear animations.
class CardEffect : public QGraphicsEffect {
public:
    explicit CardEffect(QObject* parent) : QGraphicsEffect(parent) {}

    qreal opacity() const { return m_opacity; }
    qreal scale() const { return m_scale; }
    // Each setter schedules a repaint, so one animation step needs no further calls to show.
    void setOpacity(qreal opacity) {
        m_opacity = opacity;
        update();
    }
    void setScale(qreal scale) {
        m_scale = scale;
        update();
    }

    // Grows the area the effect may paint by 24 px on each side, enough for the widest ring (10 px
    // out, shifted 4 px down); a smaller margin would clip the shadow.
    QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal margin = kShadowBlur + kShadowOffsetY;
        return rect.adjusted(-margin, -margin, margin, margin);
    }

protected:
    // At zero opacity nothing is drawn, not even the shadow, so a card waiting to appear or
    // already faded out stays fully invisible.
    void draw(QPainter* painter) override {
        if (m_opacity <= 0)
            return;
        QPoint offset;
        // NoPad makes the pixmap cover exactly the widget, so offset and the box below describe
        // the same rectangle.
        const QPixmap card = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        if (card.isNull())
            return;
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setOpacity(m_opacity);
        const QPointF centre = box.center();
        // Translating to the centre, scaling, then translating back shrinks the card towards its
        // middle; e.g. at 0.8 a 420 px card spans from 42 to 378 across its own width.
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);

        // A soft shadow: rings of falling density around the card, dropped
        // a little.
        const int rings = 10;
        const QRectF shadow = box.translated(0, kShadowOffsetY);
        painter->setPen(Qt::NoPen);
        // Ten rings from the largest inwards, each 3% black: at i = 10 a ring reaches 10 px past
        // the card, at i = 1 only 1 px. Next to the card all ten overlap to about 26%, and the
        // shadow fades outwards from there.
        for (int i = rings; i >= 1; --i) {
            const qreal grow = kShadowBlur * i / rings / 2;
            QColor colour(0, 0, 0);
            colour.setAlphaF(float(kShadowAlpha / rings));
            painter->setBrush(colour);
            painter->drawRoundedRect(shadow.adjusted(-grow, -grow, grow, grow),
                                     kCornerRadius + grow, kCornerRadius + grow);
        }
        // The card is painted last and covers the rings' inner part, so the shadow shows only
        // around it.
        painter->drawPixmap(offset, card);
        painter->restore();
    }

private:
    qreal m_opacity = 1;
    qreal m_scale = 1;
};

// The child widgets start without a parent and get the card as parent when setupViews adds them to
// its layout; the effect is parented to the card directly.
AddFileConfirmationPanel::AddFileConfirmationPanel(QWidget* parent)
    : QWidget(parent), m_headingLabel(new QLabel(localized(Localizable::sendToTranslation()))),
      m_fileNameLabel(new QLabel), m_languageLabel(new QLabel),
      m_hintLabel(new QLabel(localized(Localizable::changeLanguagesHint()))),
      m_checkbox(new QCheckBox(localized(Localizable::dontShowAgain()))),
      m_okButton(new QPushButton(localized(Localizable::ok()))), m_closeButton(new QToolButton),
      m_effect(new CardEffect(this)) {
    setupViews();
    applyAppearance();
}

void AddFileConfirmationPanel::setupViews() {
    // Every paint of the card now goes through CardEffect::draw, which adds the shadow, opacity
    // and scale.
    setGraphicsEffect(m_effect);
    setFixedWidth(kWidth);

    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setIconSize(QSize(16, 16));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QToolButton::clicked, this, &AddFileConfirmationPanel::closeTapped);

    // File names come from the user: every line is plain text.
    for (QLabel* label : {m_headingLabel, m_fileNameLabel, m_languageLabel, m_hintLabel})
        label->setTextFormat(Qt::PlainText);
    m_headingLabel->setFont(panelFont(18, QFont::DemiBold));
    m_headingLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fileNameLabel->setFont(panelFont(17));
    m_fileNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fileNameLabel->setWordWrap(true);
    m_languageLabel->setFont(panelFont(17, QFont::Medium));
    m_languageLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setFont(panelFont(16));
    m_hintLabel->setWordWrap(true);
    m_checkbox->setFont(panelFont(16));
    // The check box owns the style through setParent, because QWidget::setStyle does not take
    // ownership.
    auto* checkStyle = new CardCheckBoxStyle;
    checkStyle->setParent(m_checkbox);
    m_checkbox->setStyle(checkStyle);

    m_okButton->setFont(panelFont(16));
    m_okButton->setMinimumSize(78, 32);
    connect(m_okButton, &QPushButton::clicked, this, &AddFileConfirmationPanel::okTapped);
    // Return presses OK while the card's window is active.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Two shortcuts, because the main Return key and the keypad's Enter are different keys.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // With the OK button as context the connection ends with the button; the check keeps
        // Return from confirming a card whose OK is hidden or disabled.
        connect(shortcut, &QShortcut::activated, m_okButton, [this] {
            if (m_okButton->isVisible() && m_okButton->isEnabled())
                m_okButton->click();
        });
    }

    // Hidden lines keep their room, so a notice card has the same shape.
    for (QWidget* view :
         std::initializer_list<QWidget*>{m_fileNameLabel, m_languageLabel, m_checkbox}) {
        // Without this, the layout would close the gap of a hidden line and the card would shrink.
        QSizePolicy policy = view->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        view->setSizePolicy(policy);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(20);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(m_headingLabel, 1);
    headingRow->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    column->addLayout(headingRow);

    // The file and language lines are indented further than the rest.
    for (QLabel* label : {m_fileNameLabel, m_languageLabel}) {
        // These 24 px add to the column's 24 px margins, so the two lines sit 48 px from the
        // card's sides.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(24, 0, 24, 0);
        row->addWidget(label);
        column->addLayout(row);
    }
    column->addWidget(m_hintLabel);
    column->addWidget(m_checkbox, 0, Qt::AlignLeft);
    column->addWidget(m_okButton, 0, Qt::AlignRight);
}

bool AddFileConfirmationPanel::isDarkAppearance() const {
    return platform::Appearance::isDarkPalette(palette());
}

void AddFileConfirmationPanel::applyAppearance() {
    // The card contrasts with its surroundings.
    const bool dark = isDarkAppearance();
    // In a dark window the card is a light 85% grey with dark text; in a light window it is a 20%
    // grey with light text.
    m_background = grey(dark ? 0.85 : 0.2);
    m_border = grey(dark ? 0.7 : 0.35);
    setTextColor(m_headingLabel, grey(dark ? 0.1 : 0.95));
    setTextColor(m_fileNameLabel, grey(dark ? 0.3 : 0.7));
    setTextColor(m_languageLabel, grey(dark ? 0.15 : 0.85));
    setTextColor(m_hintLabel, grey(dark ? 0.35 : 0.65));
    m_closeButton->setIcon(ImageAssets::symbol(SymbolName::xmark, grey(dark ? 0.3 : 0.75)));
    // The two controls draw in the card's shade, not the window's.
    const QPalette controls =
        dark ? platform::Appearance::lightPalette() : platform::Appearance::darkPalette();
    m_checkbox->setPalette(controls);
    m_okButton->setPalette(controls);
    update();
}

void AddFileConfirmationPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyAppearance only sets the palettes of child widgets, so it does not raise another
    // PaletteChange on the card itself.
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

void AddFileConfirmationPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_border);
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(m_background);
    // The half-pixel inset puts the 1 px border on whole pixels, and the radius shrinks by the
    // same amount, so the outer corner matches kCornerRadius and the shadow.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, kCornerRadius - 0.5, kCornerRadius - 0.5);
}

void AddFileConfirmationPanel::configure(const QString& fileName, const QString& sourceLanguageName,
                                         const QString& targetLanguageName) {
    m_fileNameLabel->setText(fileName);
    // e.g. "English" and "French" give "English → French".
    m_languageLabel->setText(sourceLanguageName + QStringLiteral(" \u2192 ") + targetLanguageName);
}

void AddFileConfirmationPanel::configureNotice(const QString& heading, const QString& hint,
                                               bool showsCheckbox) {
    // The file and language lines are hidden, but their space stays because of the size policy set
    // in setupViews.
    m_headingLabel->setText(heading);
    m_hintLabel->setText(hint);
    m_fileNameLabel->setVisible(false);
    m_languageLabel->setVisible(false);
    m_checkbox->setVisible(showsCheckbox);
}

bool AddFileConfirmationPanel::isCheckboxChecked() const {
    return m_checkbox->isChecked();
}

qreal AddFileConfirmationPanel::alphaValue() const {
    return m_effect->opacity();
}

qreal AddFileConfirmationPanel::scale() const {
    return m_effect->scale();
}

void AddFileConfirmationPanel::present() {
    // Stopping also deletes the animation, since it was started with DeleteWhenStopped, and the
    // QPointer becomes null.
    if (m_animation)
        m_animation->stop();
    // Undoes what dismiss() set, so a card presented again takes clicks and Return.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setReturnShortcutsEnabled(true);
    m_leaving = false;
    // The card is invisible from its first paint; the fade-in waits one turn of the event loop,
    // until the caller's current code has returned.
    m_effect->setOpacity(0);
    QTimer::singleShot(0, this, &AddFileConfirmationPanel::animateIn);
}

void AddFileConfirmationPanel::animateIn() {
    // If dismiss() ran before this deferred call, the fade-out has already started; animating in
    // here would replace it and bring the card back.
    if (m_leaving)
        return;
    animate(0, 1, 0.8, 1.0, false, nullptr);
}

void AddFileConfirmationPanel::setReturnShortcutsEnabled(bool enabled) {
    // Direct children only, which are the two shortcuts setupViews created.
    for (QShortcut* shortcut : findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly))
        shortcut->setEnabled(enabled);
}

void AddFileConfirmationPanel::dismiss(Handler completion) {
    // A leaving card takes no more clicks, and its Return no longer
    // competes with the screen's own while it fades out.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setReturnShortcutsEnabled(false);
    m_leaving = true;
    animate(1, 0, 1.0, 0.8, true, std::move(completion));
}

void AddFileConfirmationPanel::animate(qreal fromAlpha, qreal toAlpha, qreal fromScale,
                                       qreal toScale, bool easeIn, Handler completion) {
    if (m_animation)
        m_animation->stop();
    // Parented to the card so it cannot outlive it; DeleteWhenStopped deletes it once it finishes
    // or is stopped.
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(200);
    animation->setEasingCurve(timingCurve(easeIn));
    // The animation yields plain progress from 0 to 1 and the lambda maps it: e.g. at t = 0.5 on
    // the way in, the opacity is 0.5 and the scale is 0.9.
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const qreal t = value.toReal();
        m_effect->setOpacity(fromAlpha + (toAlpha - fromAlpha) * t);
        m_effect->setScale(fromScale + (toScale - fromScale) * t);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, toAlpha, toScale, completion] {
        // Setting the exact end values makes the final state independent of the last progress
        // value that valueChanged reported.
        m_effect->setOpacity(toAlpha);
        m_effect->setScale(toScale);
        // Called once the animation has wound down, so the completion may
        // delete the card.
        if (completion)
            QMetaObject::invokeMethod(qApp, completion, Qt::QueuedConnection);
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AddFileConfirmationPanel::okTapped() {
    if (m_onConfirm) {
        const Handler handler = m_onConfirm; // the handler may replace itself
        handler();
    }
}

// Same as okTapped: the copy keeps the running handler alive if it resets m_onDismiss.
void AddFileConfirmationPanel::closeTapped() {
    if (m_onDismiss) {
        const Handler handler = m_onDismiss;
        handler();
    }
}
