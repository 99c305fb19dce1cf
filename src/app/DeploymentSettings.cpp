/*
 * Builds the deployment settings in three layers: compiled-in defaults, then an optional JSON file
 * named by QUORINDEL_DEPLOYMENT_FILE, then environment variables, each later layer overriding the
 * one before. A single table of fields ties each JSON key and environment name to a validator that
 * writes the setting only when the text passes its check. An unusable value keeps the previous
 * value and adds a message to problems instead of failing the load.
 */
#include "app/DeploymentSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>

namespace {

// An origin is an http(s) address with a host and nothing after the port.
bool isOrigin(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") &&
           !url.host().isEmpty() && (url.path().isEmpty() || url.path() == "/") &&
           !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

// Clears the path, so a text ending in "/" and the same text without it give the same origin.
QUrl normalisedOrigin(const QString& text) {
    QUrl url(text.trimmed(), QUrl::StrictMode);
    url.setPath(QString());
    return url;
}

// One entry per setting; its order is the order values are applied and problems reported.
struct Field {
    const char* fileKey;
    const char* environmentName;
    // Applies a text to the settings; false when the text is unusable.
    std::function<bool(DeploymentSettings&, const QString&)> apply;
};

bool matches(const QString& text, const char* pattern) {
    // The patterns are anchored with ^ and $, so the whole text must match.
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

const std::vector<Field>& fields() {
    // Built once, on the first call.
    static const std::vector<Field> list = {
        {"backendOrigin", "QUORINDEL_BACKEND_ORIGIN",
         [](DeploymentSettings& s, const QString& v) {
             // The check runs on the trimmed text and rejects any path beyond "/", query, fragment
             // or user info.
             const QUrl url(v.trimmed(), QUrl::StrictMode);
             if (!isOrigin(url))
                 return false;
             s.backendOrigin = normalisedOrigin(v);
             return true;
         }},
        {"siteOrigin", "QUORINDEL_SITE_ORIGIN",
         [](DeploymentSettings& s, const QString& v) {
             const QUrl url(v.trimmed(), QUrl::StrictMode);
             if (!isOrigin(url))
                 return false;
             s.siteOrigin = normalisedOrigin(v);
             return true;
         }},
        {"appKey", "QUORINDEL_APP_KEY",
         [](DeploymentSettings& s, const QString& v) {
             // Exactly 40 lowercase hex digits; the text is not trimmed, so surrounding spaces
             // fail.
             if (!matches(v, "^[0-9a-f]{40}$"))
                 return false;
             s.appKey = v;
             return true;
         }},
        {"apiToken", "QUORINDEL_API_TOKEN",
         [](DeploymentSettings& s, const QString& v) {
             // Exactly 15 ASCII letters or digits.
             if (!matches(v, "^[A-Za-z0-9]{15}$"))
                 return false;
             s.apiToken = v;
             return true;
         }},
        {"basicCredential", "QUORINDEL_BASIC_CREDENTIAL",
         [](DeploymentSettings& s, const QString& v) {
             // At least one character from the base64 alphabet, then up to two "="; an empty text
             // fails.
             if (!matches(v, "^[A-Za-z0-9+/]+={0,2}$"))
                 return false;
             s.basicCredential = v;
             return true;
         }},
        {"analyticsKey", "QUORINDEL_ANALYTICS_KEY",
         [](DeploymentSettings& s, const QString& v) {
             // Any text is accepted, trimmed, including an empty one.
             s.analyticsKey = v.trimmed();
             return true;
         }},
        {"analyticsHost", "QUORINDEL_ANALYTICS_HOST",
         [](DeploymentSettings& s, const QString& v) {
             const QUrl url(v.trimmed(), QUrl::StrictMode);
             // An empty text is accepted and clears the setting; otherwise an http or https
             // address with a host is required, and unlike an origin it may carry a path or a
             // query.
             if (!v.trimmed().isEmpty() &&
                 !(url.isValid() && (url.scheme() == "https" || url.scheme() == "http") &&
                   !url.host().isEmpty()))
                 return false;
             s.analyticsHost = v.trimmed();
             return true;
         }},
        {"updateFeed", "QUORINDEL_UPDATE_FEED",
         [](DeploymentSettings& s, const QString& v) {
             const QUrl url(v.trimmed(), QUrl::StrictMode);
             // Same rule as the analytics host: empty clears the setting, otherwise an http or
             // https address with a host.
             if (!v.trimmed().isEmpty() &&
                 !(url.isValid() && (url.scheme() == "https" || url.scheme() == "http") &&
                   !url.host().isEmpty()))
                 return false;
             s.updateFeed = v.trimmed();
             return true;
         }},
    };
    return list;
}

} // namespace

DeploymentSettings DeploymentSettings::compiledDefaults() {
    DeploymentSettings s;
    // The origins are normalised like loaded ones but not checked by isOrigin.
    s.backendOrigin = normalisedOrigin(QStringLiteral(QUORINDEL_DEFAULT_BACKEND_ORIGIN));
    s.siteOrigin = normalisedOrigin(QStringLiteral(QUORINDEL_DEFAULT_SITE_ORIGIN));
    s.appKey = QStringLiteral(QUORINDEL_DEFAULT_APP_KEY);
    s.apiToken = QStringLiteral(QUORINDEL_DEFAULT_API_TOKEN);
    s.basicCredential = QStringLiteral(QUORINDEL_DEFAULT_BASIC_CREDENTIAL);
    s.analyticsKey = QStringLiteral(QUORINDEL_DEFAULT_ANALYTICS_KEY);
    s.analyticsHost = QStringLiteral(QUORINDEL_DEFAULT_ANALYTICS_HOST);
    s.updateFeed = QStringLiteral(QUORINDEL_DEFAULT_UPDATE_FEED);
    return s;
}

DeploymentSettings DeploymentSettings::load(const QProcessEnvironment& environment) {
    DeploymentSettings settings = compiledDefaults();

    // An unset or empty variable skips the file entirely.
    const QString filePath = environment.value(QStringLiteral("QUORINDEL_DEPLOYMENT_FILE"));
    if (!filePath.isEmpty()) {
        QFile file(filePath);
        QJsonParseError error{};
        QJsonDocument document;
        if (file.open(QIODevice::ReadOnly))
            document = QJsonDocument::fromJson(file.readAll(), &error);
        // When the file cannot be opened, or holds invalid JSON or a non-object, one problem is
        // recorded, and object() is then empty, so no field is read from the file.
        if (!file.isOpen())
            settings.problems << QStringLiteral("QUORINDEL_DEPLOYMENT_FILE: cannot be read");
        else if (!document.isObject())
            settings.problems << QStringLiteral("QUORINDEL_DEPLOYMENT_FILE: not a JSON object");
        const QJsonObject object = document.object();
        for (const Field& field : fields()) {
            const QJsonValue value = object.value(QLatin1String(field.fileKey));
            // Absent keys are skipped silently; a present value that is not a string is reported
            // like a rejected one.
            if (value.isUndefined())
                continue;
            if (!value.isString() || !field.apply(settings, value.toString()))
                settings.problems << QStringLiteral(
                                         "%1 in the deployment file: unusable value, ignored")
                                         .arg(QLatin1String(field.fileKey));
        }
    }

    // Applied after the file, so the environment wins. A variable that is set but empty is still
    // applied: the origins and the format-checked keys reject it, while the analytics host and the
    // update feed are cleared.
    for (const Field& field : fields()) {
        const QString name = QLatin1String(field.environmentName);
        if (!environment.contains(name))
            continue;
        if (!field.apply(settings, environment.value(name)))
            settings.problems << QStringLiteral("%1: unusable value, ignored").arg(name);
    }
    return settings;
}
