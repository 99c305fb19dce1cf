/*
 * Keeps the document translator's list of file records in memory and in a JSON file in the
 * application support folder, and moves each record through the translation service. addFiles,
 * retry, abort and deleteRecord change the list; startTranslation and redownload hand jobs to the
 * service, whose progress and outcome callbacks return through applyProgress and applyResult,
 * which look the record up again by id. Every change except progress is followed by saveRecords,
 * which queues a full snapshot on one writer shared by all models. A notify of recordsChanged
 * follows each change, and phaseChanged follows when the list turns from empty to non-empty or
 * back. loadRecords must run once after construction, which the factory's make does.
 */
#include "flows/translators/doc/DocTranslatorModelImpl.h"

#include "core/AnalyticsService.h"
#include "core/AppState.h"
#include "flows/translators/RecordDates.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Destination used when no custom save location is set.
QString downloadsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// The one writer of the records file: writes leave the main thread but keep
// their order, and the last one is finished before the process ends.
platform::OrderedFileWriter& recordWriter() {
    // As a function-local static it is created on first use and shared by every model, so a flush
    // from one model also waits for writes queued by another.
    static platform::OrderedFileWriter instance(QStringLiteral("DocRecords"));
    return instance;
}

} // namespace

void DocTranslatorModelFactory::Dependencies::fillFrom(const ScreenServices& services) {
    ScreenServices::fillIfEmpty(service, services.docTranslator);
    ScreenServices::fillIfEmpty(analytics, services.analytics);
    ScreenServices::fillIfEmpty(appState, services.appState);
}

DocTranslatorModelImpl::DocTranslatorModelImpl(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    // Without a supplied clock, dates come from RecordDates::now.
    if (!m_deps.clock)
        m_deps.clock = RecordDates::now;
}

DocTranslatorModelImpl::~DocTranslatorModelImpl() {
    // Flushes the shared writer, so it also waits for writes queued by other models.
    recordWriter().flush();
}

std::shared_ptr<DocTranslatorService> DocTranslatorModelImpl::service() const {
    return m_deps.service();
}

platform::UserDefaults& DocTranslatorModelImpl::defaults() const {
    // Falls back to the standard defaults when none were supplied.
    return m_deps.defaults ? *m_deps.defaults : platform::UserDefaults::standard();
}

// MARK: - The file

void DocTranslatorModelImpl::loadRecords() {
    // A write of an earlier model may still be under way.
    recordWriter().flush();
    // With no path, no file, or a file that cannot be opened, the list stays as it was and the
    // unreadable flag stays unset.
    const auto located = platform::AppPaths::appSupportFile(kFileName);
    if (!located)
        return;
    const QString path = *located;
    if (!platform::AppPaths::existsOnDisk(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    int dropped = 0;
    // Passing a counter makes decodeList skip and count bad records instead of failing the whole
    // list; it still fails when the data is not a JSON array.
    auto decoded = FileRecord::decodeList(data, nullptr, &dropped);
    if (!decoded) {
        // Kept for now; set aside, never overwritten, at the next write.
        m_unreadableFileOnDisk = !data.trimmed().isEmpty();
        return;
    }
    // A record that cannot be read costs only itself; the file as it was is
    // set aside at the next write, so that nothing is lost for good.
    if (dropped > 0) {
        qCWarning(lcDocument).noquote().nospace()
            << "[DocTranslator] Dropped " << dropped << " unreadable record(s)";
        m_unreadableFileOnDisk = true;
    }
    // Records added at or before the cut-off are dropped, since the test is strictly greater;
    // written as a negation, it also drops a record whose date is NaN.
    const double cutOff = RecordDates::cutOff(m_deps.clock(), kRetentionDays);
    const qsizetype read = decoded->size();
    QList<FileRecord> kept;
    for (FileRecord& record : *decoded) {
        if (!(record.addedDate > cutOff))
            continue;
        // A job that was running when the application ended is gone.
        if (record.status.isRunning()) {
            record.status = {FileTranslationStatus::aborted{}};
            record.translationTaskID.reset();
        }
        kept << std::move(record);
    }
    m_records = std::move(kept);
    // Only records dropped by age trigger a save: five decoded, two too old, three kept, so the
    // file is rewritten. Records dropped as unreadable are not counted here, and statuses turned
    // to aborted reach the file only at the next save.
    if (m_records.size() < read)
        saveRecords();
}

void DocTranslatorModelImpl::saveRecords() {
    const auto located = platform::AppPaths::appSupportFile(kFileName);
    if (!located)
        return;
    const QString path = *located;
    // The writer is flushed first so no queued write lands while the file is being set aside; if
    // setting aside fails, nothing is written and the flag stays set, so the next save tries again
    // rather than overwrite the unreadable file.
    if (m_unreadableFileOnDisk) {
        recordWriter().flush();
        if (platform::AppPaths::existsOnDisk(path) && !platform::AppPaths::setAside(path))
            return;
        m_unreadableFileOnDisk = false;
    }
    // Encoded and written off the main thread: the list is shared, not copied.
    recordWriter().submit([path, records = m_records] {
        // A failed write is only logged; the records in memory are kept as they are.
        const auto saved = platform::AtomicFile::write(path, FileRecord::encodeList(records));
        if (!saved.ok())
            qCWarning(lcStorage).noquote().nospace() << "[DocRecords] " << saved.message;
    });
}

void DocTranslatorModelImpl::persist() {
    // The snapshot is queued first, then the flush waits for it, so the file holds the current
    // list on return.
    saveRecords();
    recordWriter().flush();
}

void DocTranslatorModelImpl::flushWrites() {
    recordWriter().flush();
}

// Flushing first keeps a queued write from recreating the file after it is removed; the list in
// memory is not touched here.
void DocTranslatorModelImpl::wipeStorage() {
    recordWriter().flush();
    if (const auto path = platform::AppPaths::appSupportFile(kFileName))
        platform::AtomicFile::remove(*path);
    defaults().remove(kSkipConfirmationKey);
}

bool DocTranslatorModelImpl::skipAddFileConfirmation() const {
    return defaults().boolValue(kSkipConfirmationKey);
}

void DocTranslatorModelImpl::setSkipAddFileConfirmation(bool value) {
    defaults().setBool(kSkipConfirmationKey, value);
}

// MARK: - Records

FileRecord* DocTranslatorModelImpl::find(const QUuid& id) {
    // Returns a pointer into m_records, which any insertion or removal, or a detach of the shared
    // list, can move; callers look the record up again after calls that may change the list.
    for (FileRecord& record : m_records)
        if (record.id == id)
            return &record;
    return nullptr;
}

// Linear search; -1 when the id is not present.
qsizetype DocTranslatorModelImpl::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < m_records.size(); ++i)
        if (m_records[i].id == id)
            return i;
    return -1;
}

