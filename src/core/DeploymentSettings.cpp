/*
 * Builds this process's deployment settings in three layers. compiledDefaults fills the non-mail
 * fields from compiled-in macros. load then applies the JSON object named by
 * QUORINDEL_DEPLOYMENT_FILE, and after that the matching environment variables. Both layers walk
 * one table, fields(), where each row pairs a file key and a variable name with an Apply function
 * that checks the text and writes one member only when the text is usable. A rejected value leaves
 * the earlier layer's value in place and records a problem naming the key, never the value.
 * current() runs load once and keeps the result.
 */
#include "core/DeploymentSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>

namespace {

// Needs a valid URL with an http or https scheme and a non-empty host; anything after the host is
// still allowed here.
bool isHttpAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") &&
           !url.host().isEmpty();
}

// An origin is an http(s) address with nothing after the port.
bool isOrigin(const QUrl& url) {
    return isHttpAddress(url) && (url.path().isEmpty() || url.path() == "/") && !url.hasQuery() &&
           !url.hasFragment() && url.userInfo().isEmpty();
}

QUrl normalisedOrigin(const QString& text) {
    QUrl url(text.trimmed(), QUrl::StrictMode);
    url.setPath(QString());
    return url;
}

using Apply = std::function<bool(DeploymentSettings&, const QString&)>;

// One row of the settings table, shared by the file layer and the environment layer so both go
// through the same checks.
struct Field {
    const char* fileKey;
    const char* environmentName;
    // Applies a text to the settings; false when the text is unusable.
    Apply apply;
};

Apply origin(QUrl DeploymentSettings::*member) {
    return [member](DeploymentSettings& s, const QString& v) {
        // Uses the same trimmed, strict parse as normalisedOrigin; on failure the member keeps the
        // value of the earlier layer.
        if (!isOrigin(QUrl(v.trimmed(), QUrl::StrictMode)))
            return false;
        s.*member = normalisedOrigin(v);
        return true;
    };
}

Apply matching(QString DeploymentSettings::*member, const char* pattern) {
    return [member, pattern](DeploymentSettings& s, const QString& v) {
        // The text is matched as given, untrimmed, so a trailing space fails the anchored patterns
        // below; an empty text fails every one of them.
        if (!QRegularExpression(QString::fromLatin1(pattern)).match(v).hasMatch())
            return false;
        s.*member = v;
        return true;
    };
}

// An http(s) address, or nothing at all (the feature is off).
Apply optionalAddress(QString DeploymentSettings::*member) {
    return [member](DeploymentSettings& s, const QString& v) {
        const QString text = v.trimmed();
        // Empty text after trimming is accepted and stored, which clears a compiled-in default: a
        // variable set to "" turns analytics or the update feed off.
        if (!text.isEmpty() && !isHttpAddress(QUrl(text, QUrl::StrictMode)))
            return false;
        s.*member = text;
        return true;
    };
}

// A host name or address, optionally with ":port"; nothing else.
bool isMailServer(const QString& text) {
    // Needs a letter or digit first, then up to 252 letters, digits, dots or hyphens, then
    // optionally a colon and one to five digits: "smtp.example.org:465" passes, "user@host" and
    // "host:" fail.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})(:[0-9]{1,5})?$"));
    return pattern.match(text).hasMatch();
}

// Same shape as optionalAddress, but only for mailServer; an empty value means feedback cannot be
// sent.
Apply optionalMailServer() {
    return [](DeploymentSettings& s, const QString& v) {
        const QString text = v.trimmed();
        if (!text.isEmpty() && !isMailServer(text))
            return false;
        s.mailServer = text;
        return true;
    };
}

// One plain address or nothing.
Apply optionalMailAddress(QString DeploymentSettings::*member) {
    return [member](DeploymentSettings& s, const QString& v) {
        const QString text = v.trimmed();
        // Empty text is accepted; otherwise isPlainMailAddress decides on the trimmed text.
        if (!text.isEmpty() && !DeploymentSettings::isPlainMailAddress(text))
            return false;
        s.*member = text;
        return true;
    };
}

