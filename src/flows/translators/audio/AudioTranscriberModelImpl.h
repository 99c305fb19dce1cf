#pragma once

#include "flows/translators/audio/AudioTranscriberModel.h"
#include "services/audio/TranscribeAudioService.h"

#include <QString>
#include <memory>
#include <optional>

class AudioTranscriberModelImpl final
    : public FlowModelBase<AudioTranscriberEvent>,
      public AudioTranscriberModel,
      public std::enable_shared_from_this<AudioTranscriberModelImpl> {
public:
    using Dependencies = AudioTranscriberModelFactory::Dependencies;
    static inline const QString kSelectedRecordIDKey =
        QStringLiteral("audioTranscriber.selectedRecordID");
    static constexpr int kRetentionDays = 7;
    static constexpr int kMaxRecords = 100;
    // A failure message longer than this is cut; servers may answer with a
    // whole page.
    static constexpr int kMaxMessageLength = 300;
    // The message of a retry whose audio file has gone.
    static inline const QString kMissingFileMessage =
        QStringLiteral("The audio file is no longer available");

    explicit AudioTranscriberModelImpl(Dependencies dependencies);
    // Waits for the writes of the records file it asked for.
    ~AudioTranscriberModelImpl() override;

    AudioTranscriberPhase phase() const override {
        return m_records.isEmpty() ? AudioTranscriberPhase::empty
                                   : AudioTranscriberPhase::hasRecords;
    }
    QList<AudioRecord> records() const override { return m_records; }
    std::optional<AudioRecord> record(const QUuid& id) const override;
    std::optional<QUuid> selectedRecordID() const override { return m_selectedRecordID; }
    void setSelectedRecordID(const std::optional<QUuid>& id) override;
    void addFiles(const QList<QUrl>& files, const QString& langCode,
                  TranscriptionOutputFormat format, TranscribeEngine engine) override;
    void deleteRecord(const QUuid& id) override;
    void retry(const QUuid& id) override;
    void abort(const QUuid& id) override;
    std::optional<QString> transcript(const QUuid& id) const override;
    void wipeStorage() override;
    // Stores the records and waits for the file (the application is ending).
    void persist() override;

    void loadRecords();
    void saveRecords();

    // A failure message as it is stored: cut to kMaxMessageLength.
    static QString storedMessage(const QString& message);

private:
    AudioRecord* find(const QUuid& id);
    void loadSelectedRecordID();
    void startJob(const QUuid& id);
    void handleProgress(const QUuid& id, const AudioTranscribePhaseValue& phase);
    void handleCompletion(const QUuid& id, const TranscribeAudioService::Result& result);
    std::shared_ptr<TranscribeAudioService> service() const;
    platform::UserDefaults& defaults() const;

    Dependencies m_deps;
    QList<AudioRecord> m_records;
    std::optional<QUuid> m_selectedRecordID;
};
