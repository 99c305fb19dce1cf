/*
 * Shared parts of the onboarding pages. `OnboardingPageView` is a page root whose content
 * container always fills it, and `OnboardingPageStub` is a page holding one centred title. The two
 * label factories give every page plain text in the system font and a palette colour.
 * `AspectImageView` draws an icon fitted and centred. `TwoColumnBody` places a text column and a
 * tinted illustration panel by hand whenever it is resized or a layout request reaches it.
 */
#include "flows/onboarding/OnboardingPageView.h"

#include "core/AppConstants.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

OnboardingPageView::OnboardingPageView(QWidget* parent)
    : QWidget(parent), m_contentContainer(new QWidget(this)) {
    m_contentContainer->setObjectName(QStringLiteral("contentContainer"));
    // A zero-margin grid keeps the container exactly the page's size.
    auto* fill = new QGridLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_contentContainer, 0, 0);
}

OnboardingPageStub::OnboardingPageStub(const QString& titleText, QObject* parent)
    : ViewController(parent), m_titleText(titleText) {}

QWidget* OnboardingPageStub::loadView() {
    auto* page = new OnboardingPageView;
    auto* label = onboarding::makeWrappingLabel(m_titleText, 24, QFont::DemiBold,
                                                int(LabelColors::Level::label),
                                                page->contentContainer());
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QGridLayout(page->contentContainer());
    layout->setContentsMargins(32, 0, 32, 0);
    layout->addWidget(label, 0, 0, Qt::AlignCenter);
    return page;
}

namespace onboarding {

QLabel* makeLabel(const QString& text, qreal size, int weight, int level, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so markup-like characters in a string are shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(size, QFont::Weight(weight)));
    LabelColors::apply(label, LabelColors::Level(level));
    return label;
}

QLabel* makeWrappingLabel(const QString& text, qreal size, int weight, int level,
                          QWidget* parent) {
    QLabel* label = makeLabel(text, size, weight, level, parent);
    label->setWordWrap(true);
    // The horizontal size hint is ignored, so whoever places the label sets its width, and the
    // height follows from the wrapping.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

AspectImageView::AspectImageView(const QIcon& image, QWidget* parent)
    : QWidget(parent), m_image(image) {}

void AspectImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    // Natural size, capped at 2048×2048. An icon giving an empty size draws nothing.
    QSize natural = m_image.actualSize(QSize(2048, 2048));
    if (natural.isEmpty())
        return;
    const QSize fitted = natural.scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pixmap is asked for at the fitted size and the screen's pixel ratio, so it stays sharp
    // on high-density displays.
    painter.drawPixmap(target, m_image.pixmap(fitted, devicePixelRatioF()));
}

TwoColumnBody::TwoColumnBody(QWidget* column, const QIcon& illustration, QWidget* parent)
    : QWidget(parent), m_column(column), m_panel(new QWidget(this)) {
    column->setParent(this);
    m_panel->setObjectName(QStringLiteral("illustrationPanel"));
    const QColor tint = quorl::color::primaryTintColor();
    applyLayerBackground(m_panel, DynamicColor{tint, tint}, 16);
    m_image = new AspectImageView(illustration, m_panel);
}

void TwoColumnBody::resizeEvent(QResizeEvent*) {
    place();
}

// A child whose size hint changes posts a layout request here, so the column is re-measured and
// placed again.
bool TwoColumnBody::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

// Example at 1000×700: the column is 420 wide and the panel starts at 48+420+32 = 500. The panel
// is 1000−48−500 = 452 wide and 700−96 = 604 high. The image inside is 404×556.
void TwoColumnBody::place() {
    const int columnWidth = int(width() * 0.42);
    int columnHeight = m_column->hasHeightForWidth() ? m_column->heightForWidth(columnWidth)
                                                     : m_column->sizeHint().height();
    m_column->setGeometry(48, (height() - columnHeight) / 2, columnWidth, columnHeight);
    const int panelLeft = 48 + columnWidth + 32;
    // Clamped at zero so a very narrow or short body never gives negative sizes.
    m_panel->setGeometry(panelLeft, 48, std::max(0, width() - 48 - panelLeft),
                         std::max(0, height() - 96));
    m_image->setGeometry(m_panel->rect().adjusted(24, 24, -24, -24));
}

} // namespace onboarding
