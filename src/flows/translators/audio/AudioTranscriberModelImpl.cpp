/*
 * Keeps the audio screen's records in memory, stores them through AudioRecordFile and the selected
 * record's id in user defaults, and runs each record's job through the transcription service. The
 * constructor loads the selection and `make` then loads the records, so that `loadRecords` can
 * drop a selection whose record is gone. Each job's progress and completion callbacks reach the
 * model only through a receiver that checks the record still runs that same job. Every change to
 * the list ends in `saveRecords`, which `persist` and the destructor follow with a flush, and in
 * an event for the screen.
 */
#include "flows/translators/audio/AudioTranscriberModelImpl.h"

#include "core/AnalyticsService.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/RecordDates.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"

#include <QFileInfo>

// Only the two service getters are filled from `services`; the clock and the defaults stay as
// passed.
void AudioTranscriberModelFactory::Dependencies::fillFrom(const ScreenServices& services) {
    ScreenServices::fillIfEmpty(service, services.transcribeAudio);
    ScreenServices::fillIfEmpty(analytics, services.analytics);
}

AudioTranscriberModelImpl::AudioTranscriberModelImpl(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    // Without a clock the model uses RecordDates::now.
    if (!m_deps.clock)
        m_deps.clock = RecordDates::now;
    loadSelectedRecordID();
}

AudioTranscriberModelImpl::~AudioTranscriberModelImpl() {
    // Writes out whatever `writeLater` still holds before the model goes away.
    AudioRecordFile::flush();
}

std::shared_ptr<TranscribeAudioService> AudioTranscriberModelImpl::service() const {
    return m_deps.service();
}

platform::UserDefaults& AudioTranscriberModelImpl::defaults() const {
    // Without injected defaults the standard store is used.
    return m_deps.defaults ? *m_deps.defaults : platform::UserDefaults::standard();
}

QString AudioTranscriberModelImpl::storedMessage(const QString& message) {
    // A longer message becomes kMaxMessageLength - 1 characters plus an ellipsis. With a limit of
    // 10, a 15-character message keeps 9 characters and the ellipsis, or 8 when the ninth is a
    // high surrogate.
    if (message.size() <= kMaxMessageLength)
        return message;
    QString cut = message.left(kMaxMessageLength - 1);
    // Never leave half of a surrogate pair at the end.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QChar(0x2026);
}

// ---- The file and the selection

void AudioTranscriberModelImpl::loadSelectedRecordID() {
    m_selectedRecordID.reset();
    const auto text = defaults().stringValue(kSelectedRecordIDKey);
    // 36 is the length of a UUID written without braces; a missing or other-length text leaves no
    // selection.
    if (!text || text->size() != 36)
        return;
    const QUuid id = QUuid::fromString(*text);
    // A text that does not parse gives a null UUID, which is not kept.
    if (!id.isNull())
        m_selectedRecordID = id;
}

void AudioTranscriberModelImpl::setSelectedRecordID(const std::optional<QUuid>& id) {
    // Memory and defaults change together; no event is sent.
    m_selectedRecordID = id;
    if (id)
        defaults().setString(kSelectedRecordIDKey, AudioRecordCodec::uuidText(*id));
    else
        defaults().remove(kSelectedRecordIDKey);
}

void AudioTranscriberModelImpl::loadRecords() {
    const auto decoded = AudioRecordFile::read();
    // A missing or unreadable file leaves the list as it is.
    if (!decoded)
        return;
    const double cutOff = RecordDates::cutOff(m_deps.clock(), kRetentionDays);
    QList<AudioRecord> kept;
    // Records dated at or before the cut-off are dropped; the rest keep their file order, so the
    // cap drops records from the end of the list.
    for (const AudioRecord& record : decoded->records)
        if (record.addedDate > cutOff)
            kept << record;
    if (kept.size() > kMaxRecords)
        kept.resize(kMaxRecords);
    bool changed = false;
    for (AudioRecord& record : kept) {
        // A job that was running when the application ended is gone.
        if (isUnfinished(record.status)) {
            // Clearing the task id keeps a later retry or abort from cancelling a task of an
            // earlier run.
            record.status = AudioTranscriptionStatus::aborted{};
            record.transcriptionTaskID.reset();
            changed = true;
        }
    }
    m_records = std::move(kept);
    // A stored selection whose record did not survive the filtering is removed from memory and
    // defaults.
    if (m_selectedRecordID && !find(*m_selectedRecordID)) {
        m_selectedRecordID.reset();
        defaults().remove(kSelectedRecordIDKey);
    }
    // The file is rewritten only when records were dropped or turned into aborted.
    if (m_records.size() != decoded->records.size() || changed)
        saveRecords();
}

