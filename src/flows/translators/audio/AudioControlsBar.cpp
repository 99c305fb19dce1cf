#include "flows/translators/audio/AudioControlsBar.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"

#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextLayout>

namespace audioscreen {

namespace {

// A popup whose shown item is cut at its end, with "…", when the popup is
// narrower than the item's title.
class ElidingPopup final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// ---- HintLabel

HintLabel::HintLabel(const QString& hint, QWidget* parent) : QLabel(hint, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(SystemFont::font(11));
    LabelColors::apply(this, LabelColors::Level::secondary);
}

QStringList HintLabel::lines(int width) const {
    QStringList result;
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (result.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        if (result.size() == kMaxLines - 1) {
            // The last visible line takes the rest, cut at its end.
            const QString rest = text().mid(line.textStart());
            result << fontMetrics().elidedText(rest.simplified(), Qt::ElideRight, width);
        } else {
            result << text().mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return result;
}

int HintLabel::heightForWidth(int width) const {
    return qMax(1, int(lines(width).size())) * fontMetrics().lineSpacing();
}

int HintLabel::naturalWidth() const {
    return fontMetrics().horizontalAdvance(text()) + 2;
}

void HintLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    int y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fontMetrics().lineSpacing();
    }
}

// ---- ControlsBarView

ControlsBarView::ControlsBarView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QComboBox* ControlsBarView::addGroup(const QString& title, const QString& hint) {
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(SystemFont::font(13, QFont::DemiBold));
    LabelColors::apply(titleLabel, LabelColors::Level::label);
    auto* hintLabel = new HintLabel(hint, this);
    auto* popup = new ElidingPopup(this);
    popup->setFont(SystemFont::font(13));
    popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popup->setMinimumContentsLength(4);
    m_groups << Group{titleLabel, hintLabel, popup};
    return popup;
}

QSize ControlsBarView::sizeHint() const {
    const int width = 2 * kMargin + 200 + 8 + kPopupWidth;
    return {width, heightForWidth(width)};
}

QSize ControlsBarView::minimumSizeHint() const {
    const int width = 2 * kMargin + 120 + 8 + kPopupWidth;
    return {width, heightForWidth(width)};
}

void ControlsBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wanted = place(width(), true);
    if (wanted != height())
        setFixedHeight(wanted);
}

int ControlsBarView::place(int width, bool apply) const {
    const int textWidth = qMax(40, width - 2 * kMargin - kPopupWidth - 8);
    int y = kMargin;
    for (const Group& group : m_groups) {
        const int titleHeight = group.title->sizeHint().height();
        const int titleBottom = y + titleHeight;
        const int hintWidth = qMin(textWidth, group.hint->naturalWidth());
        const int hintHeight = group.hint->heightForWidth(hintWidth);
        if (apply) {
            group.title->setGeometry(kMargin, y, textWidth, titleHeight);
            group.hint->setGeometry(kMargin, titleBottom + 2, hintWidth, hintHeight);
            const int popupHeight = group.popup->sizeHint().height();
            group.popup->setGeometry(width - kMargin - kPopupWidth, titleBottom - popupHeight / 2,
                                     kPopupWidth, popupHeight);
        }
        y = titleBottom + 2 + hintHeight + kMargin;
    }
    if (m_button) {
        const QSize button = m_button->sizeHint().expandedTo(m_button->minimumSize());
        if (apply)
            m_button->setGeometry((width - button.width()) / 2, y, button.width(), button.height());
        y += button.height() + kMargin;
    }
    return y;
}

} // namespace audioscreen
