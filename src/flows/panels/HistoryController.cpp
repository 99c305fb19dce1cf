/*
 * Shows the history store's records as a scrolled stack of rows, each a HistoryRowView background
 * holding one HistoryRecordCell. reloadData reads the store afresh each time, trims surplus rows
 * from the end (keeping their cells for reuse), adds missing ones and reconfigures every cell, so
 * a row's index is its record's position in the store's list. Selection is kept both as a row
 * number and as the record's id: choosing a row reopens that record once per id, by setting the
 * translator's pair and then the captured text. While attached, a store subscription calls
 * historyDidChange, which reloads, updates the empty state and reselects the chosen record by id,
 * or forgets it when it is gone.
 */
#include "flows/panels/HistoryController.h"

#include "core/AnalyticsService.h"
#include "core/AppConstants.h"
#include "core/AppState.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/TruncatingLabel.h"
#include "commonui/views/ViewCommon.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/history/TranslationHistoryService.h"
#include "services/text/TextTranslatorService.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using LabelColors::Level;

// Sizes are in pixels, like the fixed geometry around them.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Newlines become spaces, so a multi-line text reads as one run in its label.
QString joinedLines(const QString& text) {
    QString result = text;
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

} // namespace

// --- HistoryDateFormatter ---

HistoryDateFormatter::HistoryDateFormatter(QLocale locale) : m_locale(std::move(locale)) {}

// Both sides are compared as local calendar days: a date three days back in the same year gets
// "MMM d, HH:mm", one from another year gets the pattern with the year.
QString HistoryDateFormatter::pattern(const QDateTime& date, const QDateTime& now) {
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("HH:mm");
    if (day.year() == today.year())
        return QStringLiteral("MMM d, HH:mm");
    return QStringLiteral("MMM d yyyy, HH:mm");
}

QString HistoryDateFormatter::format(const QDateTime& date, const QDateTime& now) const {
    // The month name follows the locale, while the pattern's HH keeps a 24-hour clock whatever the
    // locale prefers.
    return m_locale.toString(date.toLocalTime(), pattern(date, now));
}

// --- HistoryRowView ---

HistoryRowView::HistoryRowView(QWidget* parent) : QWidget(parent) {}

void HistoryRowView::setSelected(bool selected) {
    // An unchanged state skips the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

std::optional<QColor> HistoryRowView::backgroundFill() const {
    // Selection wins over the stripe; the overlay colour is resolved for the palette's dark or
    // light appearance.
    if (m_selected)
        return quorl::color::hoverOverlayColor().resolve(
            platform::Appearance::isDarkPalette(palette()));
    // Even rows (0, 2, 4) are striped; odd rows are left unpainted, so the panel's background
    // shows through.
    if (rowIndex % 2 == 0)
        return platform::Appearance::isDarkPalette(palette())
                   ? quorl::color::primaryTintColor()
                   : quorl::color::panelBackgroundColor();
    return std::nullopt;
}

void HistoryRowView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // The fill and the separator are inset 4 pixels from each side.
    const QRect band(4, 0, width() - 8, height());
    if (const auto fill = backgroundFill())
        painter.fillRect(band, *fill);
    QColor separator = LabelColors::color(Level::tertiary, palette());
    // The separator is the tertiary label colour at a tenth of its alpha, drawn on the bottom
    // pixel row of every row, selected or not.
    separator.setAlphaF(separator.alphaF() * 0.1f);
    painter.fillRect(QRect(4, height() - 1, width() - 8, 1), separator);
}

void HistoryRowView::mousePressEvent(QMouseEvent* event) {
    // Only left clicks select; other buttons get QWidget's default handling.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting keeps the press from reaching the parent widgets.
    event->accept();
    if (onClicked)
        onClicked(rowIndex);
}

void HistoryRowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are taken from the palette at paint time, so a palette change only needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
}

// --- HistoryRecordCell ---

HistoryRecordCell::HistoryRecordCell(QWidget* parent) : QWidget(parent) {
    setupViews();
}

