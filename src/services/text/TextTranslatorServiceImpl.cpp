/*
 * Implements the text translator service on top of the pair kept by m_keeper. translate and
 * translateBetween send each request to the offline service while offline mode is on, and
 * otherwise through TextTranslationRequest and the API cache; callers hear the outcome on the main
 * thread after their call returned. Switching offline mode on moves the pair onto offline
 * languages and remembers both the old pair and the moved one, so switching it off can put the old
 * pair back if the user left it alone. An online reply's detected language can replace an
 * automatic source, and recordTranslation counts translations toward the remote rating threshold.
 */
#include "services/text/TextTranslatorServiceImpl.h"

#include "core/AnalyticsService.h"
#include "core/AppState.h"
#include "platform/SerialQueue.h"
#include "services/apicache/APICacheService.h"
#include "services/gatewright/GatewrightService.h"
#include "services/languages/LanguageStore.h"
#include "services/languages/OfflinePair.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslationRequest.h"

namespace {

// The pair's code for automatic detection. Online, both translate paths turn it into an empty
// source, which the request sends as "detect"; performOfflineTranslation refuses it.
const QString autoCode = QStringLiteral("auto");

// Hands the completion, with the result moved into the lambda, to platform::runOnMain instead of
// calling it here. Paths that know their answer at once, such as a missing offline service, use it
// to keep the header's promise of an answer after the call.
void completeLater(const TextTranslationCompletion& completion, TextTranslationResult result) {
    platform::runOnMain([completion, result = std::move(result)] { completion(result); });
}

// Every offline failure carries kind offline and code 0; only the message differs.
TranslationError offlineError(const QString& message) {
    return {TranslationError::Kind::offline, 0, message};
}

} // namespace

// The keeper restores the pair stored under the text translator's keys, falling back to
// `source`/`target`. The clock defaults to the current UTC time, which setClock can replace.
TextTranslatorServiceImpl::TextTranslatorServiceImpl(const LanguageItem& source,
                                                     const LanguageItem& target,
                                                     platform::UserDefaults* defaults,
                                                     TextTranslatorFactory::Dependencies deps)
    : KeptPairService(LanguagePairKeys::textTranslator(), source, target, defaults,
                      deps.languageStore),
      m_dependencies(std::move(deps)), m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    // An empty getter becomes one answering none, so every later call such as
    // m_dependencies.offline() can be made without first testing the std::function; callers still
    // test what it returns.
    if (!m_dependencies.apiCache)
        m_dependencies.apiCache = [] { return std::shared_ptr<APICacheService>(); };
    if (!m_dependencies.offline)
        m_dependencies.offline = [] { return std::shared_ptr<OfflineTextTranslatorService>(); };
    if (!m_dependencies.analytics)
        m_dependencies.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
    if (!m_dependencies.remoteConfig)
        m_dependencies.remoteConfig = [] { return std::optional<RemoteConfig>(); };
}

void TextTranslatorServiceImpl::setLanguages(const LanguageItem& source, const LanguageItem& target,
                                             bool byUser) {
    m_keeper.setLanguages(source, target, byUser);
}

// Offline, the catalogue is filtered against the offline service asked for at this moment; its
// pointer is passed with get(), so it is null when there is none.
QList<LanguageItem> TextTranslatorServiceImpl::availableLanguages() const {
    const QList<LanguageItem> catalogue = this->catalogue();
    if (!m_offlineMode)
        return catalogue;
    return TranslatorLanguages::offlineLanguages(catalogue, m_dependencies.offline().get());
}

// Writing the current value returns here, which keeps a second switch-on from overwriting
// m_pairBeforeOffline. The flag is set before the pair is corrected because correctPairForOffline
// reads availableLanguages, which filters only while m_offlineMode is true.
void TextTranslatorServiceImpl::setOfflineMode(bool value) {
    if (value == m_offlineMode)
        return;
    m_offlineMode = value;
    if (value)
        correctPairForOffline();
    else
        restorePairAfterOffline();
}

// Brings back the pair the user had before offline mode moved it, unless the
// user chose another pair meanwhile.
void TextTranslatorServiceImpl::restorePairAfterOffline() {
    // std::exchange takes the saved pair and clears it in one step, so each switch-off uses it at
    // most once. The pair is put back only when both current codes still equal the ones offline
    // mode moved to; if the user picked another pair meanwhile, or nothing was moved, that pair
    // stays and listeners get only corrected.
    const std::optional<PairBeforeOffline> before = std::exchange(m_pairBeforeOffline, std::nullopt);
    const LanguageItem source = m_keeper.sourceLanguage();
    const LanguageItem target = m_keeper.targetLanguage();
    if (!before || source.code() != before->correctedSource.code() ||
        target.code() != before->correctedTarget.code()) {
        m_keeper.notify({LanguagePairEvent::corrected{}});
        return;
    }
    // Example: before fr→ja, moved to fr→en. Only the target now differs from before, so the
    // restore announces changed(target).
    const bool sourceMoved = source.code() != before->source.code();
    const bool targetMoved = target.code() != before->target.code();
    // Assign, flag, save, then notify: listeners reacting to changed find the restored languages
    // and auto-detected flag already stored.
    m_keeper.assign(before->source, before->target);
    m_keeper.setSourceAutoDetected(before->sourceAutoDetected);
    m_keeper.save();
    m_keeper.notify({LanguagePairEvent::changed{sourceMoved && targetMoved ? LanguageChangeScope::both
                                                : sourceMoved ? LanguageChangeScope::source
                                                              : LanguageChangeScope::target}});
}

