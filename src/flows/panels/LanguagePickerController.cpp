/*
 * Builds and drives the language picker view. loadView lays out a search field above a scroll area
 * with two titled sections, each split into kColumns column layouts that are filled round-robin.
 * viewDidLoad fills the sections from the model, and configure later re-targets the model and
 * rebuilds them, keeping the suggested cells that still apply. Edits in the field go through
 * textEdited to search, which shows or hides a floating results panel that is created on first
 * use. Key presses on the field are filtered to move a highlight over navigableRows and to pick.
 * Each pick updates the model and then calls onDismiss.
 */
#include "flows/panels/LanguagePickerController.h"

#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/panels/LanguageCell.h"
#include "resources/Localizable.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The mark goes to the entries that read as the chosen one: "English" and
// "English (United States)" share code and name, yet only one was chosen.
bool showsAsSelected(const LanguageItem& selected, const LanguageItem& language) {
    return LanguageItem::isSameItem(selected, language) &&
           selected.localizedName() == language.localizedName();
}

constexpr int kSearchPanelInset = 16;
constexpr int kSearchPanelGap = 8;

// The thin rule between two columns of a section; follows light and dark.
class SeparatorLine : public QWidget {
public:
    // Only the width is fixed; the row layout stretches the height to the section's tallest
    // column.
    explicit SeparatorLine(QWidget* parent = nullptr) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor color = palette().color(QPalette::WindowText);
        // WindowText at 15% alpha instead of a fixed colour.
        color.setAlphaF(0.15);
        QPainter(this).fillRect(rect(), color);
    }
};

// User-perceived characters, as the search counts them.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0 and returns -1 after the last boundary, so each positive
    // return closes one grapheme: an empty string counts 0, and "e" plus a combining accent counts
    // 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void clearLayout(QVBoxLayout* layout) {
    if (!layout)
        return;
    // Each widget is hidden at once but only deleted from the event loop, so a cell whose click
    // handler leads here is not destroyed under that handler. Items that are not widgets, such as
    // nested layouts, are simply deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

LanguagePickerController::LanguagePickerController(std::shared_ptr<LanguagePickerModel> model,
                                                   QObject* parent)
    : FlowControllerBase(model, parent), m_model(std::move(model)),
      m_cellFont(SystemFont::font(13)) {}

QWidget* LanguagePickerController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("languagePicker"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    m_searchField = new QLineEdit(root);
    m_searchField->setClearButtonEnabled(true);
    column->addWidget(m_searchField);

    // Resizable content takes the viewport's width, and cells ignore their width hint, so the
    // horizontal bar is never needed.
    m_rootContentScroll = new QScrollArea(root);
    m_rootContentScroll->setFrameShape(QFrame::NoFrame);
    m_rootContentScroll->setWidgetResizable(true);
    m_rootContentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rootContentScroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 12);
    stack->setSpacing(12);

    // Each column sits in a holder with a trailing stretch, so a shorter column keeps its cells
    // packed at the top. Separators go only between columns: with 3 columns there are 2.
    const auto makeSection = [&](QPointer<QLabel>& title, Columns& columns) {
        title = new QLabel(content);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        stack->addWidget(title);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (int i = 0; i < kColumns; ++i) {
            if (i > 0)
                row->addWidget(new SeparatorLine(content));
            auto* columnLayout = new QVBoxLayout;
            columnLayout->setSpacing(2);
            auto* holder = new QVBoxLayout;
            holder->addLayout(columnLayout);
            holder->addStretch(1);
            row->addLayout(holder, 1);
            columns[i] = columnLayout;
        }
        stack->addLayout(row);
    };
    makeSection(m_suggestedTitle, m_suggestedColumns);
    makeSection(m_allTitle, m_allColumns);
    stack->addStretch(1);
    m_rootContentScroll->setWidget(content);
    column->addWidget(m_rootContentScroll, 1);
    // The root's Show and Resize events are caught in eventFilter, to focus the field and to
    // reposition the results panel.
    root->installEventFilter(this);
    return root;
}

