/*
 * Answers the audio file table's cells from the records held by the RecordListModel base
 * (m_records): display text, font, colour level, tooltip, and the actions button's symbol and
 * meaning. Two pieces of state sit on top of the records. m_missing caches, per record id, whether
 * the source file is missing; fileIsMissing fills it lazily, and the base's change hooks and
 * recheckFiles clear entries from it. m_spinnerFrame is the frame appended to active statuses; the
 * controller's timer sets it through setSpinnerFrame. The static text helpers are also used by the
 * controller to measure column widths.
 */
#include "flows/translators/audio/AudioRecordListModel.h"

#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/RecordDates.h"
#include "platform/LocaleNames.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QLocale>
#include <QSet>
#include <cmath>

namespace {

// Looks up the localized resource string for `key`; used for the header and status texts.
QString recordText(const char* key) {
    return localized(Localizable::resource(key));
}

// The percentage of a progress between 0 and 1, truncated toward zero.
int percent(double progress) {
    // NaN and infinity show as 0. Other values are clamped to 0..1 first, so 1.5 gives 100 and
    // 0.999 gives 99 (99.9 truncated).
    if (!std::isfinite(progress))
        return 0;
    return int(std::trunc(qBound(0.0, progress, 1.0) * 100.0));
}

} // namespace

AudioRecordListModel::AudioRecordListModel(QObject* parent) : RecordListModel(parent) {}

int AudioRecordListModel::columnCount(const QModelIndex& parent) const {
    // Only the root has columns; a valid parent, meaning a child index, has none.
    return parent.isValid() ? 0 : kColumnCount;
}

// A job that changes state may have lost its file meanwhile.
void AudioRecordListModel::recordChanging(const AudioRecord& before, const AudioRecord& after) {
    // This compares which status alternative the variant holds. Moving from uploading to
    // transcribing drops the cached flag. A progress update within the same alternative keeps it,
    // so the file is not checked again on every report.
    if (after.status.index() != before.status.index())
        m_missing.remove(after.id);
}

void AudioRecordListModel::recordRemoved(const QUuid& id) {
    // A removed record's cached flag goes with it, so the cache does not keep ids that are no
    // longer listed.
    m_missing.remove(id);
}

void AudioRecordListModel::recordsReplaced() {
    // A whole new list starts with an empty cache; files are asked about again as their rows are
    // drawn.
    m_missing.clear();
}

// The frame is stored for every row, but only active rows inside [first, last] and inside the
// record list are signalled. A negative first is clamped to 0. The controller's (−1, −1) for a
// hidden table therefore gives row 0 ≤ −1, which is false, and no row is signalled.
void AudioRecordListModel::setSpinnerFrame(int frame, int first, int last) {
    m_spinnerFrame = frame;
    for (int row = qMax(0, first); row <= last && row < m_records.size(); ++row)
        if (isActive(m_records[row].status)) {
            const QModelIndex cell = index(row, statusColumn);
            Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
        }
}

void AudioRecordListModel::recheckFiles() {
    // The cache is cleared first. The signal then makes views ask again for the source file
    // column's colour level and tooltip, and those calls recompute the flag. An empty list signals
    // nothing, as index(−1, …) would be invalid.
    m_missing.clear();
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0, sourceFileColumn),
                           index(int(m_records.size()) - 1, sourceFileColumn));
}

bool AudioRecordListModel::fileIsMissing(const AudioRecord& record) const {
    // Memoised: only the first call for a record id asks FilePanels::localFileIsMissing. Later
    // calls return the cached answer until an entry is removed or the cache is cleared.
    const auto known = m_missing.constFind(record.id);
    if (known != m_missing.constEnd())
        return *known;
    const bool missing = FilePanels::localFileIsMissing(record.sourceURL);
    m_missing.insert(record.id, missing);
    return missing;
}

