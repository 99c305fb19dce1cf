#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QLayout>
#include <QList>
#include <QPointer>
#include <functional>

// The layout of a bar: every view spans the bar's height; horizontally it
// sits at the leading edge, in the centre, at the trailing edge, across the
// whole width, or centred on another container of the window (kept there as
// that container moves or resizes). Except across the whole width, a view
// keeps the width its content asks for.
class BarLayout : public QLayout {
    Q_OBJECT
public:
    // `containerLookup` gives the window's container for an identifier
    // (used by the centred-on-a-container placement).
    explicit BarLayout(QWidget* bar, std::function<QWidget*(ContainerID)> containerLookup);
    ~BarLayout() override;

    void addWidget(QWidget* widget, const BarPlacement& placement);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QLayoutItem* item;
        BarPlacement placement;
    };
    QList<Entry> m_items;
    std::function<QWidget*(ContainerID)> m_containerLookup;
    QList<QPointer<QWidget>> m_watched;
};

// Every view fills the whole container; the one added last is on top.
class FillLayout : public QLayout {
    Q_OBJECT
public:
    explicit FillLayout(QWidget* container);
    ~FillLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

private:
    QList<QLayoutItem*> m_items;
};
