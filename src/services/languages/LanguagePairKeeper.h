#pragma once

#include "services/languages/LanguagePairState.h"
#include "core/events/SubscriberList.h"

#include <QString>

namespace platform {
class UserDefaults;
}

// The two user-defaults keys under which one translator service keeps its
// pair. Each holds the item's JSON form as a data value.
struct LanguagePairKeys {
    QString source;
    QString target;

    // "<prefix>.sourceLanguage" and "<prefix>.targetLanguage".
    static LanguagePairKeys withPrefix(const QString& prefix);
    static LanguagePairKeys textTranslator() {
        return withPrefix(QStringLiteral("textTranslator"));
    }
    static LanguagePairKeys docTranslator() { return withPrefix(QStringLiteral("docTranslator")); }
    static LanguagePairKeys imageTranslator() {
        return withPrefix(QStringLiteral("imageTranslator"));
    }
    static LanguagePairKeys siteTranslator() {
        return withPrefix(QStringLiteral("siteTranslator"));
    }
};

// The pair that a translator service keeps, with what every service does on
// a change: store the new state, save both sides, then tell the observers
// (`changed` for the user's choice, `corrected` otherwise, `swapped`). A
// service owns one and answers its LanguagePairState requirements from it.
class LanguagePairKeeper {
public:
    // Restores each side from its key, keeping the default for a side whose
    // key is missing or does not decode. `defaults` null: the process's
    // standard user defaults, looked up on each use.
    LanguagePairKeeper(LanguagePairKeys keys, LanguageItem defaultSource,
                       LanguageItem defaultTarget, platform::UserDefaults* defaults = nullptr);

    const LanguageItem& sourceLanguage() const { return m_source; }
    const LanguageItem& targetLanguage() const { return m_target; }
    bool isSourceAutoDetected() const { return m_isSourceAutoDetected; }
    // For a service that detects the source language; saves and tells nothing.
    void setSourceAutoDetected(bool value) { m_isSourceAutoDetected = value; }

    // Clears the auto-detected flag; `changed(source)` or `corrected`.
    void setSource(const LanguageItem& language, bool byUser);
    // Leaves the flag; `changed(target)` or `corrected`.
    void setTarget(const LanguageItem& language, bool byUser);
    // Both at once, for a service with its own setLanguages: clears the
    // flag, saves once, one event: `changed(both)` or `corrected`.
    void setLanguages(const LanguageItem& source, const LanguageItem& target, bool byUser);
    // Exchanges the two unchecked, clears the flag; `swapped`.
    void swap();

    // Replaces both sides, saving and telling nothing: for a service's own
    // corrections, which then save and send their own event.
    void assign(const LanguageItem& source, const LanguageItem& target) {
        m_source = source;
        m_target = target;
    }

    // Writes both sides under their keys (nothing while not persistent).
    void save() const;
    // While false, changes stay in memory and the stored pair is left as it
    // was: for a passing demonstration that a quit or crash must not keep.
    void setPersistent(bool persistent) { m_persistent = persistent; }
    bool isPersistent() const { return m_persistent; }
    // Removes both keys; the pair in memory stays and no one is told.
    void clearStored() const;

    SubscriptionToken subscribe(LanguagePairState::Handler handler);
    void unsubscribe(const SubscriptionToken& token);
    // Calls every observer, in subscription order, over a snapshot.
    void notify(const LanguagePairEvent& event) const;

    const LanguagePairKeys& keys() const { return m_keys; }

private:
    platform::UserDefaults& defaults() const;
    void changed(LanguageChangeScope scope, bool byUser);

    LanguagePairKeys m_keys;
    platform::UserDefaults* m_defaults;
    LanguageItem m_source;
    LanguageItem m_target;
    bool m_isSourceAutoDetected = false;
    bool m_persistent = true;
    SubscriberList<LanguagePairEvent> m_subscribers;
};