void LanguagePickerController::viewDidLoad() {
    FlowControllerBase::viewDidLoad();
    m_searchField->setPlaceholderText(localized(Localizable::searchLanguage()));
    m_suggestedTitle->setText(localized(Localizable::suggested()));
    m_allTitle->setText(localized(Localizable::allLanguages()));
    // textEdited fires only for user edits, so the setText(QString()) in configure starts no
    // search.
    connect(m_searchField, &QLineEdit::textEdited, this, &LanguagePickerController::textEdited);
    m_searchField->installEventFilter(this);
    fillColumns(m_suggestedColumns, m_model->suggestedLanguages());
    fillColumns(m_allColumns, m_model->languages());
    // Deferred to the event loop, after the cells just added have been laid out.
    QTimer::singleShot(0, this, &LanguagePickerController::scrollToTop);
}

LanguageCell* LanguagePickerController::makeCell(const LanguageItem& language,
                                                 QPalette::ColorRole textRole) {
    // Created without a parent; the layout it is added to reparents it.
    auto* cell = new LanguageCell(language, m_cellFont, textRole);
    // Through the guarded pointer, a click that arrives after the controller is destroyed does
    // nothing.
    const QPointer<LanguagePickerController> self(this);
    cell->onClick = [self](const LanguageItem& item) {
        if (self)
            self->pick(item);
    };
    return cell;
}

void LanguagePickerController::fillColumns(const Columns& columns,
                                           const QList<LanguageItem>& languages) {
    for (const auto& column : columns)
        clearLayout(column);
    const LanguageItem selected = m_model->selectedLanguage();
    for (qsizetype i = 0; i < languages.size(); ++i) {
        LanguageCell* cell = makeCell(languages[i], QPalette::WindowText);
        cell->setSelected(showsAsSelected(selected, languages[i]));
        // Round-robin: item i goes to column i % 3, so items 0, 1 and 2 form row 0 and item 3
        // starts row 1 in column 0. Only the rightmost columns can run short.
        if (QVBoxLayout* column = columns[i % kColumns])
            column->addWidget(cell);
    }
}

void LanguagePickerController::configure(LanguageRole role,
                                         std::shared_ptr<LanguagePairState> pair) {
    m_model->configure(role, std::move(pair));
    // Before the view exists only the model changes; viewDidLoad fills the sections from it later.
    if (!isViewLoaded())
        return;
    m_searchField->setText(QString());
    // Cleared before the rebuild, because the highlighted cell may be deleted by it.
    setHighlighted(nullptr);
    hideSearchResults();
    rebuildSuggested();
    fillColumns(m_allColumns, m_model->languages());
    // Neither rebuild sets the disabled flag, so the auto-detect cell's state and all the
    // checkmarks are applied here, across both sections.
    refreshCellStates();
    QTimer::singleShot(0, this, &LanguagePickerController::scrollToTop);
}

void LanguagePickerController::rebuildSuggested() {
    // Cells of languages that stay suggested are kept as they are.
    QHash<QString, LanguageCell*> existing;
    // Keyed by code, so if two suggested cells share a code only the last one is kept. take()
    // removes each cell that is reused, so whatever is left in existing afterwards is dropped.
    for (const auto& column : cellsOf(m_suggestedColumns))
        for (LanguageCell* cell : column)
            existing.insert(cell->languageItem().code(), cell);
    QList<LanguageCell*> cells;
    for (const LanguageItem& language : m_model->suggestedLanguages()) {
        if (LanguageCell* kept = existing.take(language.code()))
            cells << kept;
        else
            cells << makeCell(language, QPalette::WindowText);
    }
    for (const auto& column : m_suggestedColumns) {
        if (!column)
            continue;
        // Only the layout items are deleted, not their widgets, so the kept cells survive to be
        // added again.
        while (QLayoutItem* item = column->takeAt(0))
            delete item;
    }
    for (LanguageCell* dropped : std::as_const(existing)) {
        dropped->hide();
        dropped->setParent(nullptr);
        dropped->deleteLater();
    }
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (QVBoxLayout* column = m_suggestedColumns[i % kColumns])
            column->addWidget(cells[i]);
}