// The cross reads against the row in either appearance and follows a switch.
// Its thin arms are drawn at little more than half their colour's strength
// at this size, so it takes the full text colour, not the muted one: the arms
// themselves, not only the pixel where they cross, stand out at 3:1.
void HistoryRecordCell::tintDeleteButton() {
    // m_deleteButton stays null until setupViews creates it; a palette change before then leaves
    // the tint out.
    if (m_deleteButton)
        m_deleteButton->setIcon(
            ImageAssets::symbol(SymbolName::xmark, LabelColors::color(Level::label, palette())));
}

void HistoryRecordCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintDeleteButton();
}

void HistoryRecordCell::setupViews() {
    // The labels are made without a parent; installing the layout on this cell at the end of
    // setupViews reparents them.
    m_dateLabel = new QLabel;
    m_dateLabel->setTextFormat(Qt::PlainText);
    m_dateLabel->setFont(systemFont(11));
    LabelColors::apply(m_dateLabel, Level::secondary);
    // A fixed horizontal policy keeps the date at its full width while the texts beside it shrink.
    m_dateLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    m_languageLabel = new TruncatingLabel(1);
    m_languageLabel->setFont(systemFont(11, QFont::Medium));
    LabelColors::apply(m_languageLabel, Level::secondary);

    m_sourceLabel = new TruncatingLabel(2);
    m_sourceLabel->setFont(systemFont(12));

    m_targetLabel = new TruncatingLabel(2);
    m_targetLabel->setFont(systemFont(12));
    LabelColors::apply(m_targetLabel, Level::secondary);
    // The texts give way to the date and the delete button.
    for (QLabel* label : {m_languageLabel, m_sourceLabel, m_targetLabel})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // With no focus policy, clicking the cross leaves keyboard focus where it was.
    m_deleteButton = new QToolButton;
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    tintDeleteButton();
    m_deleteButton->setIconSize(QSize(14, 14));
    m_deleteButton->setAccessibleName(QStringLiteral("Delete"));
    m_deleteButton->setFixedSize(20, 20);
    // m_tag and m_onDelete are read at click time, so a reused cell reports the row it was last
    // configured for; before any configure, a click does nothing.
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete(m_tag);
    });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(m_dateLabel, 0, Qt::AlignVCenter);
    header->addWidget(m_languageLabel, 1, Qt::AlignVCenter);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(2);
    content->addLayout(header);
    content->addSpacing(6); // 8 in all after the header
    content->addWidget(m_sourceLabel);
    content->addWidget(m_targetLabel);
    content->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(4);
    layout->addLayout(content, 1);
    // Top alignment keeps the cross level with the header line however tall the texts make the
    // cell.
    layout->addWidget(m_deleteButton, 0, Qt::AlignTop);
}

void HistoryRecordCell::configure(const TranslationHistoryRecord& record, int row,
                                  std::function<void(int row)> onDelete) {
    // "Today" is judged when configure runs, so a time-only date keeps that form until the next
    // reload.
    m_dateLabel->setText(formatDate(record.dateTime()));
    m_languageLabel->setText(record.sourceLanguage().localizedName() + QStringLiteral(" \u2192 ") +
                             record.targetLanguage().localizedName());
    m_sourceLabel->setText(joinedLines(record.sourceText()));
    m_targetLabel->setText(joinedLines(record.targetText()));
    // Both are replaced on each configure, so a cell taken from the pool drops the callback of its
    // previous row.
    m_tag = row;
    m_onDelete = std::move(onDelete);
    // New texts change the size hint, so the layout is told to ask again.
    updateGeometry();
}

const HistoryDateFormatter& HistoryRecordCell::dateFormatter() {
    // Made once, on first call, with the default locale of that moment; later locale changes do
    // not reach it.
    static const HistoryDateFormatter formatter{QLocale()};
    return formatter;
}

QString HistoryRecordCell::formatDate(const QDateTime& date) {
    return dateFormatter().format(date);
}

// --- HistoryController ---

HistoryController::HistoryController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

HistoryController::~HistoryController() {
    // The subscription goes first, so the store stops calling into this controller before its
    // cells are deleted.
    m_historySubscription.reset();
    // Pooled cells have no parent after reloadData detaches them, so nothing else would delete
    // them.
    qDeleteAll(m_reusableCells);
}

void HistoryController::viewDidLoad() {
    ViewController::viewDidLoad();
    // setupTableView must run before setupEmptyLabel, which casts the view's layout to the
    // QGridLayout that setupTableView installs.
    setupWindowBackground(this);
    setupTableView();
    setupEmptyLabel();
    updateEmptyState();
}

