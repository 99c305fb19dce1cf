/*
 * Exposes the file records as a five-column table whose cells are described only through roles:
 * text, tone, font, a secondary language line, clickability, failure message, busy state and the
 * action button. The records come from RecordListModel's m_records. This file only reads them,
 * apart from one animation phase shared by every busy row. A driver calls hasBusyRows to decide
 * whether to keep animating and advanceBusyPhase on each tick, which signals only the busy status
 * cells in the given rows. The actions column picks abort, retry or delete from the row's status.
 */
#include "flows/translators/doc/FileRecordListModel.h"

#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/translators/RecordDates.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/doc/FileRecordCell.h"
#include "platform/LocaleNames.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QLocale>
#include <QSet>
#include <cmath>

namespace {

QString fileListText(const char* key) {
    return localized(Localizable::resource(key));
}

const QString& emDash() {
    static const QString dash(QChar(0x2014));
    return dash;
}

} // namespace

FileRecordListModel::FileRecordListModel(QObject* parent) : RecordListModel(parent) {}

int FileRecordListModel::columnCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets no columns.
    return parent.isValid() ? 0 : kColumnCount;
}

bool FileRecordListModel::hasBusyRows() const {
    for (const FileRecord& record : m_records)
        if (std::holds_alternative<FileTranslationStatus::translatingIndeterminate>(
                record.status.value))
            return true;
    return false;
}

void FileRecordListModel::advanceBusyPhase(int first, int last) {
    // One step is 0.025, so a bar crosses its track once every 40 calls. The phase is shared, so
    // every busy row moves in step.
    m_busyPhase = std::fmod(m_busyPhase + 0.025, 1.0);
    // The row range is clamped to the list. A negative first starts at 0, and a last past the end
    // stops at the final record.
    for (int row = qMax(0, first); row <= last && row < m_records.size(); ++row)
        if (std::holds_alternative<FileTranslationStatus::translatingIndeterminate>(
                m_records[row].status.value)) {
            const QModelIndex cell = index(row, statusColumn);
            // Only the phase role changes, and only busy status cells are signalled. The other
            // columns and other rows are not repainted.
            Q_EMIT dataChanged(cell, cell, {BusyPhaseRole});
        }
}

QString FileRecordListModel::dateText(double addedDate) {
    const QDateTime when = RecordDates::toDateTime(addedDate).toLocalTime();
    const QLocale locale;
    // The platform formatter is tried first. An empty result switches to the QLocale fallback
    // below.
    const QString formatted = platform::formatMediumDateShortTime(when, locale.name());
    if (!formatted.isEmpty())
        return formatted;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Removes seconds from the locale's short time format, if it has them, so "h:mm:ss" becomes
    // "h:mm".
    timeFormat.remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           locale.toString(when.time(), timeFormat);
}

QVariant FileRecordListModel::data(const QModelIndex& index, int role) const {
    using S = FileTranslationStatus;
    using Tone = FileRecordCell::Tone;
    // The row is checked against m_records as well as validity, so a view holding a stale index
    // after the list shrank gets an empty value.
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const FileRecord& record = m_records[index.row()];
    // The record id is answered for any column before the per-column switch.
    if (role == RecordIDRole)
        return record.id;
    const auto& status = record.status.value;
    switch (index.column()) {
    case dateColumn:
        switch (role) {
        case Qt::DisplayRole:
            return dateText(record.addedDate);
        case ToneRole:
            return int(Tone::secondary);
        case Qt::FontRole:
            return SystemFont::font(11);
        default:
            return {};
        }
    case sourceFileColumn:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return record.fileName;
        case SecondaryTextRole:
            return record.sourceLanguage.localizedName();
        case ToneRole:
            return int(Tone::link);
        case ClickableRole:
        case RecordTableView::PointingHandRole:
            return true;
        default:
            return {};
        }
    case translatedFileColumn: {
        const bool present = record.translatedFileName.has_value();
        switch (role) {
        case Qt::DisplayRole:
            // A missing translation shows an em dash in tertiary tone. It is then not clickable,
            // has no tooltip and shows no language line.
            return present ? *record.translatedFileName : emDash();
        case Qt::ToolTipRole:
            return present ? QVariant(*record.translatedFileName) : QVariant();
        case SecondaryTextRole:
            return present ? QVariant(record.targetLanguage.localizedName()) : QVariant();
        case ToneRole:
            return int(present ? Tone::link : Tone::tertiary);
        case ClickableRole:
        case RecordTableView::PointingHandRole:
            return present;
        default:
            return {};
        }
    }
    case statusColumn: {
        std::optional<QString> message;
        // Only the four failure cases carry a message. Its presence then drives the red tone,
        // clickability and ErrorMessageRole together.
        if (const auto* s = std::get_if<S::uploadFailed>(&status))
            message = s->message;
        else if (const auto* s = std::get_if<S::translationFailed>(&status))
            message = s->message;
        else if (const auto* s = std::get_if<S::downloadFailed>(&status))
            message = s->message;
        else if (const auto* s = std::get_if<S::failed>(&status))
            message = s->message;
        switch (role) {
        case Qt::DisplayRole:
            return FileRecordCell::statusText(record.status);
        case ToneRole:
            if (std::holds_alternative<S::queued>(status))
                return int(Tone::secondary);
            if (std::holds_alternative<S::translating>(status) ||
                std::holds_alternative<S::downloading>(status))
                return int(Tone::blue);
            if (std::holds_alternative<S::completed>(status))
                return int(Tone::green);
            if (std::holds_alternative<S::aborted>(status))
                return int(Tone::orange);
            if (message)
                return int(Tone::red);
            // Only the indeterminate case reaches here; its text is empty because the cell draws
            // the busy bar instead.
            return int(Tone::label);
        case BusyRole:
            return std::holds_alternative<S::translatingIndeterminate>(status);
        case BusyPhaseRole:
            return m_busyPhase;
        case ClickableRole:
        case RecordTableView::PointingHandRole:
            return message.has_value();
        case ErrorMessageRole:
            return message ? QVariant(*message) : QVariant();
        default:
            return {};
        }
    }
    default: {
        // isRunning covers the first four cases, so queued, both translating forms and downloading
        // give abort. A download failure gives retry, and every other finished or failed state
        // gives delete.
        const Action action = record.status.isRunning()                           ? Action::abort
                              : std::holds_alternative<S::downloadFailed>(status) ? Action::retry
                                                                                  : Action::remove;
        switch (role) {
        case SymbolRole:
            return action == Action::abort   ? QString::fromLatin1(SymbolName::xmark)
                   : action == Action::retry ? QString::fromLatin1(SymbolName::arrowClockwise)
                                             : QString::fromLatin1(SymbolName::trash);
        case ActionRole:
            return int(action);
        case Qt::AccessibleTextRole:
            return action == Action::abort   ? QStringLiteral("Abort")
                   : action == Action::retry ? QStringLiteral("Retry")
                                             : QStringLiteral("Delete");
        default:
            return {};
        }
    }
    }
}

QVariant FileRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const keys[] = {"date", "sourceFile", "translatedFile", "status"};
    // The actions column, and any section outside the four named ones, gets an empty header.
    if (section < 0 || section >= actionsColumn)
        return QString();
    return fileListText(keys[section]);
}