// Built once, on first use, and walked by both layers of load in this order, which is also the
// order of their problems.
const std::vector<Field>& fields() {
    static const std::vector<Field> list = {
        {"backendOrigin", "QUORINDEL_BACKEND_ORIGIN", origin(&DeploymentSettings::backendOrigin)},
        {"siteOrigin", "QUORINDEL_SITE_ORIGIN", origin(&DeploymentSettings::siteOrigin)},
        {"appKey", "QUORINDEL_APP_KEY", matching(&DeploymentSettings::appKey, "^[0-9a-f]{40}$")},
        {"apiToken", "QUORINDEL_API_TOKEN",
         matching(&DeploymentSettings::apiToken, "^[A-Za-z0-9]{15}$")},
        {"basicCredential", "QUORINDEL_BASIC_CREDENTIAL",
         matching(&DeploymentSettings::basicCredential, "^[A-Za-z0-9+/]+={0,2}$")},
        {"analyticsKey", "QUORINDEL_ANALYTICS_KEY",
         [](DeploymentSettings& s, const QString& v) {
             // Accepts any text, so this key never adds a problem.
             s.analyticsKey = v.trimmed();
             return true;
         }},
        {"analyticsHost", "QUORINDEL_ANALYTICS_HOST",
         optionalAddress(&DeploymentSettings::analyticsHost)},
        {"updateFeed", "QUORINDEL_UPDATE_FEED", optionalAddress(&DeploymentSettings::updateFeed)},
        {"mailServer", "QUORINDEL_MAIL_SERVER", optionalMailServer()},
        {"mailSender", "QUORINDEL_MAIL_SENDER", optionalMailAddress(&DeploymentSettings::mailSender)},
        {"mailPassword", "QUORINDEL_MAIL_PASSWORD",
         [](DeploymentSettings& s, const QString& v) {
             // Kept as given; a line break could not be handed to the mail tool.
             if (v.contains(u'\n') || v.contains(u'\r') || v.contains(QChar(0)))
                 return false;
             // Stored untrimmed, so leading or trailing spaces stay part of the password; an empty
             // one is accepted.
             s.mailPassword = v;
             return true;
         }},
        {"mailRecipient", "QUORINDEL_MAIL_RECIPIENT",
         optionalMailAddress(&DeploymentSettings::mailRecipient)},
    };
    return list;
}

} // namespace

bool DeploymentSettings::isPlainMailAddress(const QString& text) {
    // Rejects empty text, more than 254 UTF-16 units, and any count of '@' other than one, all
    // before the per-character scan.
    if (text.isEmpty() || text.size() > 254 || text.count(u'@') != 1)
        return false;
    for (const QChar c : text) {
        if (c.isSpace() || c == u',' || c == u'<' || c == u'>' || c == u'"' || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    }
    const qsizetype at = text.indexOf(u'@');
    // The single '@' needs text on both sides: for "a@b", at is 1 and 1 < 2, so it passes; "@b"
    // and "a@" fail.
    return at > 0 && at < text.size() - 1;
}

// An empty recipient falls back to the sender, which is itself empty when no mail settings were
// given.
QString DeploymentSettings::feedbackRecipient() const {
    return mailRecipient.isEmpty() ? mailSender : mailRecipient;
}

// Mail fields stay empty. The rest come from QUORINDEL_DEFAULT_* macros without the checks load
// applies, though the origins do lose their path.
DeploymentSettings DeploymentSettings::compiledDefaults() {
    DeploymentSettings s;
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

const DeploymentSettings& DeploymentSettings::current() {
    // A function-local static, so load runs once on the first call against the system environment;
    // later changes to the environment are not seen.
    static const DeploymentSettings settings = load();
    return settings;
}

DeploymentSettings DeploymentSettings::load(const QProcessEnvironment& environment) {
    // Each layer overwrites only what it both sets and accepts, so the environment beats the file,
    // which beats the defaults.
    DeploymentSettings settings = compiledDefaults();

    const QString filePath = environment.value(QStringLiteral("QUORINDEL_DEPLOYMENT_FILE"));
    // An unset or empty variable means there is no file layer at all, and no problem is recorded.
    if (!filePath.isEmpty()) {
        QFile file(filePath);
        QJsonParseError error{};
        QJsonDocument document;
        if (file.open(QIODevice::ReadOnly))
            document = QJsonDocument::fromJson(file.readAll(), &error);
        // An unreadable file or a non-object document still falls through to the loop, but
        // document.object() is then empty, so no key is applied.
        if (!file.isOpen())
            settings.problems << QStringLiteral("QUORINDEL_DEPLOYMENT_FILE: cannot be read");
        else if (!document.isObject())
            settings.problems << QStringLiteral("QUORINDEL_DEPLOYMENT_FILE: not a JSON object");
        const QJsonObject object = document.object();
        for (const Field& field : fields()) {
            const QJsonValue value = object.value(QLatin1String(field.fileKey));
            // A missing key is no problem. A key that is present but not a string, such as a
            // number or null, is reported, as is a string the field rejects.
            if (value.isUndefined())
                continue;
            if (!value.isString() || !field.apply(settings, value.toString()))
                settings.problems << QStringLiteral(
                                         "%1 in the deployment file: unusable value, ignored")
                                         .arg(QLatin1String(field.fileKey));
        }
    }

    for (const Field& field : fields()) {
        const QString name = QLatin1String(field.environmentName);
        // Only variables that exist count. One set to an empty value is applied: it clears the
        // optional fields and is rejected for the origins and the patterned credentials.
        if (!environment.contains(name))
            continue;
        if (!field.apply(settings, environment.value(name)))
            settings.problems << QStringLiteral("%1: unusable value, ignored").arg(name);
    }
    return settings;
}