QVariant AudioRecordListModel::data(const QModelIndex& index, int role) const {
    // Rows past the record list (for example, a stale index) answer nothing, whatever the role.
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const AudioRecord& record = m_records[index.row()];
    const int column = index.column();
    // RecordIDRole is answered for every column, the actions column included.
    if (role == RecordIDRole)
        return record.id;
    if (column == actionsColumn) {
        // The same cell aborts while the job is unfinished and deletes once it is done. The
        // controller's rowControlClicked reads AbortsRole to choose between the two.
        const bool running = isUnfinished(record.status);
        switch (role) {
        case SymbolRole:
            return QString::fromLatin1(running ? SymbolName::xmarkCircle : SymbolName::trash);
        case AbortsRole:
            return running;
        case Qt::AccessibleTextRole:
            return running ? QStringLiteral("Abort") : QStringLiteral("Delete");
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case dateColumn:
            return dateText(record.addedDate);
        case sourceFileColumn:
            return record.fileName;
        case sizeColumn:
            return sizeText(record.fileSize);
        default:
            // Reached only for the status column; the actions column has already returned above.
            return statusText(record.status, m_spinnerFrame);
        }
    case Qt::FontRole:
        return cellFont(column);
    case ColorLevelRole:
        // Only the source file column checks for a missing file, so drawing the other columns
        // never fills the cache.
        if (column == sourceFileColumn && fileIsMissing(record))
            // The audio file has gone: a retry would find nothing.
            return int(LabelColors::Level::tertiary);
        if (column == statusColumn &&
            std::holds_alternative<AudioTranscriptionStatus::failed>(record.status))
            return int(LabelColors::Level::systemRed);
        return int(LabelColors::Level::label);
    case Qt::ToolTipRole:
        // The missing-file tooltip names the local path. A failed status shows the failure's
        // message. Every other cell has no tooltip.
        if (column == sourceFileColumn && fileIsMissing(record))
            return localized(Localizable::fileNotFound(record.sourceURL.toLocalFile()));
        if (column == statusColumn)
            if (const auto* failed = std::get_if<AudioTranscriptionStatus::failed>(&record.status))
                return failed->message;
        return {};
    default:
        return {};
    }
}

QVariant AudioRecordListModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Vertical headers and non-display roles go to the base class's default answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const keys[] = {"date", "sourceFile", "size", "status"};
    // keys has four entries, matching columns 0..3. The actions column and anything beyond it get
    // an empty title, so keys is never indexed past 3.
    if (section < 0 || section >= actionsColumn)
        return QString();
    return recordText(keys[section]);
}

// ---- Texts

const QStringList& AudioRecordListModel::spinnerFrames() {
    // Four frames, which the controller cycles through modulo the list's size.
    static const QStringList frames{QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("-"),
                                    QStringLiteral("\\")};
    return frames;
}

bool AudioRecordListModel::isActive(const AudioTranscriptionStatusValue& status) {
    // Only the two transcribing states spin. Uploading shows a percentage without a frame.
    return std::holds_alternative<AudioTranscriptionStatus::transcribing>(status) ||
           std::holds_alternative<AudioTranscriptionStatus::transcribingIndeterminate>(status);
}

QString AudioRecordListModel::statusText(const AudioTranscriptionStatusValue& status,
                                         int spinnerFrame) {
    namespace S = AudioTranscriptionStatus;
    // QStringList::value gives an empty string for an index outside 0..3, so an out-of-range frame
    // simply adds nothing to the text.
    const QString frame = spinnerFrames().value(spinnerFrame);
    if (std::holds_alternative<S::queued>(status))
        return recordText("statusQueued");
    // Uploading shows a percentage only. Example: progress 0.42 gives the uploading text followed
    // by " 42%".
    if (const auto* up = std::get_if<S::uploading>(&status))
        return recordText("statusUploading") + QLatin1Char(' ') + QString::number(percent(up->progress)) +
               QLatin1Char('%');
    // Transcribing adds the frame after the percentage. Example: progress 0.42 at frame 1 gives
    // the transcribing text followed by " 42%/".
    if (const auto* tr = std::get_if<S::transcribing>(&status))
        return recordText("statusTranscribing") + QLatin1Char(' ') +
               QString::number(percent(tr->progress)) + QLatin1Char('%') + frame;
    if (std::holds_alternative<S::transcribingIndeterminate>(status))
        return recordText("statusTranscribingIndeterminate") + frame;
    if (std::holds_alternative<S::completed>(status))
        return recordText("statusCompleted");
    if (std::holds_alternative<S::failed>(status))
        return recordText("statusError");
    // Every status not matched above falls through to the aborted text.
    return recordText("statusAborted");
}

