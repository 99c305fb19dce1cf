#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// The values that differ between deployments: where the backend and the web
// site are, the application's credentials, the analytics project and the
// update feed. They come from three layers: the environment wins over the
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

    // Names of the settings whose given value was unusable and was replaced
    // by the next layer's; each with a short reason, never the value.
    QStringList problems;

    static DeploymentSettings compiledDefaults();
    // The settings of this process, read once from its environment.
    static const DeploymentSettings& current();
    static DeploymentSettings
    load(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};