void DocTranslatorModelImpl::addFiles(const QList<QUrl>& files, const LanguageItem& source,
                                      const LanguageItem& target) {
    // Captured before adding so phaseChanged is sent only on the change from empty to non-empty.
    const bool wasEmpty = m_records.isEmpty();
    const double now = m_deps.clock();
    for (const QUrl& url : files) {
        FileRecord record;
        record.id = QUuid::createUuid();
        record.addedDate = now;
        // The record's display name is the last component of the URL's path.
        record.fileName = QFileInfo(url.path()).fileName();
        record.sourceURL = url;
        record.sourceLanguage = source;
        record.targetLanguage = target;
        record.status = {FileTranslationStatus::queued{}};
        // A bookmark here is the file's absolute path.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            record.sourceBookmark = QFileInfo(url.toLocalFile()).absoluteFilePath().toUtf8();
            qCDebug(lcDocument).noquote().nospace()
                << "[DocTranslator] Bookmark created for " << record.fileName;
        } else {
            qCWarning(lcDocument).noquote().nospace()
                << "[DocTranslator] Failed to create bookmark: not a local file";
        }
        // Prepending puts newer files first: adding a then b gives b, a, then the older records.
        m_records.prepend(std::move(record));
    }
    saveRecords();
    notify(DocTranslatorEvent::recordsChanged);
    if (wasEmpty)
        notify(DocTranslatorEvent::phaseChanged);
    // Ids are collected first because startTranslation writes into m_records, and after
    // saveRecords the list shares its data with the queued snapshot, so that write detaches it and
    // moves the elements a running loop would point at. Any queued record without a task is
    // started, not only the new ones.
    QList<QUuid> toStart;
    for (const FileRecord& record : std::as_const(m_records))
        if (std::holds_alternative<FileTranslationStatus::queued>(record.status.value) &&
            !record.translationTaskID)
            toStart << record.id;
    for (const QUuid& id : toStart)
        startTranslation(id);
}

QUrl DocTranslatorModelImpl::destinationDirectory() const {
    // A custom path is used only when the custom location is chosen and the path is set and
    // non-empty; otherwise the downloads folder.
    const auto state = m_deps.appState();
    if (state->fileSaveLocation() == FileSaveLocation::Case::custom)
        if (const auto custom = state->fileSaveCustomPath(); custom && !custom->isEmpty())
            return QUrl::fromLocalFile(*custom);
    return QUrl::fromLocalFile(downloadsFolder());
}