// Moves the pair onto languages that can be translated offline, English
// standing in for whatever side cannot.
void TextTranslatorServiceImpl::correctPairForOffline() {
    const LanguageItem source = m_keeper.sourceLanguage();
    const LanguageItem target = m_keeper.targetLanguage();
    // pairForLanguages gets the offline-filtered list, so its answer uses only languages that can
    // be translated offline. No answer means nothing is moved or remembered, and a later
    // switch-off also sends only corrected.
    const auto corrected =
        TranslatorLanguages::pairForLanguages(source, target, availableLanguages());
    if (!corrected) {
        m_keeper.notify({LanguagePairEvent::corrected{}});
        return;
    }
    // Both the user's pair and the moved pair are kept: restorePairAfterOffline compares the
    // current pair with the moved one to tell whether the user changed it while offline.
    m_pairBeforeOffline = PairBeforeOffline{source, target, m_keeper.isSourceAutoDetected(),
                                            corrected->source, corrected->target};
    m_keeper.assign(corrected->source, corrected->target);
    // The auto-detected flag is cleared for the moved pair; its old value waits in
    // m_pairBeforeOffline for the restore.
    m_keeper.setSourceAutoDetected(false);
    m_keeper.save();
    m_keeper.notify({LanguagePairEvent::changed{corrected->scope}});
}

void TextTranslatorServiceImpl::translate(const QString& text,
                                          TextTranslationCompletion completion) {
    // The codes of this moment, whatever happens to the pair meanwhile.
    const QString source = m_keeper.sourceLanguage().code();
    const QString target = m_keeper.targetLanguage().code();
    // Offline, the codes go through unchanged: an automatic source arrives as "auto", and
    // performOfflineTranslation refuses it with a message.
    if (m_offlineMode) {
        // Each pause while the text is typed asks for the whole text again:
        // the newest request replaces the ones still waiting or running.
        performOfflineTranslation(text, source, target, std::move(completion),
                                  QStringLiteral("textScreen"));
        return;
    }
    // An empty from asks the backend to detect the source language.
    const QString from = source == autoCode ? QString() : source;
    // The reply may come after the service is gone: the weak pointer then lets the detection be
    // skipped while the caller's completion still runs. The completion is both the failure path
    // and captured for success, so it is copied twice rather than moved.
    std::weak_ptr<TextTranslatorServiceImpl> weak = weak_from_this();
    translateOnline(text, from, target, completion,
                    [weak, completion](QString translation, std::optional<QString> detected) {
                        // When applied, the detection is in the pair before the completion runs,
                        // so the caller already sees it; listeners hear corrected only on a later
                        // turn.
                        if (const auto self = weak.lock(); self && detected)
                            self->applyDetection(*detected);
                        completion(std::move(translation));
                    });
}

void TextTranslatorServiceImpl::translateBetween(const QString& text, const QString& from,
                                                 const QString& to,
                                                 TextTranslationCompletion completion) {
    // "auto" becomes empty on both paths. Offline, performOfflineTranslation gets its default
    // empty key here, unlike the text screen's "textScreen".
    const QString f = from == autoCode ? QString() : from;
    if (m_offlineMode) {
        performOfflineTranslation(text, f, to, std::move(completion));
        return;
    }
    // Any detected language is dropped: translateBetween never touches the pair.
    translateOnline(text, f, to, completion,
                    [completion](QString translation, std::optional<QString>) {
                        completion(std::move(translation));
                    });
}

// Takes over the backend's detected language while the source is still
// automatic; the listeners hear of it after the caller got its result.
void TextTranslatorServiceImpl::applyDetection(const QString& code) {
    // The check is made at the reply, not at the request: if the user chose a source meanwhile,
    // the detection is ignored. A code the catalogue does not know, or any code when there is no
    // catalogue, becomes a LanguageItem given the code as both constructor arguments.
    if (m_keeper.sourceLanguage().code() != autoCode)
        return;
    const auto known = m_dependencies.languageStore ? m_dependencies.languageStore->language(code)
                                                    : std::nullopt;
    m_keeper.assign(known.value_or(LanguageItem(code, code)), m_keeper.targetLanguage());
    m_keeper.setSourceAutoDetected(true);
    m_keeper.save();
    // The pair is saved now, but the corrected event is posted, with a weak pointer in case the
    // service is gone by then, so the caller's completion runs before listeners react.
    std::weak_ptr<TextTranslatorServiceImpl> weak = weak_from_this();
    platform::runOnMain([weak] {
        if (const auto self = weak.lock())
            self->m_keeper.notify({LanguagePairEvent::corrected{}});
    });
}

