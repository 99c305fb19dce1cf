/*
 * Draws the rows of an option callout and drives them from the mouse and the keyboard. Each
 * CalloutOptionItemView paints its own outline and fill and keeps its label's colour in step with
 * its selection and its palette. The controller builds one row per title in loadView and filters
 * events on every row and on its root view. Showing the view re-reads the current value, marks it
 * and points the view's focus proxy at its row. Key presses on a row move the focus or choose.
 * Values travel as indices, and select writes before it marks.
 */
#include "flows/bars/CalloutOptionController.h"

#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/ViewCommon.h"
#include "core/SettingOptions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The toolbar's callouts list these settings.
static_assert(CalloutOption<TextSizeOption>);
static_assert(CalloutOption<VoiceSpeedOption>);

namespace {
// The outline, fill and focus ring all stand this far in from each side of the row.
constexpr qreal kHorizontalInset = 8;
constexpr qreal kCornerRadius = 6;
constexpr int kTitlePixelSize = 13;
} // namespace

CalloutOptionItemView::CalloutOptionItemView(int optionIndex, const QString& title,
                                             std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), m_optionIndex(optionIndex), m_label(new QLabel(this)),
      m_onClick(std::move(onClick)) {
    // A fixed size lets fittingSize work out the column from the row count alone.
    setFixedSize(kWidth, kHeight);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(title);
    m_label->setAlignment(Qt::AlignCenter);
    // Presses pass through the label to the row's own mousePressEvent.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFontPixelSize(m_label, kTitlePixelSize);
    // Focused by the callout's keys only, never by Tab or a click.
    setFocusPolicy(Qt::NoFocus);
    FocusRing* ring = FocusRing::attach(this, kCornerRadius);
    ring->setInsets(QMargins(int(kHorizontalInset), 0, int(kHorizontalInset), 0));
    // The fill is a function of m_isSelected, read each time it is asked for, so it follows
    // setSelected with no further call; an unselected row gives an invalid QColor.
    ring->setFill([this] {
        return m_isSelected ? LabelColors::color(LabelColors::Level::label, palette()) : QColor();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    // The label starts with the unselected colour, since m_isSelected is false here.
    applyLabelColor();
}

void CalloutOptionItemView::setSelected(bool selected) {
    m_isSelected = selected;
    applyLabelColor();
    // The fill is drawn in paintEvent, so the row must repaint as well as recolour its label.
    update();
}

QColor CalloutOptionItemView::labelColor() const {
    // Inverted on the selected row: the label-coloured fill would hide label-coloured text.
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
    // The label holds a fixed colour rather than a role, so a new palette must recompute it.
    if (event->type() == QEvent::PaletteChange)
        applyLabelColor();
}

void CalloutOptionItemView::paintEvent(QPaintEvent*) {
    const QPalette& colours = palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the 1-px stroke on whole pixels: a 140x28 row gives a 123x27 shape
    // from (8.5, 0.5).
    const QRectF shape = QRectF(rect()).adjusted(kHorizontalInset + 0.5, 0.5,
                                                 -kHorizontalInset - 0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    if (m_isSelected)
        painter.fillPath(path, LabelColors::color(LabelColors::Level::label, colours));
    // Every row gets this faint outline, selected or not, at 15% of the text colour's opacity.
    QColor separator = colours.color(QPalette::Active, QPalette::WindowText);
    separator.setAlphaF(0.15f);
    painter.setPen(QPen(separator, 1));
    painter.drawPath(path);
}

void CalloutOptionItemView::mousePressEvent(QMouseEvent* event) {
    // Accepted so the press stops at the row.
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
    // A row's click handler may outlive the controller, so it checks the pointer before calling
    // select.
    const QPointer<CalloutOptionController> self(this);
    for (int i = 0; i < m_titles.size(); ++i) {
        auto* row = new CalloutOptionItemView(i, m_titles.at(i), [self, i] {
            if (self)
                self->select(i);
        });
        // Rows are filtered so that their keys reach rowKeyPressed before the row sees them.
        row->installEventFilter(this);
        column->addWidget(row);
        m_itemViews << row;
    }
    stack->setFixedSize(fittingSize());
    // Filtering the root view catches its Show event, which calls viewWillAppear on every showing,
    // not only the first.
    stack->installEventFilter(this);
    return stack;
}

bool CalloutOptionController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::Show)
        viewWillAppear();
    // Only rows made by this controller are handled; other watched objects go straight to the base
    // filter.
    if (auto* row = qobject_cast<CalloutOptionItemView*>(watched);
        row && m_itemViews.contains(row)) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The menu's keys are its own: no shortcut runs over it.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return rowKeyPressed(row, static_cast<QKeyEvent*>(event));
    }
    return ViewController::eventFilter(watched, event);
}

