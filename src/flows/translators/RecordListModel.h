#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

// The rows of a screen's record table, one per record (anything with a QUuid
// `id`), in the order the screen model reports them. A changed list moves,
// adds or removes only the rows that differ, so the view keeps its selection
// and scrolling; a change of one record in place redraws only its row.
template <typename Record>
class RecordListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes the screen model's list; `changed` names the one record that
    // changed in place, when only one did.
    void setRecords(const QList<Record>& records,
                    const std::optional<QUuid>& changed = std::nullopt) {
        if (changed && records.size() == m_records.size()) {
            const int row = rowOf(*changed);
            if (row >= 0 && records[row].id == *changed) {
                recordChanging(m_records[row], records[row]);
                m_records = records;
                Q_EMIT this->dataChanged(this->index(row, 0),
                                         this->index(row, columnCount() - 1));
                return;
            }
        }
        bool sameOrder = records.size() == m_records.size();
        for (int row = 0; sameOrder && row < records.size(); ++row)
            sameOrder = records[row].id == m_records[row].id;
        if (sameOrder) {
            m_records = records;
            refreshRows();
            return;
        }

        QSet<QUuid> incoming;
        for (const Record& record : records)
            incoming.insert(record.id);
        QList<QUuid> kept, keptInNewOrder;
        for (const Record& record : std::as_const(m_records))
            if (incoming.contains(record.id))
                kept << record.id;
        for (const Record& record : records)
            if (m_rows.contains(record.id))
                keptInNewOrder << record.id;
        // Rows that swapped places: the list starts over.
        if (kept != keptInNewOrder) {
            this->beginResetModel();
            m_records = records;
            reindex();
            recordsReplaced();
            this->endResetModel();
            return;
        }
        // Rows that went, from the last up.
        for (int row = int(m_records.size()) - 1; row >= 0;) {
            if (incoming.contains(m_records[row].id)) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !incoming.contains(m_records[first - 1].id))
                --first;
            this->beginRemoveRows({}, first, row);
            for (int i = row; i >= first; --i)
                recordRemoved(m_records[i].id);
            m_records.remove(first, row - first + 1);
            this->endRemoveRows();
            row = first - 1;
        }
        reindex();
        // Rows that came, in their places.
        for (int row = 0; row < records.size();) {
            if (row < m_records.size() && m_records[row].id == records[row].id) {
                ++row;
                continue;
            }
            int last = row;
            while (last + 1 < records.size() && !m_rows.contains(records[last + 1].id))
                ++last;
            this->beginInsertRows({}, row, last);
            for (int i = row; i <= last; ++i)
                m_records.insert(i, records[i]);
            this->endInsertRows();
            row = last + 1;
        }
        m_records = records;
        reindex();
        refreshRows();
    }

    const QList<Record>& records() const { return m_records; }
    int rowOf(const QUuid& id) const { return m_rows.value(id, -1); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_records.size());
    }

    // Every row is drawn again.
    void refreshRows() {
        if (!m_records.isEmpty())
            Q_EMIT this->dataChanged(this->index(0, 0),
                                     this->index(int(m_records.size()) - 1, columnCount() - 1));
    }

protected:
    // Told of a record about to change in place, of one whose row goes, and
    // of a list that starts over.
    virtual void recordChanging(const Record& before, const Record& after) {
        Q_UNUSED(before);
        Q_UNUSED(after);
    }
    virtual void recordRemoved(const QUuid& id) { Q_UNUSED(id); }
    virtual void recordsReplaced() {}

    QList<Record> m_records;

private:
    void reindex() {
        m_rows.clear();
        m_rows.reserve(m_records.size());
        for (int row = 0; row < m_records.size(); ++row)
            m_rows.insert(m_records[row].id, row);
    }

    QHash<QUuid, int> m_rows;
};
