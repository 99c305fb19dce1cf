#pragma once

#include "services/gatewright/RemoteConfig.h"
#include "services/languages/LanguagePairState.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AnalyticsService;
class APICacheService;
class AppConfig;
class AppState;
class LanguageStore;
class OfflineTextTranslatorService;
namespace platform {
class UserDefaults;
}

// Events of the text translation service (besides its pair's events).
enum class TextTranslatorServiceEvent {
    // Enough translations were counted: time to ask for a rating.
    ratingThresholdReached,
};

// Why a text translation failed. `message` is readable and may be shown;
// invalidResponse has none of its own (the caller says "failed" its way).
struct TranslationError {
    enum class Kind {
        // The reply has no list of strings under "result".
        invalidResponse,
        // The reply is not JSON.
        unreadableReply,
        // The backend answered with a status outside 2xx; `code` is the
        // status, the message "HTTP <code>".
        httpStatus,
        // The request did not complete; `code` is the platform's URL error.
        transport,
        // The offline translation failed, or there is no offline service.
        offline,
        // The request could not be made (bad address, cancelled, ...).
        other,
    };

    Kind kind = Kind::invalidResponse;
    int code = 0;
    QString message;

    static TranslationError invalidResponse() { return {}; }
    friend bool operator==(const TranslationError&, const TranslationError&) = default;
};

// The translated text, or the failure.
using TextTranslationResult = std::variant<QString, TranslationError>;
// Called exactly once, on the main thread, after the translate call returned.
using TextTranslationCompletion = std::function<void(TextTranslationResult result)>;

// The process-wide service that translates plain text (text screen, pop-up
// translator), online through the backend's "translate" request and the API
// cache, or offline. It is also the text screen's language pair, kept under
// "textTranslator.sourceLanguage"/"textTranslator.targetLanguage". Main
// thread only.
class TextTranslatorService : public LanguagePairState {
public:
    using EventHandler = std::function<void(TextTranslatorServiceEvent)>;

    // Routes requests to the offline service. Switching it on moves the pair
    // onto languages that can be translated offline; switching it off sends
    // `corrected`. Writing the current value does nothing.
    virtual bool offlineMode() const = 0;
    virtual void setOfflineMode(bool value) = 0;

    // Translates with the service's own pair. Online with an automatic
    // source, the backend's detected language becomes the source (flagged as
    // auto-detected) when the source is still automatic at the reply; its
    // `corrected` event follows on a later turn of the main loop.
    virtual void translate(const QString& text, TextTranslationCompletion completion) = 0;
    // Translates between the given codes ("auto": detect) and leaves the
    // pair alone.
    virtual void translateBetween(const QString& text, const QString& from, const QString& to,
                                  TextTranslationCompletion completion) = 0;

    // Counts one successful translation towards the rating prompt; sends
    // ratingThresholdReached once the count reaches the remote threshold.
    virtual void recordTranslation() = 0;

    // Listeners of TextTranslatorServiceEvent (the pair's listeners use
    // LanguagePairState::subscribe).
    virtual SubscriptionToken subscribeEvents(EventHandler handler) = 0;
    virtual void unsubscribeEvents(const SubscriptionToken& token) = 0;

    // While false, pair changes stay in memory and the stored pair keeps the
    // user's own choice (the onboarding's demonstration pair).
    virtual void setPairPersistent(bool) {}

    // Removes the two stored language keys; the pair in memory stays.
    virtual void wipe() = 0;
};

namespace TextTranslatorFactory {

// What the service works with. The getters are asked at each use; an empty
// one, or one answering null, means there is none.
struct Dependencies {
    // The catalogue (the languages offered, the names of detected ones).
    std::shared_ptr<LanguageStore> languageStore;
    // The backend's addresses and credentials for online translations.
    std::shared_ptr<AppConfig> config;
    // The settings (the rating prompt's count); none: nothing is counted.
    std::shared_ptr<AppState> state;
    // None: online translations fail with a message.
    std::function<std::shared_ptr<APICacheService>()> apiCache;
    // May answer null: offline translations then fail with a message.
    std::function<std::shared_ptr<OfflineTextTranslatorService>()> offline;
    // May answer null: nothing is captured.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    // The remote configuration last fetched, if any (the rating threshold).
    std::function<std::optional<RemoteConfig>()> remoteConfig;
};

// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<TextTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults = nullptr,
                                            Dependencies dependencies = {});
} // namespace TextTranslatorFactory