bool CalloutOptionController::rowKeyPressed(CalloutOptionItemView* row, QKeyEvent* key) {
    // Escape is the popover's: it closes the menu.
    if (key->key() == Qt::Key_Escape)
        return false;
    // Accepted before the checks below, so a key with modifiers is swallowed too, not passed on.
    key->accept();
    const QList<CalloutOptionItemView*> rows = itemViews();
    const qsizetype at = rows.indexOf(row);
    // The keypad flag is dropped so that keypad arrows and Enter count as plain keys.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier || at < 0)
        return true;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Stops at either end, as a list does.
        const qsizetype next = qBound<qsizetype>(0, at + (key->key() == Qt::Key_Down ? 1 : -1),
                                                 rows.size() - 1);
        rows.at(next)->setFocus(Qt::OtherFocusReason);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key chooses once, not once per repeat.
        if (key->isAutoRepeat())
            break;
        select(row->optionIndex());
        // The callback is called through a copy, so it still runs if it replaces
        // m_onKeyboardChoice.
        if (const auto callback = m_onKeyboardChoice)
            callback();
        break;
    default:
        break;
    }
    return true;
}

void CalloutOptionController::viewWillAppear() {
    // Without a reader, -1 leaves every row unmarked.
    const int current = m_readCurrent ? m_readCurrent() : -1;
    updateSelection(current);
    // The keyboard starts on the current value, or on the first row.
    const QList<CalloutOptionItemView*> rows = itemViews();
    // When no row has the current index, such as -1, the first row takes the focus; with no rows
    // the proxy is cleared.
    CalloutOptionItemView* start = rows.isEmpty() ? nullptr : rows.first();
    for (CalloutOptionItemView* row : rows)
        if (row->optionIndex() == current)
            start = row;
    if (QWidget* view = viewIfLoaded())
        view->setFocusProxy(start);
}

void CalloutOptionController::select(int optionIndex) {
    // Without a writer, only the mark changes.
    if (m_writeCurrent)
        m_writeCurrent(optionIndex);
    updateSelection(optionIndex);
}

void CalloutOptionController::updateSelection(int optionIndex) {
    // Rows destroyed since loadView are skipped.
    for (const auto& row : std::as_const(m_itemViews))
        if (row)
            row->setSelected(row->optionIndex() == optionIndex);
}

QList<CalloutOptionItemView*> CalloutOptionController::itemViews() const {
    QList<CalloutOptionItemView*> rows;
    // Destroyed rows are dropped, so a position in this list can differ from a row's optionIndex;
    // keyboard moves step through this list.
    for (const auto& row : m_itemViews)
        if (row)
            rows << row.data();
    return rows;
}

QSize CalloutOptionController::fittingSize() const {
    const int count = int(m_titles.size());
    // Three rows: 3 × 28 + 2 × 4 = 92, plus 2 × 16 gives 124 high; the width is 140 + 32 = 172.
    const int rowsHeight =
        count * CalloutOptionItemView::kHeight + qMax(0, count - 1) * kSpacing;
    return {CalloutOptionItemView::kWidth + 2 * kInset, rowsHeight + 2 * kInset};
}
