#pragma once

#include "services/languages/LanguagePairState.h"
#include "core/events/FlowModelBase.h"

#include <QList>
#include <QString>
#include <memory>

class LanguageStore;

// The picker model's only event: the suggested languages changed.
enum class LanguagePickerEvent { stateChanged };

// Which side of which language pair the picker chooses for, what it offers,
// and the recently chosen ("suggested") languages, most recent first, kept
// under "suggestedLanguageCodes". Widget-free; main thread only.
class LanguagePickerModel : public virtual EventSource<LanguagePickerEvent> {
public:
    // At most this many suggestions after any choice.
    static constexpr int kMaxSuggestions = 9;
    static inline const QString suggestedLanguageCodesKey =
        QStringLiteral("suggestedLanguageCodes");

    virtual LanguageRole role() const = 0;
    virtual QList<LanguageItem> suggestedLanguages() const = 0;
    // The pair's languages for the role, led by the auto-detect item when
    // offersAutoDetect(). Computed on each read.
    virtual QList<LanguageItem> languages() const = 0;
    // The pair's language on the picker's side.
    virtual LanguageItem selectedLanguage() const = 0;
    // Source role of a pair that detects languages.
    virtual bool offersAutoDetect() const = 0;
    // The user's choice: set on the pair (byUser), then remembered among the
    // suggestions (not the auto-detect item), saved, and stateChanged sent.
    virtual void select(const LanguageItem& language) = 0;
    // Re-targets the model, keeping only the stored suggestions that the
    // pair offers for the role. Sends nothing.
    virtual void configure(LanguageRole role, std::shared_ptr<LanguagePairState> pair) = 0;
};

class LanguagePickerModelImpl final : public FlowModelBase<LanguagePickerEvent>,
                                      public LanguagePickerModel {
public:
    LanguagePickerModelImpl(LanguageRole role, std::shared_ptr<LanguagePairState> pair,
                            std::shared_ptr<LanguageStore> store);

    LanguageRole role() const override { return m_role; }
    QList<LanguageItem> suggestedLanguages() const override { return m_suggestedLanguages; }
    QList<LanguageItem> languages() const override;
    LanguageItem selectedLanguage() const override;
    bool offersAutoDetect() const override;
    void select(const LanguageItem& language) override;
    void configure(LanguageRole role, std::shared_ptr<LanguagePairState> pair) override;

    // Writes the suggestions' codes, in order, under "suggestedLanguageCodes".
    void persist() override;

    // The stored codes turned into the catalogue's items, unknown codes and
    // "auto" dropped; [English] when that leaves nothing or nothing valid is
    // stored, or without a catalogue.
    static QList<LanguageItem> loadSuggestedLanguages(const std::shared_ptr<LanguageStore>& store);

private:
    void rememberSuggestion(const LanguageItem& language);

    LanguageRole m_role;
    std::shared_ptr<LanguagePairState> m_pair;
    std::shared_ptr<LanguageStore> m_store;
    QList<LanguageItem> m_suggestedLanguages;
};

namespace LanguagePickerModelFactory {
// The model with the stored suggestions as they are (not yet filtered),
// found in the catalogue `store`.
std::shared_ptr<LanguagePickerModel> make(LanguageRole role, std::shared_ptr<LanguagePairState> pair,
                                          std::shared_ptr<LanguageStore> store);
} // namespace LanguagePickerModelFactory