void AudioTranscriberModelImpl::saveRecords() {
    // Schedules the write; `persist` also flushes it at once.
    AudioRecordFile::writeLater(m_records);
}

void AudioTranscriberModelImpl::persist() {
    saveRecords();
    AudioRecordFile::flush();
}

void AudioTranscriberModelImpl::wipeStorage() {
    // The in-memory list and selection stay as they are, and no event is sent.
    AudioRecordFile::remove();
    defaults().remove(kSelectedRecordIDKey);
}

// ---- Records

AudioRecord* AudioTranscriberModelImpl::find(const QUuid& id) {
    // The pointer points into m_records and lasts only until the list changes, which is why
    // callers look the record up again after any call that can report back.
    for (AudioRecord& record : m_records)
        if (record.id == id)
            return &record;
    return nullptr;
}

std::optional<AudioRecord> AudioTranscriberModelImpl::record(const QUuid& id) const {
    for (const AudioRecord& record : m_records)
        if (record.id == id)
            return record;
    return std::nullopt;
}

std::optional<QString> AudioTranscriberModelImpl::transcript(const QUuid& id) const {
    // Empty both for an unknown id and for a record without a transcript.
    for (const AudioRecord& record : m_records)
        if (record.id == id)
            return record.transcript;
    return std::nullopt;
}

void AudioTranscriberModelImpl::addFiles(const QList<QUrl>& files, const QString& langCode,
                                         TranscriptionOutputFormat format,
                                         TranscribeEngine engine) {
    // phaseChanged is sent only when the list goes from empty to having records.
    const bool wasEmpty = m_records.isEmpty();
    const double now = m_deps.clock();
    // All files of one call share one added date. Each is prepended, so for [a, b] the list
    // becomes [b, a, older records].
    for (const QUrl& url : files) {
        AudioRecord record;
        record.id = QUuid::createUuid();
        record.addedDate = now;
        record.fileName = FilePanels::fileName(url);
        record.sourceURL = url;
        // A bookmark here is the file's absolute path.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            record.sourceBookmark = QFileInfo(url.toLocalFile()).absoluteFilePath().toUtf8();
        else
            qCWarning(lcDocument).noquote().nospace()
                << "[AudioTranscriber] Failed to create bookmark: not a local file";
        const QFileInfo info(url.toLocalFile());
        // The size is set only for an existing regular local file; otherwise it stays empty.
        if (url.isLocalFile() && info.isFile())
            record.fileSize = info.size();
        record.langCode = langCode;
        record.outputFormat = format;
        record.engine = engine;
        record.status = AudioTranscriptionStatus::queued{};
        m_records.prepend(std::move(record));
    }
    // The new records are saved and announced before any job starts, so the screen first shows
    // them queued.
    saveRecords();
    notify(AudioTranscriberEvent::recordsChanged);
    if (wasEmpty)
        notify(AudioTranscriberEvent::phaseChanged);
    // Every queued record without a task starts, not only the new ones; ids are gathered first
    // because starting a job can report into the list.
    QList<QUuid> toStart;
    for (const AudioRecord& record : std::as_const(m_records))
        if (std::holds_alternative<AudioTranscriptionStatus::queued>(record.status) &&
            !record.transcriptionTaskID)
            toStart << record.id;
    for (const QUuid& id : toStart)
        startJob(id);
}

