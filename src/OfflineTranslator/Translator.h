#pragma once

#include "OfflineTranslator/OfflineError.h"
#include "OfflineTranslator/OfflineQueue.h"
#include "OfflineTranslator/Package.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace q7l::internal {
struct TranslatorConfig;
class TranslatorHandler;
class SplitHandler;
class RestoreHandler;
} // namespace q7l::internal

namespace OfflineTranslator {

// Errors of the translator, domain "TranslatorErrorDomain".
struct TranslatorError {
    static Error emptyString();                       // 0 "Empty String"
    static Error packageIsInvalid(const QString& id); // 1 "Package is Invalid - " + id
    static Error engineFailed();                      // 2 "Translation Engine Failed"
    // A newer text asked under the same key took the translation's place.
    static Error replaced(); // 3 "Translation Replaced"
    static inline const QString domain = QStringLiteral("TranslatorErrorDomain");
};

// The translator configuration every direction starts from (one thread,
// automatic compute type, beam size 2, batches of 2), made once and kept for
// the whole run. Tests may change it before any direction is loaded.
q7l::internal::TranslatorConfig& baseTranslatorConfig();

// Drives the engine for one direction (one model folder).
class DirectionEngine {
public:
    DirectionEngine();
    ~DirectionEngine();

    void setupWithPath(const QString& modelFolder, const QString& fromCode, const QString& toCode);
    // The translation, or none when the engine has no handle or no text.
    // `shouldStop` is asked between batches of sentences; when it answers
    // true the translation ends with q7l::TranslationStopped.
    std::optional<QString> translatedWithString(const QString& text,
                                                const std::function<bool()>& shouldStop = {});

private:
    std::shared_ptr<q7l::internal::TranslatorHandler> m_translator;
    std::shared_ptr<q7l::internal::SplitHandler> m_split;
    std::shared_ptr<q7l::internal::RestoreHandler> m_restore;
};

// Holds one engine direction.
class LoadedDirection {
public:
    LoadedDirection(const QString& fromCode, const QString& toCode, const QString& modelFolder);
    std::unique_ptr<DirectionEngine> engine;
    QString fromCode;
    QString toCode;
};

// Translates between two installed packages through English. All engine
// work runs on the "offlineEngine" queue, one job after the other.
class Translator {
public:
    using Result = std::variant<QString, Error>;

    // The application's one translator, made on first use. Tests make
    // their own.
    static Translator& shared();
    Translator() = default;
    // Waits for the set-ups and translations queued by this translator.
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Checks both packages on the caller's thread, then queues the set-up.
    std::optional<Error> setup(const Package& from, const Package& to);

    // The completion gets the text or an error: "Empty String" for an empty
    // text, "Translation Engine Failed" when a needed direction could not be
    // loaded or gave no text.
    void translate(const QString& text, CompletionQueue queue,
                   std::function<void(std::optional<QString>, std::optional<Error>)> block);
    void translate(const QString& text, CompletionQueue queue,
                   std::function<void(Result)> completion);

    // Like translate(), for a text that replaces the one asked before it
    // under the same non-empty `key` (each pause while a text is typed asks
    // for the whole text again). The older request, waiting or running,
    // stops at its next batch of sentences and its completion gets
    // "Translation Replaced". An empty key replaces nothing.
    void translateReplacing(const QString& key, const QString& text, CompletionQueue queue,
                            std::function<void(Result)> completion);

    // How many engine directions this translator has loaded so far.
    int loadCount() const { return m_loads.load(); }
    // How many translations reached the engine, and how many of those were
    // stopped by a newer text.
    int engineRuns() const { return m_engineRuns.load(); }
    int stoppedRuns() const { return m_stoppedRuns.load(); }

private:
    using ReplacedFlag = std::shared_ptr<std::atomic<bool>>;
    // The newest request's flag for `key`, the one before it marked replaced.
    ReplacedFlag takeTurn(const QString& key);

    std::atomic<int> m_loads{0};
    std::atomic<int> m_engineRuns{0};
    std::atomic<int> m_stoppedRuns{0};
    std::mutex m_turnsMutex;
    QHash<QString, ReplacedFlag> m_turns;
    // Touched on the serial queue only.
    std::optional<Package> m_fromPackage;
    std::optional<Package> m_toPackage;
    std::unique_ptr<LoadedDirection> m_translatorA;
    std::unique_ptr<LoadedDirection> m_translatorB;
};

} // namespace OfflineTranslator
