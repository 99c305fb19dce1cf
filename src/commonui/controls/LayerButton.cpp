/*
 * Paints the application's push button itself; the three factories each build a button and call
 * configure() with one size. configure() sets the type's colours, lets setupLayer() apply shared
 * defaults, then overrides the corner radius, font and fixed height from metrics(). Colours are
 * kept as light and dark pairs and resolved against the current palette each time they are read,
 * so a palette change needs only a repaint. While loading, the title is parked in m_savedTitle, a
 * ButtonSpinner child is kept centred by placeSpinner() on every resize, and the button stays
 * disabled until stopLoading().
 */
#include "commonui/controls/LayerButton.h"

#include "commonui/views/FocusRing.h"
#include "platform/Appearance.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace {

using quorl::color::withAlpha;

// Pixel sizes are rounded and kept at least 1, so a size of 0.3 still gives a 1-pixel font.
QFont layerButtonFont(qreal size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

// Diameters in pixels are 32, 16 and 10; a value outside the enum falls through to the small
// diameter.
int spinnerDiameter(LayerButton::SpinnerSize size) {
    switch (size) {
    case LayerButton::SpinnerSize::Regular:
        return 32;
    case LayerButton::SpinnerSize::Small:
        return 16;
    case LayerButton::SpinnerSize::Mini:
        return 10;
    }
    return 16;
}

// A light spinning indicator (twelve spokes fading round), drawn for the
// filled button backgrounds. It turns only while it is shown.
class ButtonSpinner : public QWidget {
public:
    // The animation runs from 0 to 12 once a second and loops forever. Only its integer step is
    // used, so the widget repaints about twelve times a second rather than on every animation
    // frame. Mouse events pass through to the button below.
    explicit ButtonSpinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn->setStartValue(0);
        m_turn->setEndValue(12);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        QObject::connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // The end value 12 is clamped to 11 so the step stays a spoke index from 0 to 11.
            const int step = qMin(11, v.toInt());
            if (step != m_step) {
                m_step = step;
                update();
            }
        });
    }

    void setDiameter(int diameter) {
        setFixedSize(diameter, diameter);
        update();
    }
    void start() { m_turn->start(); }
    void stop() { m_turn->stop(); }
    bool isSpinning() const { return m_turn->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = width() / 2.0;
        // Spokes are a fifth of the radius wide but never under 1.5 pixels: a 16-pixel spinner has
        // radius 8 and 1.6-pixel spokes, and a 10-pixel one has radius 5 and 1.5-pixel spokes.
        const qreal spokeWidth = qMax(1.5, radius / 5.0);
        painter.translate(rect().center() + QPointF(0.5, 0.5));
        for (int i = 0; i < 12; ++i) {
            // A spoke's age is how many steps it lies behind the current one, wrapping round. At
            // step 3, spoke 3 has age 0 (opaque), spoke 2 age 1 (alpha 0.93) and spoke 4 age 11
            // (alpha 0.23), so the brightest spoke leads and a tail fades behind it.
            const int age = (m_step - i + 12) % 12;
            QPen pen(withAlpha(Qt::white, 1.0 - age * 0.07));
            pen.setWidthF(spokeWidth);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.save();
            painter.rotate(i * 30.0);
            // Each spoke starts at 45% of the radius and stops half a spoke width short of the
            // edge so its round cap stays inside the widget; with radius 8 and width 1.6 it runs
            // from 3.6 to 7.2 pixels out.
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + spokeWidth / 2));
            painter.restore();
        }
    }

private:
    QVariantAnimation* m_turn;
    int m_step = 0;
};

// The title and border of a clear button: they stand on the window colour
// alone, so they keep a readable contrast with it in both appearances.
DynamicColor clearButtonTint() {
    return {QColor(0x5e, 0x5e, 0x5e), QColor(0xb0, 0xb0, 0xb0)};
}

} // namespace

// Height, font pixel size and corner radius for each size; a size outside the enum gets the Full
// metrics.
LayerButton::Metrics LayerButton::metrics(ButtonSize size) {
    switch (size) {
    case ButtonSize::Full:
        return {36, 15, 8};
    case ButtonSize::Small:
        return {26, 9, 5};
    case ButtonSize::Tiny:
        return {16, 8, 3};
    }
    return {36, 15, 8};
}