void AudioTranscriberModelImpl::startJob(const QUuid& id) {
    const AudioRecord* record = find(id);
    const auto transcriber = service();
    // Without the record or the service nothing starts and the record stays queued.
    if (!record || !transcriber)
        return;
    // Reports count only while their job is the record's job: a job that was
    // aborted or replaced by a retry may still report, and must not change
    // the record any more.
    struct Job {
        QUuid taskID;
        bool finished = false;
    };
    const auto job = std::make_shared<Job>();
    const std::weak_ptr<AudioTranscriberModelImpl> weak = weak_from_this();
    // The model while the report's job is still the record's job.
    const auto receiver = [weak, id, job]() -> std::shared_ptr<AudioTranscriberModelImpl> {
        auto self = weak.lock();
        const AudioRecord* record = self ? self->find(id) : nullptr;
        if (!record || job->finished ||
            (!job->taskID.isNull() && record->transcriptionTaskID != job->taskID))
            return nullptr;
        return self;
    };
    const QUuid taskID = transcriber->transcribe(
        record->sourceURL, record->langCode, record->outputFormat, record->engine,
        [receiver, id](const AudioTranscribePhaseValue& phase) {
            if (const auto self = receiver())
                self->handleProgress(id, phase);
        },
        [receiver, id, job](const TranscribeAudioService::Result& result) {
            const auto self = receiver();
            // Set after the receiver check, so this completion itself still passes while any later
            // report of the job is refused.
            job->finished = true;
            if (self)
                self->handleCompletion(id, result);
        });
    job->taskID = taskID;
    // A job that already completed during `transcribe` had its task id cleared by
    // handleCompletion; storing it here would leave a task on a finished record.
    if (AudioRecord* again = find(id); again && !job->finished)
        again->transcriptionTaskID = taskID;
    saveRecords();
}

void AudioTranscriberModelImpl::handleProgress(const QUuid& id,
                                               const AudioTranscribePhaseValue& phase) {
    AudioRecord* record = find(id);
    if (!record)
        return;
    namespace P = AudioTranscribePhase;
    namespace S = AudioTranscriptionStatus;
    // Uploading and transcribing carry their progress; a queued phase maps to queued and any other
    // phase to an indeterminate status.
    if (const auto* up = std::get_if<P::uploading>(&phase))
        record->status = S::uploading{up->progress};
    else if (const auto* tr = std::get_if<P::transcribing>(&phase))
        record->status = S::transcribing{tr->progress};
    else if (std::holds_alternative<P::queued>(phase))
        record->status = S::queued{};
    else
        record->status = S::transcribingIndeterminate{};
    // Progress is not saved, so the file keeps the status saved last.
    notify({AudioTranscriberEvent::recordsChanged, id});
}

void AudioTranscriberModelImpl::handleCompletion(const QUuid& id,
                                                 const TranscribeAudioService::Result& result) {
    AudioRecord* record = find(id);
    if (!record)
        return;
    namespace S = AudioTranscriptionStatus;
    bool succeeded = false;
    // The result holds a transcript, a service error or a caught exception.
    if (const auto* done = std::get_if<AudioTranscribeResult>(&result)) {
        record->status = S::completed{};
        record->transcript = done->transcript;
        succeeded = true;
    } else if (const auto* error = std::get_if<AudioTranscribeError>(&result)) {
        switch (error->kind) {
        case AudioTranscribeError::Kind::uploadFailed:
        case AudioTranscribeError::Kind::transcribeFailed:
            record->status = S::failed{storedMessage(error->message)};
            break;
        case AudioTranscribeError::Kind::unsupportedFormat:
            // The prefix is added before the cut, so it counts toward the message limit.
            record->status =
                S::failed{storedMessage(QStringLiteral("Unsupported format: ") + error->message)};
            break;
        case AudioTranscribeError::Kind::cancelled:
            // A cancellation becomes aborted, with no message.
            record->status = S::aborted{};
            break;
        }
    } else {
        QString description = localized(Localizable::operationCouldNotBeCompleted());
        // The exception's what() replaces the localized text; an exception not derived from
        // std::exception keeps that text.
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(result));
        } catch (const std::exception& e) {
            description = QString::fromUtf8(e.what());
        } catch (...) {
        }
        record->status = S::failed{storedMessage(description)};
    }
    // Analytics are sent only on success, with the language and the source file name's extension.
    if (succeeded)
        if (const auto analytics = m_deps.analytics())
            analytics->capture(
                QStringLiteral("Audio Transcribed"),
                QVariantMap{{QStringLiteral("Language"), record->langCode},
                            {QStringLiteral("File Format"),
                             QFileInfo(FilePanels::fileName(record->sourceURL)).suffix()}});
    // The record is looked up again before the task id is cleared and the list saved.
    record = find(id);
    if (!record)
        return;
    record->transcriptionTaskID.reset();
    saveRecords();
    notify({AudioTranscriberEvent::recordsChanged, id});
}

