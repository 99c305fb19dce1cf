#pragma once

#include <QList>
#include <QWidget>

// A container whose Tab and Shift+Tab visit the controls inside it in the
// order a page is read: row by row from the top, each row from the left,
// wherever the controls were made and however the layout changes.
class ReadingOrderView : public QWidget {
    Q_OBJECT
public:
    explicit ReadingOrderView(QWidget* parent = nullptr);

    // The controls Tab reaches now, in reading order: shown, enabled and
    // taking the focus from Tab, in this view's window.
    QList<QWidget*> tabStops() const;

protected:
    bool focusNextPrevChild(bool next) override;
};
