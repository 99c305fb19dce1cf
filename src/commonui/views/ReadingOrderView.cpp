/*
 * Gives Tab a reading order. `tabStops` gathers the eligible controls with their global
 * rectangles, sorts them by top, splits them into rows and sorts each row by left.
 * `focusNextPrevChild` finds the focused stop in that list and moves one step, wrapping at either
 * end.
 */
#include "commonui/views/ReadingOrderView.h"

#include <QApplication>
#include <algorithm>

ReadingOrderView::ReadingOrderView(QWidget* parent) : QWidget(parent) {}

QList<QWidget*> ReadingOrderView::tabStops() const {
    struct Stop {
        QWidget* widget;
        QRect rect;
    };
    QList<Stop> stops;
    for (QWidget* widget : findChildren<QWidget*>()) {
        // Skipped here: controls in another window, hidden or disabled ones, ones Tab cannot
        // focus, and ones that pass their focus to a proxy.
        if (widget->window() != window() || !widget->isVisible() || !widget->isEnabled() ||
            !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        // Global rectangles let controls under different parents be compared.
        stops.append({widget, QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())});
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.rect.top() < b.rect.top(); });
    // Rows: a control whose middle lies above the bottom of the row's first
    // control stands on that row.
    QList<QWidget*> ordered;
    for (qsizetype start = 0; start < stops.size();) {
        const int rowBottom = stops[start].rect.bottom();
        qsizetype end = start + 1;
        // Suppose a row's first control spans tops 10 to 40. A control at top 20 with height 30
        // has its centre at 34, so it joins the row. One at top 45 starts the next row.
        while (end < stops.size() && stops[end].rect.center().y() <= rowBottom)
            ++end;
        // A stable sort keeps controls with the same left edge in their top-down order.
        std::stable_sort(stops.begin() + start, stops.begin() + end,
                         [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        for (qsizetype i = start; i < end; ++i)
            ordered << stops[i].widget;
        start = end;
    }
    return ordered;
}

bool ReadingOrderView::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    // The stop that holds the focus, or the one whose part holds it.
    qsizetype current = -1;
    // This walks up from the focus widget, so focus inside a part of a stop counts as that stop.
    for (QWidget* focus = QApplication::focusWidget(); focus && current < 0;
         focus = focus->parentWidget())
        current = stops.indexOf(focus);
    const qsizetype count = stops.size();
    // With 4 stops, Tab from index 3 wraps to 0, and Shift+Tab from 0 gives (0 + 3) % 4 = 3.
    const qsizetype target = current < 0 ? (next ? 0 : count - 1)
                                         : (current + (next ? 1 : count - 1)) % count;
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
