#pragma once

#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerModel.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <array>
#include <functional>

class QKeyEvent;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The language picker: a search field over two sections, the suggested
// languages and all languages, each in three columns of cells read row by
// row. Two or more typed characters open a floating list of the languages
// whose English or display name begins with them. A click on any cell
// chooses that language for the picker's side and calls onDismiss. From
// the search field the arrows move a highlight over the cells shown and
// Return picks it, or the first result when nothing is highlighted. The
// owner keeps the controller and re-targets it with configure().
class LanguagePickerController : public FlowControllerBase<LanguagePickerEvent>,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSearchPanelMaxHeight = 260;

    explicit LanguagePickerController(std::shared_ptr<LanguagePickerModel> model,
                                      QObject* parent = nullptr);

    // Called after every pick; set by the owner.
    std::function<void()> onDismiss;

    // Re-targets the model, clears the search and rebuilds the sections.
    void configure(LanguageRole role, std::shared_ptr<LanguagePairState> pair);

    LanguagePickerModel& model() const { return *m_model; }

    // The views (tests): the search field, the cells of each column of a
    // section, and the search results while their panel is shown.
    QLineEdit* searchField() const { return m_searchField; }
    QList<QList<LanguageCell*>> suggestedColumns() const;
    QList<QList<LanguageCell*>> allColumns() const;
    bool isSearchResultsShown() const;
    QList<LanguageCell*> searchResultCells() const;
    QWidget* searchPanel() const { return m_searchOverlay; }
    LanguageCell* highlightedCell() const { return m_highlighted; }

    // Whether `language` is a result of the (lower-case) query: a prefix of
    // its English or display name; never the auto-detect item.
    static bool matchesQuery(const LanguageItem& language, const QString& query);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Columns = std::array<QPointer<QVBoxLayout>, kColumns>;

    LanguageCell* makeCell(const LanguageItem& language, QPalette::ColorRole textRole);
    void fillColumns(const Columns& columns, const QList<LanguageItem>& languages);
    void rebuildSuggested();
    void refreshCellStates();
    void scrollToTop();
    void textEdited(const QString& text);
    void search(const QString& text);
    void showSearchResults(const QList<LanguageItem>& results);
    void hideSearchResults();
    void makeSearchOverlay();
    void layoutSearchOverlay();
    void pick(const LanguageItem& language);
    // The cells shown now, row by row: the results, one a row, or the two
    // sections' rows across their columns. A disabled cell leaves a null in
    // its place, so each cell keeps its column; a row with no enabled cell
    // is left out.
    QList<QList<LanguageCell*>> navigableRows() const;
    void setHighlighted(LanguageCell* cell);
    void moveHighlight(int key);
    bool handleKey(const QKeyEvent& event);
    static QList<QList<LanguageCell*>> cellsOf(const Columns& columns);

    std::shared_ptr<LanguagePickerModel> m_model;
    QFont m_cellFont;
    QPointer<QLineEdit> m_searchField;
    QPointer<QScrollArea> m_rootContentScroll;
    QPointer<QLabel> m_suggestedTitle;
    QPointer<QLabel> m_allTitle;
    Columns m_suggestedColumns;
    Columns m_allColumns;
    QPointer<QFrame> m_searchOverlay;
    QPointer<QScrollArea> m_searchScroll;
    QPointer<QVBoxLayout> m_searchStack;
    QPointer<LanguageCell> m_highlighted;
};
