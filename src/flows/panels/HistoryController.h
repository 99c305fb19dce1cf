#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"
#include "services/history/TranslationHistoryRecord.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;

// Writes a history date: the time alone for today, month and day for this
// year, with the year for earlier years; always a 24-hour clock.
class HistoryDateFormatter {
public:
    explicit HistoryDateFormatter(QLocale locale = QLocale());

    // `now` decides what "today" and "this year" are, in local time.
    QString format(const QDateTime& date,
                   const QDateTime& now = QDateTime::currentDateTime()) const;
    // The pattern used for `date` seen from `now`.
    static QString pattern(const QDateTime& date, const QDateTime& now);

private:
    QLocale m_locale;
};

// The background of one history row: a stripe on even rows, a highlight
// when selected, a thin separator below every row. Clicking it selects it.
class HistoryRowView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryRowView(QWidget* parent = nullptr);

    int rowIndex = 0;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Called when the user clicks the row.
    std::function<void(int row)> onClicked;

    // The stripe's colour for this row, or none (tests).
    std::optional<QColor> backgroundFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_selected = false;
};

// One history record in the list: date and language pair, then the source
// text and its translation (each at most two lines), and a delete button.
class HistoryRecordCell : public QWidget {
    Q_OBJECT
public:
    explicit HistoryRecordCell(QWidget* parent = nullptr);

    // Fills the cell with `record`; the delete button then calls `onDelete`
    // with `row`.
    void configure(const TranslationHistoryRecord& record, int row,
                   std::function<void(int row)> onDelete);

    // The formatter shared by all cells, made on first use with the user's
    // locale.
    static const HistoryDateFormatter& dateFormatter();
    static QString formatDate(const QDateTime& date);

    QLabel* dateLabel() const { return m_dateLabel; }
    QLabel* languageLabel() const { return m_languageLabel; }
    QLabel* sourceLabel() const { return m_sourceLabel; }
    QLabel* targetLabel() const { return m_targetLabel; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    int tag() const { return m_tag; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void setupViews();
    void tintDeleteButton();

    QLabel* m_dateLabel = nullptr;
    QLabel* m_languageLabel = nullptr;
    QLabel* m_sourceLabel = nullptr;
    QLabel* m_targetLabel = nullptr;
    QToolButton* m_deleteButton = nullptr;
    int m_tag = 0;
    std::function<void(int)> m_onDelete;
};

// The translation history side panel: the records of the history store,
// newest first. Choosing a row reopens that translation in the text
// translation screen; a row's delete button removes it from the history.
// It keeps no copy of the records: every count and row reads the store.
// While attached it follows the store's changes.
class HistoryController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::slide(ContainerID::rightSlide);

    explicit HistoryController(ScreenServices services, QObject* parent = nullptr);
    ~HistoryController() override;

    void didAttach() override;
    void didDetach() override;

    // The list, as the table shows it.
    int numberOfRows() const;
    // The cell and row view of a row now shown; null for any other row.
    HistoryRecordCell* cellForRow(int row) const;
    HistoryRowView* rowViewForRow(int row) const;
    // The selected row, or -1.
    int selectedRow() const { return m_selectedRow; }
    // Selects a row as a click does (the selection is replaced); a change
    // of selection reopens the chosen record.
    void selectRow(int row);
    void deselectAll();

    // Removes the record of that row from the history.
    void deleteButtonPressed(int row);

    std::optional<QUuid> selectedRecordID() const { return m_selectedRecordID; }
    bool isSubscribed() const { return bool(m_historySubscription); }

    QLabel* emptyLabel() const { return m_emptyLabel; }
    QScrollArea* scrollView() const { return m_scrollView; }

protected:
    void viewDidLoad() override;

private:
    void setupTableView();
    void setupEmptyLabel();
    void updateEmptyState();
    void reloadData();
    void historyDidChange();
    void restoreSelection();
    void tableViewSelectionDidChange();
    void setSelectedRow(int row);

    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_tableView;
    QPointer<QLabel> m_emptyLabel;
    std::optional<QUuid> m_selectedRecordID;

    QVBoxLayout* m_rowsLayout = nullptr;
    QList<HistoryRowView*> m_rowViews;
    // Cells not in use, kept for the next reload.
    QList<HistoryRecordCell*> m_reusableCells;
    int m_selectedRow = -1;

private:
    ScreenServices m_services;
    Subscription m_historySubscription;
};
