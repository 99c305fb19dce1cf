#pragma once

#include "flows/translators/doc/FileRecord.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>

class Popover;

// Draws the cells of the document screen's file list; the same delegate
// serves all five columns and draws each from what its row's model gives
// (FileRecordListModel): the date; a file's name as a link with its
// language below; the status as coloured text, or a running bar while the
// server gives no progress; and the row's one button (abort, retry or
// delete). A failure's message opens in a popover under the status.
class FileRecordCell final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The colour a text is drawn in; resolved against the current palette.
    enum class Tone { label, secondary, tertiary, link, blue, green, red, orange };
    static constexpr int kInset = 4;
    static constexpr int kButtonSize = 28;

    explicit FileRecordCell(QObject* parent = nullptr);
    ~FileRecordCell() override;

    // The status's text as the status column shows it ("" while the bar runs).
    static QString statusText(const FileTranslationStatus& status);
    // The percentage of a progress between 0 and 1, truncated toward zero.
    static int percent(double progress);
    static QColor toneColor(Tone tone, const QPalette& palette);
    // Where the actions cell `cell` has its button.
    static QRect buttonRect(const QRect& cell);
    // Where the main text of a cell is drawn.
    static QRect primaryTextRect(const QStyleOptionViewItem& option, const QModelIndex& index);
    // The main text as drawn: cut at its end with "…" when it is too long.
    static QString shownPrimaryText(const QStyleOptionViewItem& option, const QModelIndex& index);

    // Shows `message` as plain text in a popover under `anchor` (in `view`).
    void showErrorPopover(const QString& message, QWidget* view, const QRect& anchor);
    Popover* errorPopover() const { return m_popover; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintButton(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
    void paintBusyBar(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    QIcon symbol(const QString& name, const QColor& colour) const;

    Popover* m_popover = nullptr;
    QPointer<QWidget> m_popoverContent;
    mutable QHash<QString, QIcon> m_icons;
};