void LanguagePickerController::refreshCellStates() {
    const LanguageItem selected = m_model->selectedLanguage();
    const bool offersAuto = m_model->offersAutoDetect();
    for (const Columns* columns : {&m_suggestedColumns, &m_allColumns})
        for (const auto& column : cellsOf(*columns))
            for (LanguageCell* cell : column) {
                cell->setSelected(showsAsSelected(selected, cell->languageItem()));
                // Only the auto-detect cell's enabled state depends on the model; every other cell
                // keeps its disabled flag.
                if (cell->languageItem() == LanguageItem::autoDetect())
                    cell->setDisabled(!offersAuto);
            }
}

void LanguagePickerController::scrollToTop() {
    if (m_rootContentScroll)
        m_rootContentScroll->verticalScrollBar()->setValue(0);
}

void LanguagePickerController::textEdited(const QString& text) {
    setHighlighted(nullptr);
    // Below two graphemes the results close instead of listing almost every language. Counting
    // graphemes makes one accented or combined character count as one.
    if (graphemeCount(text) < 2)
        hideSearchResults();
    else
        search(text);
}

bool LanguagePickerController::matchesQuery(const LanguageItem& language, const QString& query) {
    if (language == LanguageItem::autoDetect())
        return false;
    return language.name().toLower().startsWith(query) ||
           language.localizedName().toLower().startsWith(query);
}

void LanguagePickerController::search(const QString& text) {
    // Lower-cased once here; matchesQuery expects a lower-case query. The results keep the model's
    // order.
    const QString query = text.toLower();
    QList<LanguageItem> results;
    for (const LanguageItem& language : m_model->languages())
        if (matchesQuery(language, query))
            results << language;
    // No match hides the panel instead of showing an empty one.
    if (results.isEmpty())
        hideSearchResults();
    else
        showSearchResults(results);
}

void LanguagePickerController::showSearchResults(const QList<LanguageItem>& results) {
    if (!m_searchOverlay)
        makeSearchOverlay();
    if (!m_searchStack)
        return;
    // Any earlier results are removed before the new ones are added.
    clearLayout(m_searchStack);
    const LanguageItem selected = m_model->selectedLanguage();
    for (const LanguageItem& language : results) {
        // The accent as text: the link blue, which keeps its reading
        // contrast on the dark background where the selection blue does not.
        LanguageCell* cell = makeCell(language, QPalette::Link);
        cell->setSelected(showsAsSelected(selected, language));
        m_searchStack->addWidget(cell);
        // Shown now, not from the event loop, so the list's height counts it.
        cell->show();
    }
    // raise keeps the panel above the scroll area, which shares its parent. The layout runs after
    // the cells are shown, so their heights count.
    m_searchOverlay->show();
    m_searchOverlay->raise();
    layoutSearchOverlay();
}

void LanguagePickerController::hideSearchResults() {
    if (m_searchOverlay)
        m_searchOverlay->hide();
}

void LanguagePickerController::makeSearchOverlay() {
    // Parented to the view but not placed in any layout, so layoutSearchOverlay positions it by
    // hand.
    auto* panel = new QFrame(view());
    panel->setObjectName(QStringLiteral("languageSearchResults"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    // A black shadow at 35% alpha, blurred 12 pixels and offset 4 pixels down.
    shadow->setColor(QColor(0, 0, 0, qRound(0.35 * 255)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    panel->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, kSearchPanelInset, 0, kSearchPanelInset);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // As tall as the panel gives it, however short the list: the panel
    // follows the list, so a short list neither leaves an empty strip nor
    // scrolls.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget;
    auto* stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Results pack at the top when the scroll area is taller than the list.
    stack->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    layout->addWidget(scroll);
    m_searchOverlay = panel;
    m_searchScroll = scroll;
    m_searchStack = stack;
    // Hidden until the first results are shown.
    panel->hide();
}

void LanguagePickerController::layoutSearchOverlay() {
    if (!m_searchOverlay || !m_searchField || !m_searchStack)
        return;
    const QRect field = m_searchField->geometry();
    // The list, its insets above and below and the panel's own frame.
    const int listHeight = m_searchStack->sizeHint().height();
    // For example, 5 results of 23 pixels give a list hint of 115; adding 2 × 16 for the insets
    // and 2 × 1 for a one-pixel frame gives 149, under the 260 cap. A longer list stops at 260 and
    // scrolls.
    const int height = qMin(kSearchPanelMaxHeight,
                            listHeight + 2 * kSearchPanelInset + 2 * m_searchOverlay->frameWidth());
    // QRect::bottom is one less than top plus height, hence the + 1 before the 8-pixel gap. The
    // panel takes the field's left edge and width.
    m_searchOverlay->setGeometry(field.left(), field.bottom() + 1 + kSearchPanelGap, field.width(),
                                 height);
}

bool LanguagePickerController::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: while the field is being destroyed it is no
    // longer a line edit, and the guarded pointer must not be read then.
    if (event->type() == QEvent::KeyPress && watched == m_searchField &&
        handleKey(*static_cast<QKeyEvent*>(event)))
        return true;
    // While the panel is shown, a resize of the view moves it with the field.
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize && m_searchOverlay &&
        m_searchOverlay->isVisible())
        layoutSearchOverlay();
    // Shown: the keys typed from now on go to the search.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show && m_searchField) {
        // Activating the window too makes the focused field receive the keys.
        m_searchField->setFocus(Qt::PopupFocusReason);
        m_searchField->window()->activateWindow();
    }
    return FlowControllerBase::eventFilter(watched, event);
}

