#pragma once

#include "services/languages/LanguagePairState.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

namespace platform {
class UserDefaults;
}
class AppConfig;
class LanguageStore;

// Why a page could not be translated. description() is the text for the user.
struct SiteTranslateError {
    // The backend's own message ("err" or "error"), shown as it is.
    struct server {
        QString message;
    };
    struct invalidEndpoint {};
    // No usable reply, or a translated address that is not http or https.
    struct invalidResponse {};
    // The request did not get through (no connection, time-out and the like).
    struct transport {
        int code = 0;
        QString description;
    };

    std::variant<server, invalidEndpoint, invalidResponse, transport> value;

    QString description() const;
};

// The translated page's address, or why there is none.
using SiteTranslateResult = std::variant<QUrl, SiteTranslateError>;

// The web-page translation service: the web-page flow's own language pair
// ("siteTranslator.sourceLanguage"/"siteTranslator.targetLanguage") and the
// backend request that turns a page address into the address of its
// translated copy. One request at a time; main thread.
class SiteTranslatorService : public LanguagePairState {
public:
    using Completion = std::function<void(const SiteTranslateResult&)>;

    // Cancels the running request (which then reports nothing) and sends
    // `address` as given with the current pair. The completion runs once, on
    // the main thread; an endpoint that is no address fails before this
    // returns.
    virtual void translate(const QString& address, Completion completion) = 0;
    // Cancels the running request, if any; it reports nothing.
    virtual void cancel() = 0;
    // Removes both stored languages; the pair in memory stays, no event.
    virtual void clearStoredLanguages() = 0;
};

namespace SiteTranslatorFactory {

// Where the request goes; by default from the configuration.
struct Endpoint {
    QString url;
    QString authorizationHeader;
};

// The address and credentials of `config`.
Endpoint endpointFrom(const AppConfig& config);

struct Dependencies {
    // The catalogue the picker offers.
    std::shared_ptr<LanguageStore> languageStore;
    // None: the address is empty and every request fails.
    std::function<Endpoint()> endpoint;
};

// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<SiteTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults = nullptr,
                                            Dependencies dependencies = {});
} // namespace SiteTranslatorFactory
