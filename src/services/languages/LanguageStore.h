#pragma once

#include "services/languages/LanguageItem.h"
#include "core/events/SubscriptionToken.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppConfig;
class NetworkStatusService;
namespace platform {
class HttpClient;
}

// The languages the application can translate between, sorted by English
// name: the list shipped with the application, replaced once at start by the
// backend's list when that arrives whole. Lives on the main thread; keeps
// nothing on disk.
class LanguageStore {
public:
    using Handler = std::function<void()>;
    virtual ~LanguageStore() = default;

    virtual QList<LanguageItem> languages() const = 0;
    // The first item in list order with exactly this code.
    virtual std::optional<LanguageItem> language(const QString& code) const = 0;
    // The items, in list order, that carry the named mode with value true.
    virtual QList<LanguageItem> languagesSupporting(const QString& modeName) const = 0;
    // Asks the backend for its list once and returns at once; a list that
    // parses replaces the current one and the subscribers are told. Every
    // failure leaves the list as it is, silently.
    virtual void refresh() = 0;
    // The handler runs (main thread) after every replacement of the list.
    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

namespace LanguageStoreFactory {

// What the store works with; an empty member takes the platform's own.
struct Options {
    // The backend's address; empty: refresh() fetches nothing.
    std::shared_ptr<AppConfig> config{};
    // Null: the process-wide client.
    platform::HttpClient* client = nullptr;
    // Null: the request wrappers' process-wide connectivity monitor.
    std::shared_ptr<NetworkStatusService> networkStatus{};
    // The shipped list; empty: the compiled-in ":/DefaultLanguages.js".
    QString bundledListPath{};
};

// The store, already holding the shipped list (and nothing to refresh it
// from).
std::shared_ptr<LanguageStore> make();
std::shared_ptr<LanguageStore> make(Options options);

} // namespace LanguageStoreFactory
