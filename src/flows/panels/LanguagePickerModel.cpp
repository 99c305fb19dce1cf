/*
 * Backs a language picker for one side of a language pair. It reads the pair's languages and
 * selection for its role, and writes the user's choice back to the pair. It also keeps a
 * most-recent-first list of suggested languages, which starts from the codes stored in user
 * defaults and is resolved through the language store. Each remembered choice rewrites the stored
 * list and sends stateChanged, while configure rebuilds the list from storage.
 */
#include "flows/panels/LanguagePickerModel.h"

#include "platform/UserDefaults.h"
#include "services/languages/LanguageStore.h"

#include <QSet>

// The suggestions are loaded here without filtering, so they can include languages the pair does
// not offer for this role until configure runs.
LanguagePickerModelImpl::LanguagePickerModelImpl(LanguageRole role,
                                                 std::shared_ptr<LanguagePairState> pair,
                                                 std::shared_ptr<LanguageStore> store)
    : m_role(role), m_pair(std::move(pair)), m_store(std::move(store)),
      m_suggestedLanguages(loadSuggestedLanguages(m_store)) {}

QList<LanguageItem> LanguagePickerModelImpl::languages() const {
    QList<LanguageItem> result = m_pair->availableLanguagesForRole(m_role);
    // Auto-detect goes first, ahead of the pair's own languages. For the target role it is never
    // added.
    if (offersAutoDetect())
        result.prepend(LanguageItem::autoDetect());
    return result;
}

LanguageItem LanguagePickerModelImpl::selectedLanguage() const {
    return m_role == LanguageRole::source ? m_pair->sourceLanguage() : m_pair->targetLanguage();
}

bool LanguagePickerModelImpl::offersAutoDetect() const {
    return m_role == LanguageRole::source && m_pair->supportsAutoDetection();
}

void LanguagePickerModelImpl::select(const LanguageItem& language) {
    if (m_role == LanguageRole::source)
        m_pair->selectSource(language);
    else
        m_pair->selectTarget(language);
    // Runs only after the pair has changed. Choosing auto-detect changes the pair but not the
    // suggestions, and sends no event.
    rememberSuggestion(language);
}

void LanguagePickerModelImpl::rememberSuggestion(const LanguageItem& language) {
    if (language == LanguageItem::autoDetect())
        return;
    // Removing first keeps each language once: picking the third suggestion moves it to the front
    // and the size stays the same. A new language in a list of 9 makes 10, and the last one is
    // dropped.
    m_suggestedLanguages.removeAll(language);
    m_suggestedLanguages.prepend(language);
    if (m_suggestedLanguages.size() > kMaxSuggestions)
        m_suggestedLanguages.removeLast();
    persist();
    notify(LanguagePickerEvent::stateChanged);
}

void LanguagePickerModelImpl::configure(LanguageRole role,
                                        std::shared_ptr<LanguagePairState> pair) {
    m_role = role;
    m_pair = std::move(pair);
    // Stored suggestions are matched to the offered languages by code.
    QSet<QString> offered;
    for (const LanguageItem& item : m_pair->availableLanguagesForRole(m_role))
        offered.insert(item.code());
    // Rebuilt from storage, not from the current list. With nothing usable stored this is
    // [English], which is kept only if the pair offers it for the role.
    m_suggestedLanguages.clear();
    for (const LanguageItem& item : loadSuggestedLanguages(m_store))
        if (offered.contains(item.code()))
            m_suggestedLanguages << item;
}

void LanguagePickerModelImpl::persist() {
    QStringList codes;
    for (const LanguageItem& item : std::as_const(m_suggestedLanguages))
        codes << item.code();
    // Overwrites the stored list in the current order, which loadSuggestedLanguages reads back.
    platform::UserDefaults::standard().setStringList(suggestedLanguageCodesKey, codes);
}

QList<LanguageItem>
LanguagePickerModelImpl::loadSuggestedLanguages(const std::shared_ptr<LanguageStore>& store) {
    const auto codes =
        platform::UserDefaults::standard().stringListValue(suggestedLanguageCodesKey);
    // Without a store no code can be resolved, so the English default is used even when codes are
    // stored.
    if (!codes || !store)
        return {LanguageItem::en()};
    QList<LanguageItem> items;
    for (const QString& code : *codes)
        if (const auto item = store->language(code); item && *item != LanguageItem::autoDetect())
            items << *item;
    if (items.isEmpty())
        return {LanguageItem::en()};
    return items;
}

namespace LanguagePickerModelFactory {
std::shared_ptr<LanguagePickerModel> make(LanguageRole role, std::shared_ptr<LanguagePairState> pair,
                                          std::shared_ptr<LanguageStore> store) {
    return std::make_shared<LanguagePickerModelImpl>(role, std::move(pair), std::move(store));
}
} // namespace LanguagePickerModelFactory
