#include "flows/translators/audio/AudioControlsBar.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TruncatingLabel.h"

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>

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
        option.currentText = elidedLine(option.currentText, font(), field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// ---- ControlsBarView

ControlsBarView::ControlsBarView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QComboBox* ControlsBarView::addGroup(const QString& title, const QString& hint) {
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(SystemFont::font(13, QFont::DemiBold));
    LabelColors::apply(titleLabel, LabelColors::Level::label);
    auto* hintLabel = new TruncatingLabel(2, this);
    hintLabel->setText(hint);
    hintLabel->setFont(SystemFont::font(11));
    LabelColors::apply(hintLabel, LabelColors::Level::secondary);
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
        const int hintWidth = qMin(textWidth, group.hint->sizeHint().width());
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