void DocTranslatorModelImpl::startTranslation(const QUuid& id) {
    FileRecord* record = find(id);
    if (!record)
        return;
    // The callbacks hold only a weak reference, so they do nothing once the model is gone; this
    // needs the model to be owned by a shared_ptr, as make ensures.
    const std::weak_ptr<DocTranslatorModelImpl> weak = weak_from_this();
    const QUuid taskID = service()->translate(
        record->sourceURL, record->sourceLanguage, record->targetLanguage, destinationDirectory(),
        [weak, id](const DocTranslationPhase& phase) {
            if (const auto self = weak.lock())
                self->applyProgress(id, phase);
        },
        [weak, id](const DocTranslationOutcome& outcome) {
            if (const auto self = weak.lock())
                self->applyResult(id, outcome);
        });
    // Looked up again because the earlier pointer may not be valid after the service call; if the
    // record is gone, the task id is dropped.
    if (FileRecord* again = find(id))
        again->translationTaskID = taskID;
    saveRecords();
}

void DocTranslatorModelImpl::applyProgress(const QUuid& id, const DocTranslationPhase& phase) {
    FileRecord* record = find(id);
    // Progress that arrives after the record has ended (aborted, failed)
    // leaves it as it is.
    if (!record || !record->status.isRunning())
        return;
    // A determinate phase carries its progress over, the indeterminate one maps to its status, and
    // any other phase becomes downloading.
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, DocTranslationPhase::translating>)
                record->status = {FileTranslationStatus::translating{p.progress}};
            else if constexpr (std::is_same_v<P, DocTranslationPhase::translatingIndeterminate>)
                record->status = {FileTranslationStatus::translatingIndeterminate{}};
            else
                record->status = {FileTranslationStatus::downloading{}};
        },
        phase.value);
    // Progress is only announced, not saved; the file catches up at the next save.
    notify({DocTranslatorEvent::recordsChanged, id});
}

void DocTranslatorModelImpl::applyResult(const QUuid& id, const DocTranslationOutcome& outcome) {
    FileRecord* record = find(id);
    if (!record)
        return;
    std::optional<QString> errorMessage;
    bool translated = false;
    // The outcome is a result, a known error, or a captured exception.
    if (const auto* result = std::get_if<DocTranslationResult>(&outcome.value)) {
        record->status = {FileTranslationStatus::completed{}};
        record->translatedURL = result->fileURL;
        record->translatedFileName = QFileInfo(result->fileURL.path()).fileName();
        record->translatedBookmark = result->bookmark;
        record->downloadPath = result->downloadPath;
        // Clearing it means a later download failure starts a new retry window.
        record->firstDownloadFailedAt.reset();
        translated = true;
    } else if (const auto* error = std::get_if<DocTranslationError>(&outcome.value)) {
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, DocTranslationError::uploadFailed>) {
                    record->status = {FileTranslationStatus::uploadFailed{e.message}};
                    errorMessage = e.message;
                } else if constexpr (std::is_same_v<E, DocTranslationError::translationFailed>) {
                    record->status = {FileTranslationStatus::translationFailed{e.message}};
                    errorMessage = e.message;
                } else if constexpr (std::is_same_v<E, DocTranslationError::downloadFailed>) {
                    // Only the first failure time is kept: failing at 100 and again at 150 leaves
                    // 100, which retry measures the window from.
                    if (!record->firstDownloadFailedAt)
                        record->firstDownloadFailedAt = m_deps.clock();
                    // Kept so that a retry can fetch the result again.
                    if (e.downloadPath)
                        record->downloadPath = e.downloadPath;
                    // Download failures and aborts set no error message, so no analytics error
                    // event is sent for them.
                    record->status = {FileTranslationStatus::downloadFailed{
                        e.message, *record->firstDownloadFailedAt}};
                } else {
                    record->status = {FileTranslationStatus::aborted{}};
                }
            },
            error->value);
    } else {
        // Kept as the description when the exception is not a std::exception.
        QString description = localized(Localizable::operationCouldNotBeCompleted());
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(outcome.value));
        } catch (const std::exception& e) {
            description = QString::fromUtf8(e.what());
        } catch (...) {
        }
        record->status = {FileTranslationStatus::failed{description}};
        errorMessage = description;
    }
    if (const auto analytics = m_deps.analytics()) {
        if (translated)
            analytics->capture(
                QStringLiteral("Document Translated"),
                QVariantMap{{QStringLiteral("Language Pair"),
                             QString(record->sourceLanguage.code() + QStringLiteral(" - ") +
                                     record->targetLanguage.code())},
                            {QStringLiteral("File Format"),
                             QFileInfo(record->sourceURL.path()).suffix()}});
        else if (errorMessage)
            analytics->capture(
                QStringLiteral("Error"),
                QVariantMap{{QStringLiteral("Type"), QStringLiteral("Document Translation")},
                            {QStringLiteral("Error description"), *errorMessage}});
    }
    // Cleared for every outcome, so retry and abort then see no running job.
    record->translationTaskID.reset();
    saveRecords();
    notify({DocTranslatorEvent::recordsChanged, id});
}