QString AudioRecordListModel::dateText(double addedDate) {
    // addedDate is turned into a date-time by RecordDates and shown in local time.
    const QDateTime when = RecordDates::toDateTime(addedDate).toLocalTime();
    const QLocale locale;
    // For today, the locale's short time format is used with ":ss" removed, so "HH:mm:ss" becomes
    // "HH:mm".
    if (when.date() == QDate::currentDate()) {
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss"));
        return locale.toString(when.time(), format);
    }
    // Other days use the platform's skeleton "MdHHmm" in the current locale. If that yields
    // nothing, the fixed form "d.M. HH:mm" is used, for example "28.12. 23:58".
    const QString formatted =
        platform::formatDateFromSkeleton(when, QStringLiteral("MdHHmm"), locale.name());
    if (!formatted.isEmpty())
        return formatted;
    return locale.toString(when, QStringLiteral("d.M. HH:mm"));
}

QString AudioRecordListModel::sizeText(std::optional<qint64> bytes) {
    // Without a size the cell shows an em dash (U+2014).
    if (!bytes)
        return QString(QChar(0x2014));
    const QLocale locale;
    // Negative sizes are clamped to 0, and 0 shows the localized zero-kilobyte text.
    const double value = double(qMax<qint64>(0, *bytes));
    if (value == 0)
        return localized(Localizable::zeroKB());
    // Decimal units, as file sizes are shown on the desktop.
    struct Unit {
        double size;
        const char* name;
        int decimals;
    };
    static const Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}};
    const Unit* unit = &units[0];
    // The loop keeps the last unit the value reaches within 0.9995 of its size; KB is the
    // fallback. Example: 999 600 bytes reaches 999 500, so the unit is MB; 0.9996 formats as
    // "1.0", which is trimmed to "1 MB" rather than "1000 KB".
    for (const Unit& candidate : units)
        if (value >= candidate.size * 0.9995 || &candidate == &units[0])
            unit = &candidate;
    double amount = value / unit->size;
    // Kilobytes are whole and at least 1. For 200 bytes, round(0.2) = 0, which is raised to "1
    // KB"; 500 bytes rounds to 1 as well.
    if (unit == &units[0])
        amount = qMax(1.0, std::round(amount));
    QString number = locale.toString(amount, 'f', unit->decimals);
    // The decimals are removed only when all of them are zero, using the locale's decimal point.
    // With two decimals, "2.00 GB" becomes "2 GB" but "1.50 GB" stays as it is.
    if (unit->decimals > 0) {
        // "1.0 MB" reads "1 MB".
        const QString zero =
            QString(locale.decimalPoint()) + QString(unit->decimals, QLatin1Char('0'));
        if (number.endsWith(zero))
            number.chop(zero.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(unit->name);
}

QFont AudioRecordListModel::statusFont() {
    // The desktop's ordinary font: a fixed-pitch one reads as code here.
    return SystemFont::font(12);
}

QFont AudioRecordListModel::cellFont(int column) {
    // Asked for every cell drawn: made once.
    static const QFont name = SystemFont::font(13);
    static const QFont size = SystemFont::font(12);
    static const QFont status = statusFont();
    switch (column) {
    case sizeColumn:
        return size;
    case statusColumn:
        return status;
    default:
        return name;
    }
}