void HistoryController::setupTableView() {
    m_tableView = new QWidget;
    m_tableView->setObjectName(QStringLiteral("historyTable"));
    m_tableView->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_tableView);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(5);
    // The trailing stretch keeps the rows packed at the top; each row is inserted before it at its
    // own index.
    m_rowsLayout->addStretch(1);

    m_scrollView = new QScrollArea;
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The table follows the viewport's width and there is no horizontal scroll bar, so long texts
    // give way rather than scroll sideways.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setWidget(m_tableView);
    // No background of its own: the panel's shows through. (A style sheet
    // here would keep the rows in the palette they were made with.)
    m_scrollView->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);

    auto* layout = new QGridLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scrollHolder = new QVBoxLayout;
    scrollHolder->setContentsMargins(0, 4, 0, 0);
    scrollHolder->addWidget(m_scrollView);
    layout->addLayout(scrollHolder, 0, 0);
}

void HistoryController::setupEmptyLabel() {
    m_emptyLabel = new QLabel;
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setText(localized(Localizable::noHistoryYet()));
    m_emptyLabel->setFont(systemFont(14, QFont::Light));
    LabelColors::apply(m_emptyLabel, Level::tertiary);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // The empty label shares grid cell (0, 0) with the scroll area; updateEmptyState shows only
    // one of them.
    static_cast<QGridLayout*>(view()->layout())->addWidget(m_emptyLabel, 0, 0, Qt::AlignCenter);
}

void HistoryController::updateEmptyState() {
    // Before viewDidLoad the pointers are null, and it does nothing.
    if (!m_emptyLabel || !m_scrollView)
        return;
    const bool empty = numberOfRows() == 0;
    m_emptyLabel->setVisible(empty);
    m_scrollView->setVisible(!empty);
}

int HistoryController::numberOfRows() const {
    const auto store = m_services.translationHistory();
    // With no store, the list counts as empty and the empty label shows.
    return store ? int(store->records().size()) : 0;
}

