#include "flows/bars/CalloutOptionController.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/ViewCommon.h"
#include "core/SettingOptions.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The toolbar's callouts list these settings.
static_assert(CalloutOption<TextSizeOption>);
static_assert(CalloutOption<VoiceSpeedOption>);

namespace {
constexpr qreal kHorizontalInset = 8;
constexpr qreal kCornerRadius = 6;
constexpr int kTitlePixelSize = 13;
} // namespace

CalloutOptionItemView::CalloutOptionItemView(int optionIndex, const QString& title,
                                             std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), m_optionIndex(optionIndex), m_label(new QLabel(this)),
      m_onClick(std::move(onClick)) {
    setFixedSize(kWidth, kHeight);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(title);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFontPixelSize(m_label, kTitlePixelSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    applyLabelColor();
}

void CalloutOptionItemView::setSelected(bool selected) {
    m_isSelected = selected;
    applyLabelColor();
    update();
}

QColor CalloutOptionItemView::labelColor() const {
    return m_isSelected ? palette().color(QPalette::Window)
                        : LabelColors::color(LabelColors::Level::secondary, palette());
}

void CalloutOptionItemView::applyLabelColor() {
    QPalette colours = m_label->palette();
    colours.setColor(QPalette::WindowText, labelColor());
    m_label->setPalette(colours);
}

void CalloutOptionItemView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLabelColor();
}

void CalloutOptionItemView::paintEvent(QPaintEvent*) {
    const QPalette& colours = palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(kHorizontalInset + 0.5, 0.5,
                                                 -kHorizontalInset - 0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    if (m_isSelected)
        painter.fillPath(path, LabelColors::color(LabelColors::Level::label, colours));
    QColor separator = colours.color(QPalette::Active, QPalette::WindowText);
    separator.setAlphaF(0.15f);
    painter.setPen(QPen(separator, 1));
    painter.drawPath(path);
}

void CalloutOptionItemView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (m_onClick)
        m_onClick();
}

CalloutOptionController::CalloutOptionController(QStringList titles,
                                                 std::function<int()> readCurrent,
                                                 std::function<void(int)> writeCurrent,
                                                 QObject* parent)
    : ViewController(parent), m_titles(std::move(titles)), m_readCurrent(std::move(readCurrent)),
      m_writeCurrent(std::move(writeCurrent)) {}

QWidget* CalloutOptionController::loadView() {
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("calloutOptions"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);
    const QPointer<CalloutOptionController> self(this);
    for (int i = 0; i < m_titles.size(); ++i) {
        auto* row = new CalloutOptionItemView(i, m_titles.at(i), [self, i] {
            if (self)
                self->select(i);
        });
        column->addWidget(row);
        m_itemViews << row;
    }
    stack->setFixedSize(fittingSize());
    stack->installEventFilter(this);
    return stack;
}

bool CalloutOptionController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Show)
        viewWillAppear();
    return ViewController::eventFilter(watched, event);
}

void CalloutOptionController::viewWillAppear() {
    updateSelection(m_readCurrent ? m_readCurrent() : -1);
}

void CalloutOptionController::select(int optionIndex) {
    if (m_writeCurrent)
        m_writeCurrent(optionIndex);
    updateSelection(optionIndex);
}

void CalloutOptionController::updateSelection(int optionIndex) {
    for (const auto& row : std::as_const(m_itemViews))
        if (row)
            row->setSelected(row->optionIndex() == optionIndex);
}

QList<CalloutOptionItemView*> CalloutOptionController::itemViews() const {
    QList<CalloutOptionItemView*> rows;
    for (const auto& row : m_itemViews)
        if (row)
            rows << row.data();
    return rows;
}

QSize CalloutOptionController::fittingSize() const {
    const int count = int(m_titles.size());
    const int rowsHeight =
        count * CalloutOptionItemView::kHeight + qMax(0, count - 1) * kSpacing;
    return {CalloutOptionItemView::kWidth + 2 * kInset, rowsHeight + 2 * kInset};
}
