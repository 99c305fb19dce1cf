#pragma once

#include "flows/translators/doc/DocTranslatorModel.h"
#include "services/doc/DocTranslatorService.h"

#include <QString>
#include <memory>
#include <optional>

class DocTranslatorModelImpl final : public FlowModelBase<DocTranslatorEvent>,
                                     public DocTranslatorModel,
                                     public std::enable_shared_from_this<DocTranslatorModelImpl> {
public:
    using Dependencies = DocTranslatorModelFactory::Dependencies;
    static inline const QString kFileName = QStringLiteral("DocTranslatorRecords.json");
    static inline const QString kSkipConfirmationKey =
        QStringLiteral("docTranslator.skipAddFileConfirmation");

    static constexpr int kRetentionDays = 7;

    explicit DocTranslatorModelImpl(Dependencies dependencies);
    // Waits for the writes of the records file it asked for.
    ~DocTranslatorModelImpl() override;

    DocTranslatorPhase hasRecords() const override {
        return m_records.isEmpty() ? DocTranslatorPhase::empty : DocTranslatorPhase::hasRecords;
    }
    QList<FileRecord> records() const override { return m_records; }
    void addFiles(const QList<QUrl>& files, const LanguageItem& source,
                  const LanguageItem& target) override;
    void deleteRecord(const QUuid& id) override;
    void retry(const QUuid& id) override;
    void abort(const QUuid& id) override;
    bool skipAddFileConfirmation() const override;
    void setSkipAddFileConfirmation(bool value) override;
    void wipeStorage() override;
    // Stores the records and waits for the file (the application is ending).
    void persist() override;
    // Waits for the record file's writes asked for so far.
    static void flushWrites();

    void loadRecords();
    void saveRecords();

private:
    FileRecord* find(const QUuid& id);
    qsizetype indexOf(const QUuid& id) const;
    void startTranslation(const QUuid& id);
    void redownload(const QUuid& id);
    QUrl destinationDirectory() const;
    void applyProgress(const QUuid& id, const DocTranslationPhase& phase);
    void applyResult(const QUuid& id, const DocTranslationOutcome& outcome);
    std::shared_ptr<DocTranslatorService> service() const;
    platform::UserDefaults& defaults() const;

    Dependencies m_deps;
    QList<FileRecord> m_records;
    // A file we could not read stays until it is set aside at the next write.
    bool m_unreadableFileOnDisk = false;
};
