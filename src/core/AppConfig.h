#pragma once

#include "core/DeploymentSettings.h"

#include <QString>
#include <memory>

// The edition of the application, from its application identifier.
enum class AppTarget { appStore, free, offline };

// The configuration compiled into the application, with the deployment
// values (hosts and credentials) it was started with. One object for the
// process, made by the registry on first use.
class AppConfig {
public:
    virtual ~AppConfig() = default;

    virtual AppTarget appTarget() const = 0;
    // The per-installation identifier, an upper-case UUID kept in the user
    // defaults under "app.deviceUUID"; made on the first read, and made
    // anew when the stored value is anything but such a UUID.
    virtual QString deviceUUID() const = 0;
    // 64 lower-case hex digits: the SHA-256 of the machine's identity.
    virtual QString hardwareID() const = 0;
    virtual QString apiBaseURL() const = 0;
    virtual QString appKey() const = 0;
    virtual QString authorizationHeader() const = 0;
    virtual QString documentSocketURL() const = 0;
    virtual QString documentStaticURL() const = 0;
    virtual QString staticFilesURL() const = 0;
    virtual QString siteTranslationURL() const = 0;
    virtual QString speechToTextURL() const = 0;
    virtual bool reservedFlag() const = 0;
    virtual QString remoteConfigBaseURL() const = 0;
    virtual QString siteURL() const = 0;
    virtual QString accountAPIBaseURL() const = 0;
    virtual QString basicAuthorizationHeader() const = 0;
    virtual QString platformName() const = 0;
    virtual int offlineModelsVersion() const = 0;
    virtual void resetDeviceUUID() = 0;

    // Deployment values of the analytics client and the updater.
    virtual QString analyticsProjectKey() const = 0;
    virtual QString analyticsHost() const = 0;
    virtual QString updateFeedURL() const = 0;
};

namespace AppConfigFactory {
// The configuration of this process: deployment values from the
// environment, the deployment file and the compiled-in defaults.
std::shared_ptr<AppConfig> make();
// The same over given deployment values and machine-id sources (tests).
std::shared_ptr<AppConfig> make(DeploymentSettings deployment, QString applicationIdentifier,
                                QStringList machineIdSources);
} // namespace AppConfigFactory

// The application identifier the edition is read from (the desktop file
// name, "com.harbevolde.quorindel").
QString applicationIdentifier();

// 64 lower-case hex digits of SHA-256 over the text's UTF-8 bytes, or 64
// zeros when there is no text.
QString hardwareIdentifier(const std::optional<QString>& platformUUID);