void AudioTranscriberModelImpl::deleteRecord(const QUuid& id) {
    qsizetype index = -1;
    // The search stops at the first record with the id.
    for (qsizetype i = 0; i < m_records.size() && index < 0; ++i)
        if (m_records[i].id == id)
            index = i;
    if (index < 0)
        return;
    // A running task is cancelled before the record is removed.
    if (const auto task = m_records[index].transcriptionTaskID)
        if (const auto transcriber = service())
            transcriber->cancel(*task);
    // The cancel may have reported into the list (an on-device job ends at once).
    m_records.removeIf([&id](const AudioRecord& record) { return record.id == id; });
    // The selection goes with its record, in memory and in defaults.
    if (m_selectedRecordID == id) {
        m_selectedRecordID.reset();
        defaults().remove(kSelectedRecordIDKey);
    }
    saveRecords();
    notify(AudioTranscriberEvent::recordsChanged);
    // phaseChanged is sent only when the last record is gone.
    if (m_records.isEmpty())
        notify(AudioTranscriberEvent::phaseChanged);
}

void AudioTranscriberModelImpl::retry(const QUuid& id) {
    AudioRecord* record = find(id);
    if (!record)
        return;
    // A job still running is stopped first, so that its reports cannot land
    // on the new job's record.
    if (const auto running = std::exchange(record->transcriptionTaskID, std::nullopt)) {
        if (const auto transcriber = service())
            transcriber->cancel(*running);
        // The task id was cleared before the cancel, so the old job's reports no longer match the
        // record; the record is looked up again because the cancel may have reported into the
        // list.
        record = find(id);
        if (!record)
            return;
    }
    // The old transcript goes even when the retry then fails on a missing file.
    record->transcript.reset();
    // A local source file that is gone fails the record at once without starting a job.
    if (FilePanels::localFileIsMissing(record->sourceURL)) {
        record->status = AudioTranscriptionStatus::failed{kMissingFileMessage};
        saveRecords();
        notify({AudioTranscriberEvent::recordsChanged, id});
        return;
    }
    record->status = AudioTranscriptionStatus::queued{};
    saveRecords();
    notify({AudioTranscriberEvent::recordsChanged, id});
    // The job runs with the language, format and engine stored in the record.
    startJob(id);
}

void AudioTranscriberModelImpl::abort(const QUuid& id) {
    AudioRecord* record = find(id);
    if (!record)
        return;
    // As in `retry`, the task id is cleared before the cancel, so the cancelled job's own report
    // is refused.
    if (const auto task = std::exchange(record->transcriptionTaskID, std::nullopt)) {
        if (const auto transcriber = service())
            transcriber->cancel(*task);
        record = find(id);
        if (!record)
            return;
    }
    // Any record, including completed or failed ones, ends as aborted.
    record->status = AudioTranscriptionStatus::aborted{};
    record->transcriptionTaskID.reset();
    saveRecords();
    notify({AudioTranscriberEvent::recordsChanged, id});
}

namespace AudioTranscriberModelFactory {
std::shared_ptr<AudioTranscriberModel> make(Dependencies dependencies) {
    // The model must live in a shared_ptr, since startJob takes weak_from_this.
    auto model = std::make_shared<AudioTranscriberModelImpl>(std::move(dependencies));
    // Loading after construction lets the selection read in the constructor be checked against the
    // loaded records.
    model->loadRecords();
    return model;
}
} // namespace AudioTranscriberModelFactory
