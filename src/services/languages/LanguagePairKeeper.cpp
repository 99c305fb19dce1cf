/*
 * Keeps one service's source and target languages in memory, restores them from user defaults at
 * construction, and runs every change through the same save-then-notify sequence. setSource,
 * setTarget and setLanguages share changed(), while swap saves and sends its own event. Saving is
 * skipped while the keeper is not persistent, but notification is not.
 */
#include "services/languages/LanguagePairKeeper.h"

#include "platform/UserDefaults.h"

#include <utility>

namespace {

// Each side falls back on its own: a stored target that decodes is kept even when the source's
// data is missing or malformed.
LanguageItem restored(const platform::UserDefaults& defaults, const QString& key,
                      LanguageItem fallback) {
    if (const auto data = defaults.dataValue(key))
        if (auto item = LanguageItem::decode(*data))
            return std::move(*item);
    return fallback;
}

} // namespace

LanguagePairKeys LanguagePairKeys::withPrefix(const QString& prefix) {
    return {prefix + QStringLiteral(".sourceLanguage"), prefix + QStringLiteral(".targetLanguage")};
}

LanguagePairKeeper::LanguagePairKeeper(LanguagePairKeys keys, LanguageItem defaultSource,
                                       LanguageItem defaultTarget, platform::UserDefaults* defaults)
    : m_keys(std::move(keys)), m_defaults(defaults),
      m_source(restored(this->defaults(), m_keys.source, std::move(defaultSource))),
      m_target(restored(this->defaults(), m_keys.target, std::move(defaultTarget))) {}

platform::UserDefaults& LanguagePairKeeper::defaults() const {
    return m_defaults ? *m_defaults : platform::UserDefaults::standard();
}

void LanguagePairKeeper::setSource(const LanguageItem& language, bool byUser) {
    m_source = language;
    m_isSourceAutoDetected = false;
    changed(LanguageChangeScope::source, byUser);
}

void LanguagePairKeeper::setTarget(const LanguageItem& language, bool byUser) {
    m_target = language;
    changed(LanguageChangeScope::target, byUser);
}

void LanguagePairKeeper::setLanguages(const LanguageItem& source, const LanguageItem& target,
                                      bool byUser) {
    m_source = source;
    m_target = target;
    m_isSourceAutoDetected = false;
    changed(LanguageChangeScope::both, byUser);
}

void LanguagePairKeeper::swap() {
    std::swap(m_source, m_target);
    m_isSourceAutoDetected = false;
    // The pair is saved before notifying, so a handler that reads the stored keys sees the swapped
    // pair.
    save();
    notify({LanguagePairEvent::swapped{}});
}

void LanguagePairKeeper::changed(LanguageChangeScope scope, bool byUser) {
    save();
    if (byUser)
        notify({LanguagePairEvent::changed{scope}});
    else
        notify({LanguagePairEvent::corrected{}});
}

void LanguagePairKeeper::save() const {
    // Observers are still told after a skipped save, so they hear of changes made while the keeper
    // is not persistent.
    if (!m_persistent)
        return;
    platform::UserDefaults& store = defaults();
    // Both sides are written on every change, even when only one of them changed.
    store.setData(m_keys.source, m_source.encode());
    store.setData(m_keys.target, m_target.encode());
}

void LanguagePairKeeper::clearStored() const {
    platform::UserDefaults& store = defaults();
    store.remove(m_keys.source);
    store.remove(m_keys.target);
}

SubscriptionToken LanguagePairKeeper::subscribe(LanguagePairState::Handler handler) {
    return m_subscribers.subscribe(std::move(handler));
}

void LanguagePairKeeper::unsubscribe(const SubscriptionToken& token) {
    m_subscribers.unsubscribe(token);
}

void LanguagePairKeeper::notify(const LanguagePairEvent& event) const {
    m_subscribers.notify(event);
}
