#pragma once

#include "OfflineTranslator/OfflineError.h"
#include "core/events/SubscriptionToken.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AnalyticsService;
class AppConfig;
namespace platform {
class HttpClient;
class UserDefaults;
} // namespace platform

// Where one offline language package stands.
struct OfflineLanguageStatus {
    // The transfer runs; the fraction of the archive received, 0 to 1.
    struct downloading {
        double fraction = 0;
        friend bool operator==(const downloading&, const downloading&) = default;
    };
    // The last download or install failed; the message is for display.
    struct error {
        QString message;
        friend bool operator==(const error&, const error&) = default;
    };
    // Offered, not installed.
    struct available {
        friend bool operator==(const available&, const available&) = default;
    };
    // Received; the package store is installing it.
    struct installing {
        friend bool operator==(const installing&, const installing&) = default;
    };
    struct ready {
        friend bool operator==(const ready&, const ready&) = default;
    };

    std::variant<downloading, error, available, installing, ready> value = available{};

    bool isReady() const { return std::holds_alternative<ready>(value); }
    friend bool operator==(const OfflineLanguageStatus&, const OfflineLanguageStatus&) = default;
};

// One language package the backend offers, with its state here.
struct OfflineLanguageInfo {
    QString code; // also the package identifier
    QString name; // as the backend gives it
    QString fullCode;
    double sizeMB = 0; // the archive's size in whole MB
    QString version;
    QString downloadURL; // appended to the static-files base URL
    OfflineLanguageStatus status;

    // The name from the "LanguageNames" table under fullCode, else `name`.
    QString localizedName() const;
};

// What the offline language service tells its subscribers.
struct OfflineLanguageEvent {
    struct downloadCompleted {
        QString code;
        friend bool operator==(const downloadCompleted&, const downloadCompleted&) = default;
    };
    struct downloadFailed {
        QString code;
        friend bool operator==(const downloadFailed&, const downloadFailed&) = default;
    };
    struct packageDeleted {
        QString code;
        friend bool operator==(const packageDeleted&, const packageDeleted&) = default;
    };
    struct languagesLoaded {
        friend bool operator==(const languagesLoaded&, const languagesLoaded&) = default;
    };
    // Some entry changed its state; read languages() for the new one.
    struct progressUpdated {
        friend bool operator==(const progressUpdated&, const progressUpdated&) = default;
    };

    std::variant<downloadCompleted, downloadFailed, packageDeleted, languagesLoaded,
                 progressUpdated>
        value;
    friend bool operator==(const OfflineLanguageEvent&, const OfflineLanguageEvent&) = default;
};

// A failed offline translation. Its own case is a package that is not
// installed; a failure of the translator itself (set-up, engine) is passed
// on as the module reported it.
struct OfflineTranslateError {
    enum class Kind { packageNotInstalled, translator };
    Kind kind = Kind::packageNotInstalled;
    // The package code (packageNotInstalled).
    QString code;
    // The text to show: "Offline package '<code>' is not installed", or the
    // translator's own description.
    QString message;
    // The translator's error (translator).
    std::optional<OfflineTranslator::Error> underlying;

    static OfflineTranslateError packageNotInstalled(const QString& code) {
        return {Kind::packageNotInstalled, code,
                QStringLiteral("Offline package '%1' is not installed").arg(code), std::nullopt};
    }
    static OfflineTranslateError translatorFailed(const OfflineTranslator::Error& error) {
        return {Kind::translator, QString(), error.localizedDescription, error};
    }
    const QString& errorDescription() const { return message; }
    friend bool operator==(const OfflineTranslateError&, const OfflineTranslateError&) = default;
};

// The translated text, or why there is none.
using OfflineTranslateResult = std::variant<QString, OfflineTranslateError>;

// Offline translation as the rest of the application sees it: the packages
// the backend offers and their state, their download, install and removal,
// and translation between installed languages through English. "en" is the
// built-in English package, always there. Main thread only.
class OfflineTextTranslatorService {
public:
    using Completion = std::function<void(OfflineTranslateResult)>;
    using Handler = std::function<void(const OfflineLanguageEvent&)>;
    virtual ~OfflineTextTranslatorService() = default;

    // The packages offered and their state.
    virtual QList<OfflineLanguageInfo> languages() const = 0;
    // Asks the backend for the current list; a usable reply replaces the
    // list later and sends languagesLoaded.
    virtual void fetchLanguages() = 0;
    // Downloads and installs the package of `code` (when it is available or
    // failed before).
    virtual void download(const QString& code) = 0;
    // Stops that download; the entry becomes available.
    virtual void cancelDownload(const QString& code) = 0;
    // Uninstalls the package; on success the entry becomes available and
    // packageDeleted is sent.
    virtual void deletePackage(const QString& code) = 0;
    // Calls `completion` exactly once on the main thread: at once when a
    // package is missing or the pair cannot be set up, else when the engine
    // has finished.
    virtual void translate(const QString& text, const QString& from, const QString& to,
                           Completion completion) = 0;
    // Like translate(), for a text that replaces the one asked before it
    // under the same `key`: the older request is dropped, or stopped at its
    // next batch of sentences, and its completion gets the translator's
    // "Translation Replaced".
    virtual void translateReplacing(const QString& key, const QString& text, const QString& from,
                                    const QString& to, Completion completion) {
        (void)key;
        translate(text, from, to, std::move(completion));
    }
    // Uninstalls every package but English and forgets the stored list.
    virtual void removeAllPackages() = 0;
    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

namespace OfflineTextTranslatorFactory {
// What the service reaches outside itself. An empty getter, or one
// answering null, means there is none; the other empty members take the
// platform's own (the standard user defaults, the shared HTTP client).
struct Dependencies {
    // The backend's addresses; none: nothing is fetched or downloaded.
    std::function<std::shared_ptr<AppConfig>()> appConfig;
    // May answer null: nothing is captured.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    platform::UserDefaults* defaults = nullptr;
    platform::HttpClient* client = nullptr;
};

// Restores the stored list at once; nothing is fetched until
// fetchLanguages().
std::shared_ptr<OfflineTextTranslatorService> make(Dependencies dependencies);
} // namespace OfflineTextTranslatorFactory