LayerButton* LayerButton::make(ButtonType type, const QString& title, QWidget* parent) {
    auto* button = new LayerButton(parent);
    button->configure(type, ButtonSize::Full, title);
    return button;
}

LayerButton* LayerButton::makeSmall(ButtonType type, const QString& title, QWidget* parent) {
    auto* button = new LayerButton(parent);
    button->configure(type, ButtonSize::Small, title);
    return button;
}

LayerButton* LayerButton::makeTiny(ButtonType type, const QString& title, QWidget* parent) {
    auto* button = new LayerButton(parent);
    button->configure(type, ButtonSize::Tiny, title);
    return button;
}

// The ring's fill is a callback of backgroundColor() rather than a fixed colour, so each call
// reads the colour current at that moment.
LayerButton::LayerButton(QWidget* parent) : QAbstractButton(parent) {
    // The ring stands out from the button's own fill too (a white ring on a
    // blue button).
    FocusRing::attach(this, m_cornerRadius)->setFill([this] { return backgroundColor(); });
}

LayerButton::LayerButton(const QString& title, const DynamicColor& backgroundColor,
                         const DynamicColor& tintColor, QWidget* parent)
    : QAbstractButton(parent) {
    // `this->` is required: the lambda captures only this, and the constructor's parameter named
    // backgroundColor would otherwise hide the member function.
    FocusRing::attach(this, m_cornerRadius)->setFill([this] { return this->backgroundColor(); });
    setTitle(title);
    m_backgroundColor = backgroundColor;
    m_buttonType = ButtonType::Primary;
    m_tintColor = tintColor;
    setupLayer();
}

LayerButton::LayerButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    FocusRing::attach(this, m_cornerRadius)->setFill([this] { return backgroundColor(); });
    setTitle(title);
    // The same grey at alpha 0.2 in both appearances; the title is black or white at 85% opacity.
    const QColor grey = withAlpha(QColor(0x8E, 0x8E, 0x93), 0.2);
    m_backgroundColor = DynamicColor{grey, grey};
    m_buttonType = ButtonType::Secondary;
    m_tintColor = DynamicColor{withAlpha(Qt::black, 0.85), withAlpha(Qt::white, 0.85)};
    setupLayer();
}