HistoryRecordCell* HistoryController::cellForRow(int row) const {
    HistoryRowView* rowView = rowViewForRow(row);
    // The layout makes the cell a direct child of its row view, so a direct-children search is
    // enough.
    return rowView ? rowView->findChild<HistoryRecordCell*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

HistoryRowView* HistoryController::rowViewForRow(int row) const {
    return row >= 0 && row < m_rowViews.size() ? m_rowViews.at(row) : nullptr;
}

void HistoryController::reloadData() {
    // Called to have the view loaded, so m_rowsLayout exists before rows are inserted.
    view();
    const auto store = m_services.translationHistory();
    const QList<TranslationHistoryRecord> records =
        store ? store->records() : QList<TranslationHistoryRecord>();
    const int count = int(records.size());

    // Rows that no longer exist give their cells back for reuse.
    while (m_rowViews.size() > count) {
        HistoryRowView* rowView = m_rowViews.takeLast();
        if (auto* cell =
                rowView->findChild<HistoryRecordCell*>(QString(), Qt::FindDirectChildrenOnly)) {
            cell->hide();
            cell->setParent(nullptr);
            m_reusableCells << cell;
        }
        delete rowView;
    }

    // The callbacks held by rows and cells go through this guarded pointer and do nothing once the
    // controller is gone.
    QPointer<HistoryController> self(this);
    for (int row = 0; row < count; ++row) {
        HistoryRowView* rowView = rowViewForRow(row);
        // Rows are only added or removed at the end, so an existing row view's rowIndex still
        // equals its position and it is kept as it is.
        if (!rowView) {
            rowView = new HistoryRowView;
            rowView->rowIndex = row;
            rowView->onClicked = [self](int clicked) {
                if (self)
                    self->selectRow(clicked);
            };
            auto* rowLayout = new QVBoxLayout(rowView);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            HistoryRecordCell* cell =
                m_reusableCells.isEmpty() ? new HistoryRecordCell : m_reusableCells.takeLast();
            cell->setObjectName(QStringLiteral("HistoryRecordCell"));
            rowLayout->addWidget(cell);
            cell->show();
            // Rows 0 to row - 1 already sit before it, so index row puts this one right after them
            // and ahead of the stretch.
            m_rowsLayout->insertWidget(row, rowView);
            m_rowViews << rowView;
        }
        // Every row is reconfigured, not only new ones: deleting record 0 shifts each later record
        // up by one row.
        cellForRow(row)->configure(records.at(row), row, [self](int tagged) {
            if (self)
                self->deleteButtonPressed(tagged);
        });
    }

    // Like a table's reload, the selected row stays where it was when it
    // still exists.
    if (m_selectedRow >= count)
        m_selectedRow = -1;
    for (HistoryRowView* rowView : std::as_const(m_rowViews))
        rowView->setSelected(rowView->rowIndex == m_selectedRow);
}

void HistoryController::didAttach() {
    view();
    // Subscribes only once while attached; the reload and empty-state update below run on every
    // attach, since changes made while detached were not followed.
    if (!m_historySubscription) {
        if (const auto store = m_services.translationHistory())
            m_historySubscription = Subscription(
                store, store->subscribe([this](TranslationHistoryEvent) { historyDidChange(); }));
    }
    reloadData();
    updateEmptyState();
}

void HistoryController::didDetach() {
    // Forgetting the id means that after a later attach, choosing the same record reopens it
    // again; deselectAll reopens nothing, since tableViewSelectionDidChange returns on row -1.
    m_historySubscription.reset();
    m_selectedRecordID.reset();
    deselectAll();
}

void HistoryController::historyDidChange() {
    reloadData();
    updateEmptyState();
    restoreSelection();
}

void HistoryController::restoreSelection() {
    if (!m_selectedRecordID)
        return;
    const auto store = m_services.translationHistory();
    const QList<TranslationHistoryRecord> records =
        store ? store->records() : QList<TranslationHistoryRecord>();
    // The record is looked up by id; the first match is selected and the search stops.
    for (int row = 0; row < records.size(); ++row) {
        if (records.at(row).id() == *m_selectedRecordID) {
            selectRow(row);
            return;
        }
    }
    // The chosen record is no longer in the store, so its id is forgotten.
    m_selectedRecordID.reset();
}

void HistoryController::selectRow(int row) {
    // Out-of-range rows and the row already selected are ignored, so a second click on the same
    // row does nothing.
    if (row < 0 || row >= m_rowViews.size() || row == m_selectedRow)
        return;
    setSelectedRow(row);
    tableViewSelectionDidChange();
}

void HistoryController::deselectAll() {
    if (m_selectedRow == -1)
        return;
    setSelectedRow(-1);
    tableViewSelectionDidChange();
}

void HistoryController::setSelectedRow(int row) {
    m_selectedRow = row;
    for (HistoryRowView* rowView : std::as_const(m_rowViews))
        rowView->setSelected(rowView->rowIndex == row);
}

void HistoryController::tableViewSelectionDidChange() {
    const int row = m_selectedRow;
    if (row < 0)
        return;
    const auto store = m_services.translationHistory();
    if (!store)
        return;
    const QList<TranslationHistoryRecord> records = store->records();
    // Guards against a store that has fewer records than the selected row number.
    if (row >= records.size())
        return;
    const TranslationHistoryRecord& record = records.at(row);
    // Re-selected after a change of the store: already reopened.
    if (m_selectedRecordID == record.id())
        return;
    m_selectedRecordID = record.id();
    // Reopening: the record's pair, then its source text through the
    // captured text, which the text screen takes and translates afresh.
    if (const auto translator = m_services.textTranslator())
        translator->setLanguages(record.sourceLanguage(), record.targetLanguage(), false);
    if (const auto state = m_services.appState())
        state->setCapturedText(record.sourceText());
}

void HistoryController::deleteButtonPressed(int row) {
    const auto store = m_services.translationHistory();
    if (!store || row < 0)
        return;
    const QList<TranslationHistoryRecord> records = store->records();
    if (row >= records.size())
        return;
    // Deletion goes through the store by id; the rows are updated by the subscription's
    // historyDidChange, or on the next attach when none is held.
    store->deleteRecord(records.at(row).id());
    if (const auto analytics = m_services.analytics())
        analytics->capture(QStringLiteral("Delete History Item"));
}