void DocTranslatorModelImpl::deleteRecord(const QUuid& id) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    // The job is cancelled before removal; a later callback for this id finds no record and
    // returns.
    if (const auto task = m_records[index].translationTaskID)
        service()->cancel(*task);
    m_records.removeAt(index);
    saveRecords();
    notify(DocTranslatorEvent::recordsChanged);
    // phaseChanged is sent only when this removal empties the list.
    if (m_records.isEmpty())
        notify(DocTranslatorEvent::phaseChanged);
}

void DocTranslatorModelImpl::retry(const QUuid& id) {
    FileRecord* record = find(id);
    if (!record)
        return;
    // Within the window, retry only fetches the result again: with a window of 3600, a first
    // failure at 1000 and now 4000, elapsed is 3000 and the download restarts; at 5000, elapsed
    // 4000 exceeds it and the record fails for good.
    if (std::holds_alternative<FileTranslationStatus::downloadFailed>(record->status.value) &&
        record->firstDownloadFailedAt) {
        const double elapsed = m_deps.clock() - *record->firstDownloadFailedAt;
        if (elapsed > service()->downloadRetryWindow()) {
            record->status = {
                FileTranslationStatus::failed{QStringLiteral("Download retry expired")}};
            record->firstDownloadFailedAt.reset();
            saveRecords();
            notify({DocTranslatorEvent::recordsChanged, id});
            return;
        }
        record->status = {FileTranslationStatus::downloading{}};
        record->translationTaskID.reset();
        saveRecords();
        notify({DocTranslatorEvent::recordsChanged, id});
        redownload(id);
        return;
    }
    // A job still running is stopped first, so it cannot report into the
    // new one's record.
    if (const auto running = std::exchange(record->translationTaskID, std::nullopt)) {
        service()->cancel(*running);
        // The cancel may call back into the model and change or remove the record, so it is looked
        // up again.
        record = find(id);
        if (!record)
            return;
    }
    // Bookmarks and the download path are kept; only the translated output is cleared before a
    // fresh start.
    record->status = {FileTranslationStatus::queued{}};
    record->translationTaskID.reset();
    record->translatedURL.reset();
    record->translatedFileName.reset();
    saveRecords();
    notify({DocTranslatorEvent::recordsChanged, id});
    startTranslation(id);
}

void DocTranslatorModelImpl::redownload(const QUuid& id) {
    FileRecord* record = find(id);
    if (!record)
        return;
    // Without a stored download path there is nothing to fetch again, so the record fails.
    if (!record->downloadPath) {
        record->status = {
            FileTranslationStatus::failed{QStringLiteral("No download path for retry")}};
        saveRecords();
        notify({DocTranslatorEvent::recordsChanged, id});
        return;
    }
    const std::weak_ptr<DocTranslatorModelImpl> weak = weak_from_this();
    // A re-download reports only its outcome, with no progress callback.
    const QUuid taskID = service()->redownload(
        *record->downloadPath, record->sourceURL, record->targetLanguage.code(),
        destinationDirectory(), [weak, id](const DocTranslationOutcome& outcome) {
            if (const auto self = weak.lock())
                self->applyResult(id, outcome);
        });
    if (FileRecord* again = find(id))
        again->translationTaskID = taskID;
    saveRecords();
}

void DocTranslatorModelImpl::abort(const QUuid& id) {
    FileRecord* record = find(id);
    if (!record)
        return;
    // With no running job, the record is marked aborted at once.
    if (!record->translationTaskID) {
        record->status = {FileTranslationStatus::aborted{}};
        saveRecords();
        notify({DocTranslatorEvent::recordsChanged, id});
        return;
    }
    // With a running job, only the cancel is sent; the record keeps its status until the service
    // reports an outcome through applyResult.
    service()->cancel(*record->translationTaskID);
}

namespace DocTranslatorModelFactory {
std::shared_ptr<DocTranslatorModel> make(Dependencies dependencies) {
    // make_shared is required for weak_from_this in the callbacks; records are loaded before the
    // model is handed out.
    auto model = std::make_shared<DocTranslatorModelImpl>(std::move(dependencies));
    model->loadRecords();
    return model;
}
} // namespace DocTranslatorModelFactory
