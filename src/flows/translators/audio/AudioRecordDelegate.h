#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

// Draws the cells of the audio screen's file table: a text 4 points inside
// the cell's edges, centred vertically and cut at its end with "…", in the
// font and colour its row gives; in the actions column the row's one
// button (its symbol in the secondary label colour, 16 points inside the
// trailing edge). A selected row is filled with the primary colour (a
// deeper shade of it in dark), also while the window is not active, and
// its text and symbol take the label colour so they read on that fill.
class AudioRecordDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 16;
    static constexpr int kButtonPadding = 3;
    static constexpr int kTrailingInset = 16;
    static constexpr int kTextInset = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the actions cell `cell` has its button.
    static QRect buttonRect(const QRect& cell);
    // The fill of a selected row in `palette`'s appearance.
    static QColor selectionColor(const QPalette& palette);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The button's symbol in `colour`, made once per name and colour.
    QIcon symbol(const QString& name, const QColor& colour) const;

    mutable QHash<QString, QIcon> m_icons;
};
