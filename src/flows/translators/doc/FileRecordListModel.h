#pragma once

#include "flows/translators/RecordListModel.h"
#include "flows/translators/doc/FileRecord.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

// The rows of the document screen's file list: one per record, newest
// first, in the columns date, source file, translated file, status and
// actions. It holds the list as the screen model last reported it; a change
// of one record updates only that record's row, and a changed list adds or
// removes only the rows that differ.
class FileRecordListModel final : public RecordListModel<FileRecord> {
    Q_OBJECT
public:
    enum Column { dateColumn, sourceFileColumn, translatedFileColumn, statusColumn, actionsColumn };
    static constexpr int kColumnCount = 5;
    // What a row's button does.
    enum class Action { abort, retry, remove };
    enum Role {
        // The FileRecordCell::Tone of the main text, as an int.
        ToneRole = Qt::UserRole + 1,
        // The language under a file name.
        SecondaryTextRole,
        // Whether a click on the cell does something (a link, a failure's
        // message); the pointer then shows a hand.
        ClickableRole,
        // The failure message a click on the status shows.
        ErrorMessageRole,
        // The status runs an indeterminate bar instead of its text.
        BusyRole,
        // The bar's phase, 0 to 1.
        BusyPhaseRole,
        // The actions column: the button's symbol and its Action (an int).
        SymbolRole,
        ActionRole,
        RecordIDRole,
    };

    explicit FileRecordListModel(QObject* parent = nullptr);

    // Moves the indeterminate bars on; rows `first` to `last` are redrawn.
    void advanceBusyPhase(int first, int last);
    bool hasBusyRows() const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // When a file was added: the medium date and the short time of the
    // user's locale ("Dec 14, 2026, 7:30 AM").
    static QString dateText(double addedDate);

private:
    double m_busyPhase = 0;
};
