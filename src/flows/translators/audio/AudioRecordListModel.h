#pragma once

#include "flows/translators/RecordListModel.h"
#include "services/audio/AudioRecord.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <optional>

// The rows of the audio screen's file table: one per record, newest first,
// in the columns date, source file, size, status and actions. It holds the
// list as the screen model last reported it; a change of one record
// updates only that record's row, and a changed list moves, adds or removes
// only the rows that differ, so the view keeps its selection and scrolling.
// Whether a record's file is still there is asked when its row is first
// shown and again when its job changes state, never on every report.
class AudioRecordListModel final : public RecordListModel<AudioRecord> {
    Q_OBJECT
public:
    enum Column { dateColumn, sourceFileColumn, sizeColumn, statusColumn, actionsColumn };
    static constexpr int kColumnCount = 5;
    enum Role {
        // LabelColors::Level of the cell's text, as an int.
        ColorLevelRole = Qt::UserRole + 1,
        // The symbol of the actions column's button.
        SymbolRole,
        // Whether the button aborts (else it deletes).
        AbortsRole,
        RecordIDRole,
    };

    explicit AudioRecordListModel(QObject* parent = nullptr);

    // The frame the transcribing statuses end with; the status cells of
    // transcribing rows from `first` to `last` are redrawn with it.
    void setSpinnerFrame(int frame, int first, int last);
    int spinnerFrame() const { return m_spinnerFrame; }
    // Forgets what is known of the records' files; they are looked at again
    // when their rows are next shown.
    void recheckFiles();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // ---- Texts of the rows
    static const QStringList& spinnerFrames();
    static QString statusText(const AudioTranscriptionStatusValue& status, int spinnerFrame);
    // Time only for today, else month, day, hour and minute.
    static QString dateText(double addedDate);
    // "—" without a size, else kilobytes, megabytes or gigabytes.
    static QString sizeText(std::optional<qint64> bytes);
    static bool isActive(const AudioTranscriptionStatusValue& status);
    // The font of the status column.
    static QFont statusFont();
    static QFont cellFont(int column);

protected:
    void recordChanging(const AudioRecord& before, const AudioRecord& after) override;
    void recordRemoved(const QUuid& id) override;
    void recordsReplaced() override;

private:
    bool fileIsMissing(const AudioRecord& record) const;

    mutable QHash<QUuid, bool> m_missing;
    int m_spinnerFrame = 0;
};
