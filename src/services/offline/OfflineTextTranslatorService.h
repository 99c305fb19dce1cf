#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <variant>

// Where one offline language package stands.
struct OfflineLanguageStatus {
    struct downloading {
        double fraction = 0;
    };
    struct error {
        QString message;
    };
    struct available {};
    struct installing {};
    struct ready {};

    std::variant<downloading, error, available, installing, ready> value;

    bool isReady() const { return std::holds_alternative<ready>(value); }
};

// One language that can be translated offline, with its package's state.
struct OfflineLanguageInfo {
    QString code;
    QString name;
    OfflineLanguageStatus status;
};

// A failed offline translation, with the message to show.
struct OfflineTranslateError {
    QString message;

    // "Offline package '<code>' is not installed".
    static OfflineTranslateError packageNotInstalled(const QString& code) {
        return {QStringLiteral("Offline package '%1' is not installed").arg(code)};
    }
    friend bool operator==(const OfflineTranslateError&, const OfflineTranslateError&) = default;
};

// The translated text, or why there is none.
using OfflineTranslateResult = std::variant<QString, OfflineTranslateError>;

// Translation on this computer with installed language packages. "en" is the
// built-in English package, always there; every other code needs its package.
class OfflineTextTranslatorService {
public:
    using Completion = std::function<void(OfflineTranslateResult)>;
    virtual ~OfflineTextTranslatorService() = default;

    // The offline languages and the state of their packages.
    virtual QList<OfflineLanguageInfo> languages() const = 0;
    // Calls `completion` exactly once on the main thread: at once when the
    // pair cannot be set up (a package that is not installed), else when the
    // engine has finished.
    virtual void translate(const QString& text, const QString& from, const QString& to,
                           Completion completion) = 0;
};
