/*
 * Holds the application's fixed configuration and derives every service URL from two deployment
 * origins. The factory passes in the deployment values, an application identifier and the
 * machine-id sources. The constructor trims trailing slashes from the backend and site origins
 * once; the getters then append fixed paths to them. The edition and the hardware ID are worked
 * out lazily and only once under std::call_once, so threads calling at the same time get one
 * result. The device UUID lives in the user defaults instead and is read again on every call.
 */
#include "core/AppConfig.h"

#include "platform/MachineIdentity.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUuid>
#include <mutex>

namespace {

const QString kDeviceUUIDKey = QStringLiteral("app.deviceUUID");

// The standard 36-character form in upper case: 8-4-4-4-12 hexadecimal digits.
bool isDeviceUUID(const QString& text) {
    // The pattern is static, so it is compiled once. Only upper-case hex matches, so a lower-case
    // UUID stored under the key fails the check and is replaced.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return text.size() == 36 && form.match(text).hasMatch();
}

QString withoutTrailingSlash(const QUrl& origin) {
    QString text = origin.toString(QUrl::FullyEncoded);
    while (text.endsWith('/'))
        text.chop(1);
    return text;
}

class AppConfigImpl final : public AppConfig {
public:
    // Order of members matters here: m_backend and m_site are built from m_deployment, which is
    // declared before them and so is already set.
    AppConfigImpl(DeploymentSettings deployment, QString identifier, QStringList machineIdSources)
        : m_deployment(std::move(deployment)), m_identifier(std::move(identifier)),
          m_machineIdSources(std::move(machineIdSources)),
          m_backend(withoutTrailingSlash(m_deployment.backendOrigin)),
          m_site(withoutTrailingSlash(m_deployment.siteOrigin)) {}

    AppTarget appTarget() const override {
        std::call_once(m_targetOnce, [this] {
            // Any other identifier, the empty one included, gives appStore.
            if (m_identifier == QLatin1String("com.harbevolde.translatormacfree"))
                m_target = AppTarget::free;
            else if (m_identifier == QLatin1String("com.harbevolde.translator-offline"))
                m_target = AppTarget::offline;
            else
                m_target = AppTarget::appStore;
        });
        return m_target;
    }

    QString deviceUUID() const override {
        auto& defaults = platform::UserDefaults::standard();
        // Only an identifier of our own form is sent on; anything else
        // written there is replaced.
        if (auto stored = defaults.stringValue(kDeviceUUIDKey); stored && isDeviceUUID(*stored))
            return *stored;
        // QUuid's braceless text is lower case, hence toUpper. That way the fresh value passes
        // isDeviceUUID on the next read and is kept.
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setString(kDeviceUUIDKey, fresh);
        return fresh;
    }

    QString hardwareID() const override {
        std::call_once(m_hardwareOnce, [this] {
            // When no platform UUID is found, hardwareIdentifier gives 64 zeros, and that result
            // is cached like any other.
            m_hardwareID =
                hardwareIdentifier(platform::MachineIdentity::platformUUID(m_machineIdSources));
        });
        return m_hardwareID;
    }

    QString apiBaseURL() const override { return m_backend + "/v2/api/v3/"; }
    QString appKey() const override { return m_deployment.appKey; }
    QString authorizationHeader() const override { return "Bearer " + m_deployment.apiToken; }

    QString documentSocketURL() const override {
        QUrl socket = m_deployment.backendOrigin;
        socket.setScheme(socket.scheme() == QLatin1String("http") ? "ws" : "wss");
        return withoutTrailingSlash(socket) + "/translateDocument";
    }

    QString documentStaticURL() const override {
        return m_backend + "/quorindelParseDocumentStatic/";
    }
    QString staticFilesURL() const override { return m_backend + "/v2/static/"; }
    QString siteTranslationURL() const override { return m_backend + "/translateWebpageAPI/"; }
    // Built on apiBaseURL, so the result is <backend>/v2/api/v3/speechToText.
    QString speechToTextURL() const override { return apiBaseURL() + "speechToText"; }
    bool reservedFlag() const override { return false; }
    QString remoteConfigBaseURL() const override { return m_backend + "/api/"; }
    QString siteURL() const override { return m_site; }
    QString accountAPIBaseURL() const override { return m_site + "/v2/api/"; }
    QString basicAuthorizationHeader() const override {
        return "Basic " + m_deployment.basicCredential;
    }
    QString platformName() const override { return QStringLiteral("opennmt-desktop"); }
    int offlineModelsVersion() const override { return 3; }

    // This only deletes the stored value; the next deviceUUID call makes and stores a new one.
    void resetDeviceUUID() override { platform::UserDefaults::standard().remove(kDeviceUUIDKey); }

    QString analyticsProjectKey() const override { return m_deployment.analyticsKey; }
    QString analyticsHost() const override { return m_deployment.analyticsHost; }
    QString updateFeedURL() const override { return m_deployment.updateFeed; }

private:
    const DeploymentSettings m_deployment;
    const QString m_identifier;
    const QStringList m_machineIdSources;
    const QString m_backend;
    const QString m_site;

    // These are mutable because const getters fill them in on first use; each once_flag makes sure
    // its fill runs only once.
    mutable std::once_flag m_targetOnce;
    mutable AppTarget m_target = AppTarget::appStore;
    mutable std::once_flag m_hardwareOnce;
    mutable QString m_hardwareID;
};

} // namespace

QString applicationIdentifier() {
    return QGuiApplication::desktopFileName();
}

QString hardwareIdentifier(const std::optional<QString>& platformUUID) {
    if (!platformUUID)
        return QString(64, QLatin1Char('0'));
    return QString::fromLatin1(
        QCryptographicHash::hash(platformUUID->toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace AppConfigFactory {

std::shared_ptr<AppConfig> make() {
    // Production values: the current deployment settings, the desktop file name and the platform's
    // default machine-id sources.
    return make(DeploymentSettings::current(), applicationIdentifier(),
                platform::MachineIdentity::defaultSources());
}

std::shared_ptr<AppConfig> make(DeploymentSettings deployment, QString identifier,
                                QStringList machineIdSources) {
    return std::make_shared<AppConfigImpl>(std::move(deployment), std::move(identifier),
                                           std::move(machineIdSources));
}

} // namespace AppConfigFactory
