#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The settings the backend hands out ("app/config"): the middle layer
// between the compiled-in configuration and the user's settings.
struct RemoteConfig {
    QString supportEmail;
    QString supportPageUrl;
    QString siteURL;
    QString privacyURL;
    QString termsAndConditionsURL;
    QString textManualLink;
    QString videoManualLink;
    QString appInfoURL;
    QString appStoreLink;
    QString ourSiteUpdateLink;
    QString businessOfferURL;
    QString moreAppsURL;
    QString deleteAppURL;
    QString updateFeedURL;
    QString facebookURL;
    QString instagramURL;
    QString linkedInURL;
    QString twitterURL;
    QString telegramURL;
    QString thirdPartyURL;
    QString installThankPageFirstOpen;
    qint64 ratingTranslationEventCount = 0;
    qint64 showRegisterOfferInterval = 0;
    qint64 showBusinessOfferInterval = 0;
    qint64 crossPromoPopupEventCount = 0;
    qint64 crossPromoRepeat = 0;
    qint64 updateVersion = 0;
    bool enableIntroScreen = false;
    bool enableSuccessNetworkLogs = false;
    bool redirectToWebsiteAtStart = false;
    bool showLocalNotification = false;
    bool showNews = false;
    bool showPushNotification = false;
    bool useCrossPromoPopup = false;
    bool useRatingMessage = false;
    QString piwikAnalyticsId;

    // Every string and integer member must be present in an accepted form;
    // flags default to false one by one. On failure, `error` names the
    // first member that failed.
    static std::optional<RemoteConfig> decode(const QJsonObject& config, QString* error = nullptr);
};