QList<QList<LanguageCell*>> LanguagePickerController::navigableRows() const {
    QList<QList<LanguageCell*>> rows;
    // A disabled cell becomes null instead of being removed, so the other cells keep their column
    // index.
    const auto keep = [&rows](QList<LanguageCell*> row) {
        bool any = false;
        for (LanguageCell*& cell : row) {
            if (cell->isDisabled())
                cell = nullptr;
            else
                any = true;
        }
        if (any)
            rows << row;
    };
    if (isSearchResultsShown()) {
        for (LanguageCell* cell : searchResultCells())
            keep({cell});
        return rows;
    }
    // Each section's rows, read across its columns.
    for (const auto& columns : {suggestedColumns(), allColumns()}) {
        // Row r takes the r-th cell of each column. Since only the rightmost columns run short,
        // the indices in a shorter row still match the columns. The loop ends at the first row to
        // which no column contributes.
        for (qsizetype r = 0;; ++r) {
            QList<LanguageCell*> row;
            bool any = false;
            for (const auto& column : columns)
                if (r < column.size()) {
                    row << column.at(r);
                    any = true;
                }
            if (!any)
                break;
            keep(row);
        }
    }
    return rows;
}

void LanguagePickerController::setHighlighted(LanguageCell* cell) {
    if (m_highlighted == cell)
        return;
    if (m_highlighted)
        m_highlighted->setHighlighted(false);
    m_highlighted = cell;
    if (!cell)
        return;
    cell->setHighlighted(true);
    QScrollArea* scroll = isSearchResultsShown() ? m_searchScroll.data() : m_rootContentScroll.data();
    // A 4-pixel vertical margin keeps the highlighted cell clear of the scroll area's edge.
    if (scroll)
        scroll->ensureWidgetVisible(cell, 0, 4);
}

