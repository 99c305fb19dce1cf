/*
 * Places groups of a title, a hint and a popup, plus an optional button, by hand at computed
 * positions rather than through a layout. place does all the measuring: heightForWidth calls it
 * only to measure, resizeEvent calls it to set geometries and fix the bar's height, and addGroup's
 * model hooks run it again whenever a popup's items change. All popups share one width from
 * popupWidth, which grows to the widest item in any group but gives way when the titles need their
 * least room. ElidingPopup then cuts the shown item to whatever width results.
 */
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
        // The frame and arrow are drawn first; the label is drawn separately, with its text cut to
        // the edit field less 4 pixels.
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        option.currentText = elidedLine(option.currentText, font(), field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// The width at which `popup` shows its widest item whole.
int fittingWidth(const QComboBox* popup) {
    const QFontMetrics metrics(popup->font());
    int text = 0;
    for (int i = 0; i < popup->count(); ++i)
        text = qMax(text, metrics.horizontalAdvance(popup->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(popup);
    option.editable = popup->isEditable();
    option.frame = popup->hasFrame();
    // The label is cut 4 pixels short of the edit field (ElidingPopup).
    const QSize content(text + 4, metrics.height());
    // The style adds the frame, padding and arrow to the text size, so the result is the whole
    // popup's width.
    return popup->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, popup).width();
}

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
    // A popup widens to show its items whole, so it is laid out again
    // whenever they change.
    const auto relayout = [this] {
        // updateGeometry lets a parent layout ask again for the bar's minimum width, and place
        // then repositions everything at the current width.
        updateGeometry();
        place(width(), true);
    };
    QAbstractItemModel* items = popup->model();
    connect(items, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(items, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(items, &QAbstractItemModel::modelReset, this, relayout);
    // dataChanged covers renamed items, which can change the widest title.
    connect(items, &QAbstractItemModel::dataChanged, this, relayout);
    m_groups << Group{titleLabel, hintLabel, popup};
    return popup;
}

QSize ControlsBarView::sizeHint() const {
    // With the constants this is 32 + 200 + 8 + 135 = 375 pixels, and the height follows from the
    // content at that width.
    const int width = 2 * kMargin + 200 + 8 + kPopupWidth;
    return {width, heightForWidth(width)};
}

QSize ControlsBarView::minimumSizeHint() const {
    // 32 + 120 + 8 + the wanted popup width, which is 295 when every item fits in 135.
    const int width = 2 * kMargin + kMinTextWidth + 8 + wantedPopupWidth();
    return {width, heightForWidth(width)};
}

void ControlsBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wanted = place(width(), true);
    // The bar's own height is set to what place needs. The change of height causes another resize,
    // and that one stops here because place returns the height already set.
    if (wanted != height())
        setFixedHeight(wanted);
}

int ControlsBarView::wantedPopupWidth() const {
    int wanted = kPopupWidth;
    // Every group's popup is measured, so all popups take the widest item's width.
    for (const Group& group : m_groups)
        wanted = qMax(wanted, fittingWidth(group.popup));
    return wanted;
}

// Example with a wanted width of 200: a bar 400 wide leaves 240, so 200; at 300 wide it leaves
// 140, so 140; at 250 wide it leaves 90, which is raised to 135.
int ControlsBarView::popupWidth(int width) const {
    // As wide as the widest item needs, where the titles and hints keep
    // their least room; never under the usual width.
    return qMax(kPopupWidth, qMin(wantedPopupWidth(), width - 2 * kMargin - 8 - kMinTextWidth));
}

int ControlsBarView::place(int width, bool apply) const {
    const int popupWidth = this->popupWidth(width);
    // The text column left of the popups stays at least 40 wide, even when the bar is narrower
    // than its minimum.
    const int textWidth = qMax(40, width - 2 * kMargin - popupWidth - 8);
    int y = kMargin;
    for (const Group& group : m_groups) {
        const int titleHeight = group.title->sizeHint().height();
        const int titleBottom = y + titleHeight;
        // A hint narrower than the column keeps its own width, so its line breaks follow its text
        // rather than the column.
        const int hintWidth = qMin(textWidth, group.hint->sizeHint().width());
        const int hintHeight = group.hint->heightForWidth(hintWidth);
        if (apply) {
            group.title->setGeometry(kMargin, y, textWidth, titleHeight);
            group.hint->setGeometry(kMargin, titleBottom + 2, hintWidth, hintHeight);
            const int popupHeight = group.popup->sizeHint().height();
            // Each popup is centred on its title's bottom edge and aligned to the trailing margin.
            group.popup->setGeometry(width - kMargin - popupWidth, titleBottom - popupHeight / 2,
                                     popupWidth, popupHeight);
        }
        // 2 pixels between title and hint, then a margin before the next group.
        y = titleBottom + 2 + hintHeight + kMargin;
    }
    if (m_button) {
        // expandedTo keeps the button at least its minimum size.
        const QSize button = m_button->sizeHint().expandedTo(m_button->minimumSize());
        if (apply)
            m_button->setGeometry((width - button.width()) / 2, y, button.width(), button.height());
        // Without a button, the last group's margin is the bar's bottom margin.
        y += button.height() + kMargin;
    }
    return y;
}

} // namespace audioscreen
