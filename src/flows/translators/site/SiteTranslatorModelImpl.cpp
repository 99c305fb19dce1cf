/*
 * Implements the web-page model. The constructor reads the scroll flag and the address from the
 * user defaults: the injected store, or the standard one when none is given. translate normalises
 * and checks an address, stores it, announces the start and asks the site service; the service's
 * callback reports completion or failure to observers and to analytics. make subscribes the new
 * model to the service's pair events, so any pair change other than a correction translates the
 * stored address again.
 */
#include "flows/translators/site/SiteTranslatorModelImpl.h"

#include "core/AnalyticsService.h"
#include "platform/UserDefaults.h"
#include "services/site/SiteTranslatorService.h"

std::optional<QString> SiteTranslatorModel::normalizedAddress(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1String("http://")) ||
        trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    return QStringLiteral("https://") + trimmed;
}

bool SiteTranslatorModel::isSameAddress(const QString& a, const QString& b) {
    // Identical text matches without parsing, even text that QUrl would reject.
    if (a == b)
        return true;
    const auto canonical = [](const QString& text) {
        QUrl url(text);
        if (url.path().isEmpty())
            url.setPath(QStringLiteral("/"));
        return url;
    };
    const QUrl first = canonical(a);
    // An invalid first address matches only its identical text, caught above.
    return first.isValid() && first == canonical(b);
}

void SiteTranslatorModelFactory::Dependencies::fillFrom(const ScreenServices& services) {
    ScreenServices::fillIfEmpty(service, services.siteTranslator);
    ScreenServices::fillIfEmpty(analytics, services.analytics);
}

SiteTranslatorModelImpl::SiteTranslatorModelImpl(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    // A stored scroll value of another kind, or none, counts as true. A missing address falls back
    // to kDefaultURL, so after construction m_currentURL always holds a value.
    platform::UserDefaults& store = defaults();
    m_syncScroll = store.kind(kSyncScrollKey) == platform::UserDefaults::Kind::Bool
                       ? store.boolValue(kSyncScrollKey)
                       : true;
    m_currentURL = store.stringValue(kCurrentURLKey).value_or(kDefaultURL);
}

platform::UserDefaults& SiteTranslatorModelImpl::defaults() const {
    // Without an injected store, the process-wide standard defaults are read and written.
    return m_deps.defaults ? *m_deps.defaults : platform::UserDefaults::standard();
}

void SiteTranslatorModelImpl::setSyncScroll(bool value) {
    m_syncScroll = value;
    defaults().setBool(kSyncScrollKey, value);
}

void SiteTranslatorModelImpl::wipeStorage() {
    // Only the stored copies go. m_currentURL and m_syncScroll keep their values until a model is
    // constructed again.
    defaults().remove(kCurrentURLKey);
    defaults().remove(kSyncScrollKey);
}

void SiteTranslatorModelImpl::translate(const QString& address) {
    const std::optional<QString> normalized = normalizedAddress(address);
    // A blank address returns quietly and sends no event.
    if (!normalized)
        return;
    const QUrl url(*normalized, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        notify({SiteTranslatorEvent::translationFailed{QStringLiteral("Invalid URL")}});
        return;
    }
    // The address is kept and persisted before the request, so it survives a failed translation
    // and is what a later pair change translates again.
    m_currentURL = *normalized;
    defaults().setString(kCurrentURLKey, *normalized);
    notify({SiteTranslatorEvent::translationStarted{}});
    const auto service = m_deps.service();
    // With no service, the started event is followed by neither completion nor failure.
    if (!service)
        return;
    // The model must be owned by a shared_ptr (make does this). Otherwise the weak pointer is
    // empty and every reply is dropped; a reply after the model is destroyed does nothing.
    const std::weak_ptr<SiteTranslatorModelImpl> weakSelf = weak_from_this();
    service->translate(*normalized, [weakSelf, url](const SiteTranslateResult& result) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        const auto analytics = self->m_deps.analytics();
        // The result holds either an error or the translated URL.
        if (const auto* error = std::get_if<SiteTranslateError>(&result)) {
            const QString message = error->description();
            self->notify({SiteTranslatorEvent::translationFailed{message}});
            if (analytics)
                analytics->capture(QStringLiteral("Error"),
                                   {{QStringLiteral("Type"), QStringLiteral("Site Translation")},
                                    {QStringLiteral("Error description"), message}});
            return;
        }
        // originalURL is the strictly parsed address. The pair logged below is read when the reply
        // arrives, not when the request was made.
        self->notify({SiteTranslatorEvent::translationCompleted{url, std::get<QUrl>(result)}});
        if (analytics) {
            const auto site = self->m_deps.service();
            if (site)
                analytics->capture(QStringLiteral("Web Page Translated"),
                                   {{QStringLiteral("Language Pair"),
                                     QString(site->sourceLanguage().code() + QStringLiteral(" - ") +
                                             site->targetLanguage().code())}});
        }
    });
}

void SiteTranslatorModelImpl::subscribe() {
    const auto service = m_deps.service();
    if (!service)
        return;
    // The handler captures this without ownership. deactivate, which the destructor also calls,
    // resets the subscription and so stops the handler.
    m_languageSubscription =
        Subscription(service, service->subscribe([this](const LanguagePairEvent& event) {
            // Corrected pair events never trigger a new translation.
            if (!m_currentURL || std::holds_alternative<LanguagePairEvent::corrected>(event.value))
                return;
            translate(*m_currentURL);
        }));
}

void SiteTranslatorModelImpl::deactivate() {
    m_languageSubscription.reset();
}

namespace SiteTranslatorModelFactory {
std::shared_ptr<SiteTranslatorModel> make(Dependencies dependencies) {
    auto model = std::make_shared<SiteTranslatorModelImpl>(std::move(dependencies));
    // The subscription is made after make_shared, so any translate it triggers already finds the
    // shared owner that weak_from_this needs.
    model->subscribe();
    return model;
}
} // namespace SiteTranslatorModelFactory
