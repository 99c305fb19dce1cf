/*
 * Builds the service registry for settings-window tests and tears it down again. The members are
 * created in declaration order: the temporary home, the fake backend, a config pointing at that
 * backend, and then the fakes. The constructor puts those same shared objects into the registry
 * factories and then builds the services. The destructor closes windows and resets the registry,
 * and the members are destroyed afterwards in reverse order. FakeCapture lets a test choose the
 * permission and event-tap answers, then read back what was requested.
 */
#pragma once

// The registry the settings window is tested against: the account service
// talking to the fake backend with a token store in memory, recorded
// analytics, a fake offline service, a capture service whose permission
// answers the test sets; launch at login is the autostart entry of the
// temporary home.

#include "BarFakes.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/HttpClient.h"
#include "services/FakeAccountTokenStorage.h"
#include "services/account/UserAccountService.h"
#include "services/capture/TextCaptureService.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "platform/LoginItem.h"

#include <memory>

namespace settingsfakes {

// Keyboard access and screen capture as the test sets them; records the
// suspension of the global shortcuts and the permission requests.
class FakeCapture final : public TextCaptureService {
public:
    // Returned by isEventTapActive; a test flips it to choose the keyboard-access answer the
    // window sees.
    bool tapActive = true;
    bool screenGranted = true;
    bool suspended = false;
    // Counts the calls to retryEventTapInstall.
    int retries = 0;
    // Each permission request appends its name, "accessibility" or "screen", in call order with
    // duplicates kept.
    QStringList requests;

    // Completes at once with no text, so a capture started during a settings test ends
    // immediately.
    void captureScreenText(CaptureCompletion completion) override { completion(std::nullopt); }
    void captureSelectedText(CaptureCompletion completion) override { completion(std::nullopt); }
    void setHotkeyHandler(HotkeyHandler) override {}
    void setCaptureScreenHandler(CaptureScreenHandler) override {}
    void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler) override {}
    void retryEventTapInstall() override { ++retries; }
    bool isEventTapActive() const override { return tapActive; }
    bool isHotkeySuspended() const override { return suspended; }
    void setHotkeySuspended(bool value) override { suspended = value; }
    void requestAccessibilityPermission() override { requests << QStringLiteral("accessibility"); }
    bool isScreenRecordingGranted() const override { return screenGranted; }
    void requestScreenRecordingPermission() override { requests << QStringLiteral("screen"); }
    bool isDictating() const override { return false; }
    DictationAvailability dictationAvailability(const QLocale&) const override {
        return DictationAvailability::notAvailable;
    }
    // Dictation finishes at once with no result, and no partial result is ever sent.
    void startDictation(const QLocale&, PartialResult, FinishResult onFinish) override {
        onFinish(std::nullopt);
    }
    void stopDictation() override {}
    bool isRecordingForServer() const override { return false; }
    std::optional<QString> startServerRecording() override { return QStringLiteral("none"); }
    void stopServerRecording(const QString&, Transcription) override {}
    void cancelServerRecording() override {}
};

struct Fixture {
    // Declared first, so it is built before everything else and destroyed last, after the
    // destructor body has reset the registry.
    std::unique_ptr<testsupport::TempHome> home = std::make_unique<testsupport::TempHome>();
    std::unique_ptr<testsupport::FakeBackend> backend =
        std::make_unique<testsupport::FakeBackend>();
    // Relies on backend being declared above it, since members are initialised in declaration
    // order and the deployment is built from *backend.
    std::shared_ptr<AppConfig> config =
        AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
    std::shared_ptr<testsupport::RecordingAnalytics> analytics =
        std::make_shared<testsupport::RecordingAnalytics>();
    std::shared_ptr<testsupport::FakeAccountTokenStorage> tokens =
        std::make_shared<testsupport::FakeAccountTokenStorage>();
    std::shared_ptr<barfakes::FakeOfflineService> offline =
        std::make_shared<barfakes::FakeOfflineService>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();

    Fixture() {
        backend->serveAccount();
        auto factories = testsupport::localOnlyFactories();
        // The lambdas capture copies of the shared pointers, so the registry hands out the very
        // objects the test inspects.
        factories.appConfig = [config = config] { return config; };
        factories.analytics = [analytics = analytics] { return analytics; };
        factories.apiCache = [] { return nullptr; };
        // Captures this rather than copies, so the account service is made from the fixture's
        // members whenever the registry calls the factory; the fixture must outlive the registry,
        // which the destructor's reset ensures.
        factories.userAccount = [this] {
            return UserAccountFactory::make({.config = config,
                                             .client = &platform::HttpClient::shared(),
                                             .analytics = analytics,
                                             .tokenStorage = tokens,
                                             .profileRefreshIntervalMs = 60000});
        };
        factories.offlineTextTranslator = [offline = offline] { return offline; };
        factories.textCapture = [capture = capture] { return capture; };
        // The registry must hold the overridden factories before buildServices creates the
        // services from them.
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
    }
    ~Fixture() {
        // Windows are deleted first, while the registry they were built over still exists.
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
    }

    // Static: reads the platform's registration state and touches no fixture member.
    static bool autostartEntryExists() { return platform::LoginItem::mainApp().isRegistered(); }

    // Returns event names only, in recorded order, with properties dropped and duplicates kept.
    QStringList analyticsEvents() const {
        QStringList names;
        for (const auto& event : analytics->events)
            names << event.first;
        return names;
    }
};

} // namespace settingsfakes
