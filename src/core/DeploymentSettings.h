#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// The values that differ between deployments: where the backend and the web
// site are, the application's credentials, the analytics project and the
// update feed and the feedback mailbox. They come from three layers: the environment wins over the
// deployment file (QUORINDEL_DEPLOYMENT_FILE, JSON), which wins over the
// defaults compiled in. None of them is ever logged or put on a command line.
struct DeploymentSettings {
    QUrl backendOrigin; // scheme, host and port; no path
    QUrl siteOrigin;
    QString appKey;
    QString apiToken;        // the token after "Bearer "
    QString basicCredential; // the Base64 after "Basic "
    QString analyticsKey;
    QString analyticsHost;
    QString updateFeed;
    // The feedback mail: the SMTPS server as "host" or "host:port" (empty:
    // feedback cannot be sent), the support mailbox that sends it (also its
    // login name), that mailbox's password, and the recipient used while the
    // remote configuration names none (empty: the sender's own address).
    // None of them has a compiled-in value.
    QString mailServer;
    QString mailSender;
    QString mailPassword;
    QString mailRecipient;

    // Names of the settings whose given value was unusable and was replaced
    // by the next layer's; each with a short reason, never the value.
    QStringList problems;

    // The recipient of feedback while the remote configuration names none.
    QString feedbackRecipient() const;
    // One bare address: a single "@" with text on both sides, no white
    // space, comma, angle bracket, quote or control character, at most 254
    // characters.
    static bool isPlainMailAddress(const QString& text);

    static DeploymentSettings compiledDefaults();
    // The settings of this process, read once from its environment.
    static const DeploymentSettings& current();
    static DeploymentSettings
    load(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};
