/*
 * Loads the engine directions a package pair needs and runs translations through them, all engine
 * work going through the serial offline engine queue. setup checks both packages on the caller's
 * thread, then, on the queue, works out the needed directions with directionsFor, keeps a slot
 * whose loaded direction matches the pair set up before and reloads the others. translateReplacing
 * first marks any earlier request under the same key as replaced through takeTurn, then, on the
 * queue, passes the text through slot A and then slot B, each output feeding the next. It hands
 * the text or an error to the caller's completion queue. DirectionEngine chains the split,
 * translate and restore handlers of one model folder.
 */
#include "OfflineTranslator/Translator.h"

#include "OfflineTranslator/engine/q7l_api.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QDebug>
#include <QStringDecoder>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <exception>

namespace OfflineTranslator {

namespace {

using q7l::internal::RestoreConfig;
using q7l::internal::SplitConfig;
using q7l::internal::TranslatorConfig;

// Built once on first call and shared by every direction's split handler; restoreConfig below
// holds the same values for the restore handlers.
const SplitConfig& splitConfig() {
    static const SplitConfig config{"en", 70, "<TAG1>", "<\\p{Z}*TAG[0-9]+\\p{Z}*>", 0, 2};
    return config;
}

const RestoreConfig& restoreConfig() {
    static const RestoreConfig config{"en", 70, "<TAG1>", "<\\p{Z}*TAG[0-9]+\\p{Z}*>", 0, 2};
    return config;
}

Error translatorError(int code, const QString& message) {
    return Error{TranslatorError::domain, code, message};
}

// The UTF-8 bytes up to the first NUL as text; none when they are not valid
// UTF-8.
std::optional<QString> textFromUtf8(std::string bytes) {
    // The text is cut at the first NUL, so bytes "abc\0xyz" decode as "abc".
    if (const auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    // Stateless: an incomplete sequence at the end counts as an error through hasError instead of
    // being kept for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// One engine direction a pair needs: codes, model folder and the package
// it is loaded from.
struct Direction {
    QString from;
    QString to;
    QString folder;
    Package package;

    // The folder is not compared, so directions with equal codes and equal packages count as the
    // same.
    bool sameAs(const Direction& other) const {
        return from == other.from && to == other.to && package.isEqual(other.package);
    }
};

// First slot: source into English (or English into the target when the
// source is English); second slot: English into the target when neither
// side is English.
std::array<std::optional<Direction>, 2> directionsFor(const Package& source,
                                                      const Package& target) {
    const QString en = QStringLiteral("en");
    const bool sourceIsEnglish = source.languageCode() == en;
    const bool targetIsEnglish = target.languageCode() == en;
    std::optional<Direction> intoEnglish;
    std::optional<Direction> outOfEnglish;
    if (!sourceIsEnglish)
        intoEnglish = Direction{source.languageCode(), en, source.intoEnglishFolder(), source};
    if (!targetIsEnglish)
        outOfEnglish = Direction{en, target.languageCode(), target.outOfEnglishFolder(), target};
    // Examples: fr to de gives {fr→en, en→de}; en to de gives {en→de, none}; fr to en gives
    // {fr→en, none}; en to en gives {none, none}.
    if (intoEnglish)
        return {intoEnglish, outOfEnglish};
    return {outOfEnglish, std::nullopt};
}

} // namespace

Error TranslatorError::emptyString() {
    return translatorError(0, QStringLiteral("Empty String"));
}

Error TranslatorError::packageIsInvalid(const QString& id) {
    return translatorError(1, QStringLiteral("Package is Invalid - ") + id);
}

Error TranslatorError::engineFailed() {
    return translatorError(2, QStringLiteral("Translation Engine Failed"));
}

Error TranslatorError::replaced() {
    return translatorError(3, QStringLiteral("Translation Replaced"));
}

q7l::internal::TranslatorConfig& baseTranslatorConfig() {
    // Non-const and static, so a change made before a direction loads reaches every later
    // setupWithPath.
    static TranslatorConfig config{"", "", "", 1, 0, 0, 2, 2};
    return config;
}

// ---------------------------------------------------------------------------

DirectionEngine::DirectionEngine() = default;
DirectionEngine::~DirectionEngine() = default;

void DirectionEngine::setupWithPath(const QString& modelFolder, const QString& fromCode,
                                    const QString& toCode) {
    using namespace q7l::internal;
    // The model folder and codes are set on a copy of the base configuration; the thread count is
    // then overridden on that copy alone.
    auto config = TranslatorHandler::updateTranslateConfigByPath(
        modelFolder.toStdString(), fromCode.toStdString(), toCode.toStdString(),
        baseTranslatorConfig());
    // Every processor the engine can use (it takes at most four).
    config.threads = 0;
    m_translator = TranslatorHandler::create(config, q7l::LogCallback());
    m_split = SplitHandler::create(splitConfig(), q7l::LogCallback());
    m_restore = RestoreHandler::create(restoreConfig(), q7l::LogCallback());
    // A handler that failed to be made stays null, and translatedWithString then returns none, so
    // translations needing this direction end as "Translation Engine Failed".
    if (!m_translator || !m_split || !m_restore)
        qCWarning(lcOffline).noquote()
            << "Offline engine: cannot load" << fromCode << "to" << toCode << "from" << modelFolder;
}

std::optional<QString>
DirectionEngine::translatedWithString(const QString& text,
                                      const std::function<bool()>& shouldStop) {
    if (!m_translator || !m_split || !m_restore)
        return std::nullopt;
    try {
        // The split's restoreInfo travels with it, so restore can put the translated pieces back
        // together in the shape of the input.
        const auto split = m_split->split(text.toStdString());
        const auto translated = m_translator->translate(split, shouldStop);
        return textFromUtf8(m_restore->restore(translated, split.restoreInfo));
    } catch (const q7l::TranslationStopped&) {
        // Rethrown so that translateReplacing can report "Translation Replaced" instead of a
        // failure.
        throw; // not a failure: the caller asked for it
    } catch (const std::exception& e) {
        qCWarning(lcOffline).noquote() << "Offline engine: translation failed:" << e.what();
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------

LoadedDirection::LoadedDirection(const QString& fromCode, const QString& toCode,
                                 const QString& modelFolder)
    : engine(std::make_unique<DirectionEngine>()), fromCode(fromCode), toCode(toCode) {
    if (engine)
        engine->setupWithPath(modelFolder, fromCode, toCode);
}

// ---------------------------------------------------------------------------

Translator& Translator::shared() {
    // Never destroyed: the queue may still hold its work when the process
    // exits.
    static auto* translator = new Translator();
    return *translator;
}

// A sync issued from a job on the queue would wait on that same job, so it is skipped there.
// Elsewhere the empty job returns only after every job queued before it has run.
Translator::~Translator() {
    auto& queue = offlineEngineQueue();
    if (!queue.isCurrent())
        queue.sync([] {});
}

std::optional<Error> Translator::setup(const Package& from, const Package& to) {
    if (!from.isValid())
        return TranslatorError::packageIsInvalid(from.id());
    if (!to.isValid())
        return TranslatorError::packageIsInvalid(to.id());

    // The packages are captured by value, and the caller gets no error from loading: a direction
    // that fails to load shows up only when a translation runs.
    offlineEngineQueue().async([this, from, to] {
        const auto needed = directionsFor(from, to);
        std::array<std::optional<Direction>, 2> recorded;
        // On the first setup nothing is recorded, so every needed slot is loaded.
        if (m_fromPackage && m_toPackage)
            recorded = directionsFor(*m_fromPackage, *m_toPackage);

        std::array<std::unique_ptr<LoadedDirection>*, 2> slots{&m_translatorA, &m_translatorB};
        for (size_t i = 0; i < slots.size(); ++i) {
            auto& slot = *slots[i];
            if (!needed[i]) {
                slot.reset();
                continue;
            }
            // Example: going from fr→de to fr→it keeps slot A (fr→en) and reloads only slot B
            // (en→it).
            if (slot && recorded[i] && recorded[i]->sameAs(*needed[i]))
                continue;
            // Free the old direction before the new one is loaded.
            slot.reset();
            // Held only while the model folder is read; the shared lock lets other readers load at
            // the same time.
            std::shared_lock filesLock(packageFilesLock());
            slot = std::make_unique<LoadedDirection>(needed[i]->from, needed[i]->to,
                                                     needed[i]->folder);
            // Counts attempts, so a direction whose handlers could not be made is still counted.
            ++m_loads;
        }
        // Recorded only after both slots are settled; the next setup compares against this pair.
        m_fromPackage = from;
        m_toPackage = to;
    });
    return std::nullopt;
}

void Translator::translate(const QString& text, CompletionQueue queue,
                           std::function<void(Result)> completion) {
    translateReplacing(QString(), text, std::move(queue), std::move(completion));
}

Translator::ReplacedFlag Translator::takeTurn(const QString& key) {
    // A fresh flag for each request. With an empty key it is never stored, so nothing can ever
    // mark it replaced.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    if (key.isEmpty())
        return flag;
    std::lock_guard lock(m_turnsMutex);
    // operator[] inserts a null flag for a new key; an existing one belongs to the previous
    // request, which is told it has been replaced.
    ReplacedFlag& current = m_turns[key];
    if (current)
        current->store(true);
    current = flag;
    return flag;
}

void Translator::translateReplacing(const QString& key, const QString& text,
                                    CompletionQueue queue,
                                    std::function<void(Result)> completion) {
    ReplacedFlag replaced = takeTurn(key);
    offlineEngineQueue().async([this, text, replaced = std::move(replaced),
                                queue = std::move(queue), completion = std::move(completion)] {
        // The completion and the result are copied into the job sent to the caller's queue,
        // because this job's locals end when it returns.
        auto deliver = [&](Result result) {
            queue([completion, result = std::move(result)] { completion(result); });
        };
        // A request replaced while it waited ends here, without the engine.
        if (replaced->load()) {
            deliver(TranslatorError::replaced());
            return;
        }
        if (text.isEmpty()) {
            deliver(TranslatorError::emptyString());
            return;
        }
        // The engine asks this between batches, so a newer text under the same key also stops a
        // request that is already running.
        const std::function<bool()> shouldStop = [&replaced] { return replaced->load(); };
        bool ranEngine = false;
        // A direction the pair needs that gives no text is a failure, not a
        // reason to hand back the text untranslated.
        QString current = text;
        // When neither slot is loaded (English to English), the loop does nothing: the text comes
        // back unchanged and engineRuns stays the same.
        for (const auto* slot : {&m_translatorA, &m_translatorB}) {
            if (!*slot)
                continue;
            // Counted once per request, however many directions it passes through.
            if (!ranEngine) {
                ranEngine = true;
                ++m_engineRuns;
            }
            auto* engine = (*slot)->engine.get();
            std::optional<QString> translated;
            try {
                // A slot whose engine is null is treated like an engine that gave no text.
                translated =
                    engine ? engine->translatedWithString(current, shouldStop) : std::nullopt;
            } catch (const q7l::TranslationStopped&) {
                ++m_stoppedRuns;
                deliver(TranslatorError::replaced());
                return;
            }
            if (!translated) {
                deliver(TranslatorError::engineFailed());
                return;
            }
            // The second half of a pivot asks before its first batch.
            current = std::move(*translated);
        }
        deliver(current);
    });
}

void Translator::translate(
    const QString& text, CompletionQueue queue,
    std::function<void(std::optional<QString>, std::optional<Error>)> block) {
    // Adapts the two-argument block: exactly one of its arguments is set, depending on which
    // alternative the Result holds.
    translate(text, std::move(queue),
              std::function<void(Result)>([block = std::move(block)](Result result) {
                  if (auto* translated = std::get_if<QString>(&result))
                      block(*translated, std::nullopt);
                  else
                      block(std::nullopt, std::get<Error>(result));
              }));
}

} // namespace OfflineTranslator
