#pragma once

#include "services/languages/LanguageItem.h"
#include "core/events/SubscriptionToken.h"

#include <QList>
#include <functional>
#include <variant>

// Which side of a language pair is meant.
enum class LanguageRole { source, target };

// Which side of a pair a user's choice touched.
enum class LanguageChangeScope { source, target, both };

// What happened to a pair: the user chose languages (`changed`, with the
// side), the system replaced them without the user's choice (`corrected`),
// or source and target were exchanged (`swapped`).
struct LanguagePairEvent {
    struct changed {
        LanguageChangeScope scope;
    };
    struct corrected {};
    struct swapped {};

    std::variant<changed, corrected, swapped> value;
};

// The source and target language that each translator service keeps, with
// the events of their changes. Every change is stored and saved before the
// observers are told, and observers run synchronously on the main thread.
class LanguagePairState {
public:
    using Handler = std::function<void(const LanguagePairEvent&)>;
    virtual ~LanguagePairState() = default;

    // May be LanguageItem::autoDetect() where the service detects languages.
    virtual LanguageItem sourceLanguage() const = 0;
    virtual LanguageItem targetLanguage() const = 0;
    // True while the source shown was filled in by detection, not chosen.
    virtual bool isSourceAutoDetected() const = 0;

    // byUser: the user's choice publishes `changed`, else `corrected`.
    virtual void setSource(const LanguageItem& language, bool byUser) = 0;
    virtual void setTarget(const LanguageItem& language, bool byUser) = 0;
    // By default setSource(source, false), then setTarget(target, byUser):
    // observers see `corrected`, then `changed(target)` or `corrected`.
    virtual void setLanguages(const LanguageItem& source, const LanguageItem& target, bool byUser);
    // Exchanges the two as they are and publishes `swapped`.
    virtual void swap() = 0;

    // Whether the picker may offer LanguageItem::autoDetect() as source.
    virtual bool supportsAutoDetection() const = 0;
    // The languages the picker offers.
    virtual QList<LanguageItem> availableLanguages() const = 0;
    // By default availableLanguages(), whatever the role.
    virtual QList<LanguageItem> availableLanguagesForRole(LanguageRole role) const;

    virtual SubscriptionToken subscribe(Handler handler) = 0;
    // Removes every observer with the token's id; an unknown token does nothing.
    virtual void unsubscribe(const SubscriptionToken& token) = 0;

    // A user's choice.
    void selectSource(const LanguageItem& language) { setSource(language, true); }
    void selectTarget(const LanguageItem& language) { setTarget(language, true); }
    void selectLanguages(const LanguageItem& source, const LanguageItem& target) {
        setLanguages(source, target, true);
    }
};
