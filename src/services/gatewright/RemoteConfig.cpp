/*
 * Turns the "config" object of the backend's reply into a RemoteConfig. decode() feeds each key to
 * a Decoder in a fixed order. The Decoder reads strings, optional strings, integers and flags with
 * lenient type rules and remembers the first failure. After a failure its string, optional-string
 * and integer readers do nothing. decode() returns the record only when no failure was recorded,
 * so the error names the first bad key in that order.
 */
#include "services/gatewright/RemoteConfig.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace {

// A JSON number that is a whole 64-bit integer.
std::optional<qint64> configWholeNumber(const QJsonValue& value) {
    // Only JSON numbers qualify; a numeric string such as "5" does not.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Rejects NaN, infinities, fractions and values outside qint64. The upper bound is exclusive
    // because 2^63 is exactly representable as a double but not as a qint64. For example, 3.0
    // gives 3, while 2.5 and 1e19 give nothing.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
        return std::nullopt;
    return value.toInteger();
}

// Reads one JSON object key by key. It holds a reference, so it must not outlive the object passed
// in.
class Decoder {
public:
    explicit Decoder(const QJsonObject& object) : m_object(object) {}

    void string(const char* key, QString& out) {
        // Once a key has failed, later reads leave their outputs untouched, so only the first
        // failure is reported.
        if (failed())
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString())
            return fail(key,
                        value.isUndefined() || value.isNull() ? "is missing" : "is not a string");
        out = value.toString();
    }

    // A text that a reply may leave out (or send as null): empty then.
    void optionalString(const char* key, QString& out) {
        if (failed())
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            out.clear();
        else if (value.isString())
            out = value.toString();
        else
            fail(key, "is not a string");
    }

    // An integer, or a Boolean taken as 1 or 0.
    void integer(const char* key, qint64& out) {
        if (failed())
            return;
        const QJsonValue value = m_object.value(QLatin1String(key));
        // Number first, then Boolean: 7 gives 7 and true gives 1, while 7.5 or "7" fail with "is
        // not an integer".
        if (const auto number = configWholeNumber(value))
            out = *number;
        else if (value.isBool())
            out = value.toBool() ? 1 : 0;
        else
            fail(key, value.isUndefined() || value.isNull() ? "is missing" : "is not an integer");
    }

    // A Boolean, or an integer taken as non-zero; anything else is false.
    void flag(const char* key, bool& out) {
        // Never fails and does not check failed(). For example, true or 2 give true; false, 0, a
        // missing key, a string or 1.5 give false.
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isBool())
            out = value.toBool();
        else if (const auto number = configWholeNumber(value))
            out = *number != 0;
        else
            out = false;
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void fail(const char* key, const char* reason) {
        // Produces messages such as "SupportEmail" is missing, which decode passes on as the
        // error.
        m_error = QStringLiteral("\"%1\" %2").arg(QLatin1String(key), QLatin1String(reason));
    }

    const QJsonObject& m_object;
    QString m_error;
};

} // namespace

std::optional<RemoteConfig> RemoteConfig::decode(const QJsonObject& config, QString* error) {
    // Built into a local record that is discarded on failure, so a partly filled record is never
    // returned.
    RemoteConfig r;
    Decoder d(config);
    d.string("SupportEmail", r.supportEmail);
    d.string("SupportPageUrl", r.supportPageUrl);
    d.string("SiteURL", r.siteURL);
    d.string("PrivacyURL", r.privacyURL);
    d.string("TermsAndConditionsURL", r.termsAndConditionsURL);
    d.string("TextManualLink", r.textManualLink);
    d.string("VideoManualLink", r.videoManualLink);
    d.string("AppInfoURL", r.appInfoURL);
    d.string("AppStoreLink", r.appStoreLink);
    d.string("OurSiteUpdateLink", r.ourSiteUpdateLink);
    d.string("BusinessOfferURL", r.businessOfferURL);
    d.string("MoreAppsURL", r.moreAppsURL);
    d.string("DeleteAppURL", r.deleteAppURL);
    // Our own key, which a backend need not know: without it there is no feed.
    d.optionalString("UpdateFeedURL", r.updateFeedURL);
    d.string("FacebookURL", r.facebookURL);
    d.string("InstagramURL", r.instagramURL);
    d.string("LinkedInURL", r.linkedInURL);
    d.string("TwitterURL", r.twitterURL);
    d.string("TelegramURL", r.telegramURL);
    d.string("ThirdPartyURL", r.thirdPartyURL);
    d.string("InstallThankPageFirstOpen", r.installThankPageFirstOpen);
    d.integer("RatingTranslationEventCount", r.ratingTranslationEventCount);
    d.integer("ShowRegisterOfferInterval", r.showRegisterOfferInterval);
    d.integer("ShowBusinessOfferInterval", r.showBusinessOfferInterval);
    d.integer("CrossPromoPopupEventCount", r.crossPromoPopupEventCount);
    d.integer("CrossPromoRepeat", r.crossPromoRepeat);
    d.integer("UpdateVersion", r.updateVersion);
    d.flag("EnableIntroScreen", r.enableIntroScreen);
    d.flag("EnableSuccessNetworkLogs", r.enableSuccessNetworkLogs);
    d.flag("RedirectToWebsiteAtStart", r.redirectToWebsiteAtStart);
    d.flag("ShowLocalNotification", r.showLocalNotification);
    d.flag("ShowNews", r.showNews);
    d.flag("ShowPushNotification", r.showPushNotification);
    d.flag("UseCrossPromoPopup", r.useCrossPromoPopup);
    d.flag("UseRatingMessage", r.useRatingMessage);
    // Read last, so a fault here is reported only when every earlier string and integer key was
    // accepted.
    d.string("PiwikAnalyticsId", r.piwikAnalyticsId);
    if (d.failed()) {
        if (error)
            *error = d.error();
        return std::nullopt;
    }
    return r;
}