void LanguagePickerController::moveHighlight(int key) {
    const QList<QList<LanguageCell*>> rows = navigableRows();
    if (rows.isEmpty())
        return;
    const auto at = [&rows](qsizetype r, qsizetype c) -> LanguageCell* {
        return c >= 0 && c < rows[r].size() ? rows[r][c] : nullptr;
    };
    // The enabled cell of row `r` nearest to column `c`, the left one first.
    const auto nearest = [&](qsizetype r, qsizetype c) -> LanguageCell* {
        // Tries c, then c - 1 and c + 1, then c - 2 and c + 2, and so on; the bound size + c lets
        // c + d reach the last index. For row [null, A, B] from c = 0: d = 0 finds null, and d = 1
        // tries -1, then 1, giving A.
        for (qsizetype d = 0; d < rows[r].size() + c; ++d)
            for (const qsizetype x : {c - d, c + d})
                if (LanguageCell* cell = at(r, x))
                    return cell;
        return nullptr;
    };
    qsizetype row = -1;
    qsizetype column = 0;
    // Finds the highlighted cell's row and column; a null highlight, or a cell no longer in the
    // rows, leaves row at -1.
    for (qsizetype r = 0; r < rows.size() && row < 0; ++r)
        if (const qsizetype c = m_highlighted ? rows[r].indexOf(m_highlighted.data()) : -1; c >= 0)
            row = r, column = c;
    if (row < 0) {
        // With no current position, any arrow goes to the first enabled cell of the first row;
        // keep guarantees that this row has one.
        setHighlighted(nearest(0, 0));
        return;
    }
    LanguageCell* target = nullptr;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The next row up or down with a cell in this column, past disabled
        // cells; where the column has none left, the adjacent row's cell
        // nearest to it (a shorter last row).
        const qsizetype step = key == Qt::Key_Up ? -1 : 1;
        // From row 2, column 2, Down skips the rows whose column 2 is null or missing. Only when
        // no row below has such a cell does it fall back to the nearest cell in row 3.
        for (qsizetype r = row + step; r >= 0 && r < rows.size() && !target; r += step)
            target = at(r, column);
        if (!target && row + step >= 0 && row + step < rows.size())
            target = nearest(row + step, column);
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Reading order, row after row.
        const qsizetype step = key == Qt::Key_Left ? -1 : 1;
        // Right from the last cell of a row wraps to column 0 of the next row; null cells are
        // skipped because at returns null and c keeps moving. Past the first or last row there is
        // no target, so the highlight stays.
        for (qsizetype r = row, c = column + step; r >= 0 && r < rows.size() && !target;) {
            if (c < 0 || c >= rows[r].size()) {
                r += step;
                if (r < 0 || r >= rows.size())
                    break;
                c = step > 0 ? 0 : rows[r].size() - 1;
                continue;
            }
            target = at(r, c);
            c += step;
        }
        break;
    }
    default:
        return;
    }
    if (target)
        setHighlighted(target);
}

bool LanguagePickerController::handleKey(const QKeyEvent& event) {
    // With any modifier but the keypad one, such as Shift or Ctrl, the field handles the key
    // itself, so Shift+Left still selects text.
    if (event.modifiers() & ~(Qt::KeypadModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveHighlight(event.key());
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // In a list of results, or while typing, the arrows edit the search.
        if (isSearchResultsShown() || (!m_highlighted && !m_searchField->text().isEmpty()))
            return false;
        moveHighlight(event.key());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        LanguageCell* cell = m_highlighted;
        // With nothing highlighted in the results, Return picks the first enabled result.
        if (!cell && isSearchResultsShown())
            if (const QList<QList<LanguageCell*>> rows = navigableRows(); !rows.isEmpty())
                cell = rows.first().first(); // a result row holds one enabled cell
        if (cell && !cell->isDisabled())
            pick(cell->languageItem());
        // Return is consumed even when nothing is picked, so the field does not act on it.
        return true;
    }
    default:
        return false;
    }
}

void LanguagePickerController::pick(const LanguageItem& language) {
    m_model->select(language);
    // A local copy is called, so the owner can reset onDismiss from inside it.
    if (const auto dismiss = onDismiss)
        dismiss();
}

bool LanguagePickerController::isSearchResultsShown() const {
    // isHidden checks only an explicit hide, so the results count as shown even while the view
    // itself is off screen.
    return m_searchOverlay && !m_searchOverlay->isHidden();
}

QList<LanguageCell*> LanguagePickerController::searchResultCells() const {
    QList<LanguageCell*> cells;
    if (!m_searchStack)
        return cells;
    for (int i = 0; i < m_searchStack->count(); ++i)
        if (auto* cell = qobject_cast<LanguageCell*>(m_searchStack->itemAt(i)->widget()))
            cells << cell;
    return cells;
}

QList<QList<LanguageCell*>> LanguagePickerController::cellsOf(const Columns& columns) {
    QList<QList<LanguageCell*>> result;
    for (const auto& column : columns) {
        QList<LanguageCell*> cells;
        // A layout that no longer exists yields an empty list, so the result always has kColumns
        // entries.
        if (column)
            for (int i = 0; i < column->count(); ++i)
                if (auto* cell = qobject_cast<LanguageCell*>(column->itemAt(i)->widget()))
                    cells << cell;
        result << cells;
    }
    return result;
}

QList<QList<LanguageCell*>> LanguagePickerController::suggestedColumns() const {
    return cellsOf(m_suggestedColumns);
}

QList<QList<LanguageCell*>> LanguagePickerController::allColumns() const {
    return cellsOf(m_allColumns);
}