// Shared defaults: radius 8, a 14-pixel medium font and a preferred size policy. configure() calls
// this before applying the size's metrics, so those override the radius and font set here.
void LayerButton::setupLayer() {
    m_cornerRadius = 8;
    FocusRing::attach(this, m_cornerRadius);
    setFont(layerButtonFont(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateColors();
}

void LayerButton::configure(ButtonType type, ButtonSize size, const QString& title) {
    m_buttonType = type;
    setTitle(title);
    const Metrics m = metrics(size);
    // A clear button has no colour of its own: backgroundColor() returns the palette's window
    // colour, and the title and border use the grey tint.
    if (type == ButtonType::Clear) {
        m_backgroundColor.reset();
        m_windowBackground = true;
        m_tintColor = clearButtonTint();
    } else {
        // Primary fills with the primary colour in both appearances and Secondary with the
        // secondary text colour; both carry a white title.
        m_backgroundColor = type == ButtonType::Primary ? DynamicColor{quorl::color::primaryColor(),
                                                                       quorl::color::primaryColor()}
                                                        : quorl::color::secondaryTextColor();
        m_windowBackground = false;
        m_tintColor = DynamicColor{Qt::white, Qt::white};
    }
    // setupLayer() must run before the metric lines below, since it resets the radius to 8 and the
    // font to 14 pixels.
    setupLayer();
    m_cornerRadius = m.cornerRadius;
    FocusRing::attach(this, m_cornerRadius);
    // Secondary titles are two pixels larger: a Full secondary button gets 17 pixels, a Tiny one
    // 10.
    setFont(layerButtonFont(m.fontSize + (type == ButtonType::Secondary ? 2 : 0), QFont::Medium));
    m_fixedHeight = qRound(m.height);
    // The height is stored as well as fixed so sizeHint() reports the same value: 36 for Full, 26
    // for Small, 16 for Tiny.
    setFixedHeight(*m_fixedHeight);
    if (type == ButtonType::Clear) {
        // Only the clear type gets a border, 1.5 pixels wide in the same grey as its title.
        m_borderColor = clearButtonTint();
        m_borderWidth = 1.5;
    }
    // The font changed: a minimum width has to be measured again.
    updateWidthConstraint();
    updateColors();
}

bool LayerButton::isDarkAppearance() const {
    return platform::Appearance::isDarkPalette(palette());
}

void LayerButton::setTitle(const QString& title) {
    m_titleImage = QIcon();
    setText(title);
    updateWidthConstraint();
    updateGeometry();
    update();
}

void LayerButton::setTitle(const QString& title, const QIcon& image) {
    if (image.isNull()) {
        setTitle(title);
        return;
    }
    // The image rides inside the title; the width is not measured again.
    setText(title);
    m_titleImage = image;
    updateGeometry();
    update();
}

void LayerButton::setBackgroundColor(const std::optional<DynamicColor>& color) {
    m_backgroundColor = color;
    m_windowBackground = false;
    updateColors();
}

void LayerButton::updateColors() {
    update();
}

// An invalid colour means no background, and paintEvent() then fills nothing.
QColor LayerButton::backgroundColor() const {
    if (m_windowBackground)
        return palette().color(QPalette::Window);
    return m_backgroundColor ? m_backgroundColor->resolve(isDarkAppearance()) : QColor();
}

QColor LayerButton::borderColor() const {
    return m_borderColor ? m_borderColor->resolve(isDarkAppearance()) : QColor();
}

QColor LayerButton::titleColor() const {
    return m_tintColor.resolve(isDarkAppearance());
}

void LayerButton::setSizing(qreal minWidth, qreal horizontalPadding) {
    m_minWidth = minWidth;
    m_horizontalPadding = horizontalPadding;
    updateWidthConstraint();
}

// With minWidth 80 and padding 16, a title 61.3 pixels wide gives ceil 62 plus 32 = 94, so the
// width is fixed at 94; a 30-pixel title gives 62 and the width stays 80. With no minimum set, the
// width is left alone.
void LayerButton::updateWidthConstraint() {
    if (m_minWidth <= 0)
        return;
    const qreal measured = std::ceil(QFontMetricsF(font()).horizontalAdvance(text()));
    const qreal wanted = measured + 2 * m_horizontalPadding;
    setFixedWidth(qRound(qMax(m_minWidth, wanted)));
}

void LayerButton::startLoading(SpinnerSize size) {
    // A repeated start keeps the title put aside by the first one.
    if (!m_savedTitle) {
        // The image is saved before setTitle(QString()), which clears it.
        m_savedTitle = text();
        m_savedImage = m_titleImage;
        setTitle(QString());
    }
    // m_spinner only ever holds a ButtonSpinner created just below, so the downcast matches the
    // object's type.
    auto* spinner = static_cast<ButtonSpinner*>(m_spinner);
    if (!spinner) {
        spinner = new ButtonSpinner(this);
        m_spinner = spinner;
    }
    // A repeated start reuses the spinner and only changes its diameter before centring it again.
    spinner->setDiameter(spinnerDiameter(size));
    placeSpinner();
    spinner->show();
    spinner->start();
    // Disabling blocks clicks while work runs; with the title empty, paintEvent() draws only the
    // background behind the spinner.
    setEnabled(false);
}

void LayerButton::stopLoading() {
    if (auto* spinner = static_cast<ButtonSpinner*>(m_spinner)) {
        spinner->stop();
        spinner->hide();
    }
    // The saved title and image are copied out and cleared before setTitle(), so isLoading() is
    // already false when the title returns; a null saved image routes to the plain setTitle(),
    // which measures the width again.
    if (m_savedTitle) {
        const QString title = *m_savedTitle;
        const QIcon image = m_savedImage;
        m_savedTitle.reset();
        m_savedImage = QIcon();
        setTitle(title, image);
    }
    // The button is enabled even when no loading was running.
    setEnabled(true);
}

// Centred in whole pixels: a 16-pixel spinner in a 36-pixel-high button sits at y = 10.
void LayerButton::placeSpinner() {
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

QSize LayerButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // The title's width, rounded up, plus 8 pixels on each side.
    qreal width = std::ceil(fm.horizontalAdvance(text())) + 16;
    // An image adds twice the font's pixel size and the width of two spaces, the same layout
    // paintEvent() draws.
    if (!m_titleImage.isNull())
        width += font().pixelSize() * 2 + fm.horizontalAdvance(QStringLiteral("  "));
    // Without a fixed height, the height is the font's line height plus 8.
    const int height = m_fixedHeight ? *m_fixedHeight : qCeil(fm.height()) + 8;
    return QSize(qCeil(width), height);
}

// Equal to sizeHint(), so a layout never squeezes the button below its title.
QSize LayerButton::minimumSizeHint() const {
    return sizeHint();
}

void LayerButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Keeps the spinner centred after the size changes.
    placeSpinner();
}

void LayerButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Follows the appearance: the colours are resolved for the new palette.
    if (event->type() == QEvent::PaletteChange)
        updateColors();
    else if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void LayerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The background and border are the same in every state of the button.
    const qreal inset = m_borderColor ? m_borderWidth / 2 : 0;
    // The rectangle is pulled in by half the border width so the stroke, centred on the path,
    // stays inside the widget: the clear type's 1.5-pixel border insets 0.75, and a Full radius of
    // 8 becomes 7.25.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = qMax<qreal>(0, m_cornerRadius - inset);
    const QColor background = backgroundColor();
    // With no background the brush is empty; the clear type returns the window colour instead.
    painter.setBrush(background.isValid() ? QBrush(background) : QBrush(Qt::NoBrush));
    if (m_borderColor && m_borderWidth > 0) {
        QPen pen(borderColor());
        pen.setWidthF(m_borderWidth);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, radius, radius);

    // While loading the title is empty, so only the background is drawn and the spinner child
    // shows on top.
    if (text().isEmpty() && m_titleImage.isNull())
        return;

    // Only the content shows the pressed and disabled states.
    if (!isEnabled())
        painter.setOpacity(0.5);
    else if (isDown())
        painter.setOpacity(0.7);

    // The tint and font serve both the plain title and the image layout below.
    const QColor tint = titleColor();
    const QFont titleFont = font();
    const QFontMetricsF fm(titleFont);
    painter.setFont(titleFont);
    painter.setPen(tint);

    if (m_titleImage.isNull()) {
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }

    // Image, two spaces, title: centred together, the image on the capitals.
    const int side = qMax(1, titleFont.pixelSize() * 2);
    // The two spaces are drawn as part of the text, so the gap scales with the font.
    const QString rest = QStringLiteral("  ") + text();
    const qreal total = side + fm.horizontalAdvance(rest);
    const qreal left = (width() - total) / 2;
    // The baseline centres the font's line box vertically in the button.
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    // baseline minus half the cap height is the middle of the capitals, and the image's centre is
    // put there; a Full primary title at 15 pixels gives a 30-pixel image.
    const qreal imageTop = baseline - fm.capHeight() / 2 - side / 2.0;

    const qreal dpr = devicePixelRatioF();
    // Asked at the widget's device pixel ratio so the image stays sharp on high-density screens.
    QPixmap tinted = m_titleImage.pixmap(QSize(side, side), dpr);
    if (!tinted.isNull()) {
        QPainter tinter(&tinted);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the symbol takes the title
        // colour whatever colours it had.
        tinter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinter.fillRect(tinted.rect(), tint);
    }
    // The target is in logical pixels while the source covers the whole pixmap, so a high-density
    // pixmap is drawn into the same side length.
    painter.drawPixmap(QRectF(left, imageTop, side, side), tinted, QRectF(tinted.rect()));
    painter.drawText(QPointF(left + side, baseline), rest);
}