void TextTranslatorServiceImpl::translateOnline(const QString& text, const QString& from,
                                                const QString& to, TextTranslationCompletion failed,
                                                OnlineCompletion succeeded) {
    // Both are asked for per request. A missing cache or config fails with kind other through
    // completeLater, so even this answer comes after the call.
    const auto cache = m_dependencies.apiCache();
    if (!cache || !m_dependencies.config) {
        completeLater(failed, TranslationError{TranslationError::Kind::other, 0,
                                               QStringLiteral("Translation is not available.")});
        return;
    }
    TextTranslationRequest::translate(
        *cache, *m_dependencies.config, text, from, to,
        [failed = std::move(failed),
         succeeded = std::move(succeeded)](TextTranslationRequest::Result result) {
            // A Reply goes to succeeded with its text and detected source; any TranslationError
            // from the request goes unchanged to failed.
            if (auto* reply = std::get_if<TextTranslationRequest::Reply>(&result))
                succeeded(std::move(reply->translation), std::move(reply->detectedSource));
            else
                failed(std::get<TranslationError>(std::move(result)));
        });
}

void TextTranslatorServiceImpl::performOfflineTranslation(const QString& text, const QString& from,
                                                          const QString& to,
                                                          TextTranslationCompletion completion,
                                                          const QString& replacingKey) {
    // The offline engine cannot detect a language; say so plainly rather
    // than report a package without a name.
    if (from.isEmpty() || from == autoCode) {
        completeLater(completion,
                      offlineError(QStringLiteral("Offline translation needs a source language: "
                                                  "choose one instead of automatic detection.")));
        return;
    }
    // The offline service is asked for per request; when there is none, an offline error is
    // delivered later like any other.
    const auto offline = m_dependencies.offline();
    if (!offline) {
        completeLater(completion,
                      offlineError(QStringLiteral("Offline translation is not available.")));
        return;
    }
    // Analytics are captured only for requests that passed both checks above, with the pair
    // written as, for example, "de - en"; without an analytics service nothing is captured.
    if (const auto analytics = m_dependencies.analytics())
        analytics->capture(
            QStringLiteral("Offline Translation"),
            {{QStringLiteral("Language Pair"), QString(from + QStringLiteral(" - ") + to)}});
    // The offline service may answer within the call; the caller always
    // hears after it.
    offline->translateReplacing(
        replacingKey, text, from, to, [completion](OfflineTranslateResult result) {
            // Both outcomes go through completeLater, whether the offline service answered inside
            // translateReplacing or later; its error message becomes the offline error's message.
            if (auto* translation = std::get_if<QString>(&result))
                completeLater(completion, std::move(*translation));
            else
                completeLater(completion,
                              offlineError(std::get<OfflineTranslateError>(result).message));
        });
}

void TextTranslatorServiceImpl::recordTranslation() {
    const auto& state = m_dependencies.state;
    // Without settings, or once the rating was shown, nothing is counted and the run date does not
    // move.
    if (!state || state->ratingShown())
        return;
    // Calls less than 5000 ms after the previous call form one run that counts once. The date
    // moves on every call, skipped ones included: calls at 0 s, 3 s and 7 s count only the first,
    // since 7 s is 4 s after 3 s.
    const QDateTime now = m_clock();
    const bool inARun =
        m_lastTranslationEventDate && m_lastTranslationEventDate->msecsTo(now) < 5000;
    m_lastTranslationEventDate = now;
    if (inARun)
        return;
    // With no remote config, or a threshold below 1, nothing is counted, but the run date has
    // already been updated.
    const auto config = m_dependencies.remoteConfig();
    const qint64 threshold = config ? config->ratingTranslationEventCount : 0;
    if (threshold < 1)
        return;
    // The count is raised before the comparison: with a threshold of 3, the third counted run
    // notifies, and every later counted run notifies again while ratingShown() answers false.
    state->modifyTranslationEventCount([](qint64& count) { ++count; });
    if (state->translationEventCount() >= threshold)
        m_eventSubscribers.notify(TextTranslatorServiceEvent::ratingThresholdReached);
}

SubscriptionToken TextTranslatorServiceImpl::subscribeEvents(EventHandler handler) {
    return m_eventSubscribers.subscribe(
        [handler = std::move(handler)](const TextTranslatorServiceEvent& event) {
            handler(event);
        });
}

void TextTranslatorServiceImpl::unsubscribeEvents(const SubscriptionToken& token) {
    m_eventSubscribers.unsubscribe(token);
}

// Only the stored keys go; the pair, offline mode and the run date in memory are untouched.
void TextTranslatorServiceImpl::wipe() {
    m_keeper.clearStored();
}

namespace TextTranslatorFactory {
// make_shared is needed because translate and applyDetection use weak_from_this, which stays empty
// for an object not owned by a shared_ptr; their callbacks would then never reach the service.
std::shared_ptr<TextTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                            platform::UserDefaults* defaults,
                                            Dependencies dependencies) {
    return std::make_shared<TextTranslatorServiceImpl>(source, target, defaults,
                                                       std::move(dependencies));
}
} // namespace TextTranslatorFactory
