/*
 * Tests how TextCaptureServiceImpl asks for accessibility and screen-recording permission through
 * a FakePermissions double, using flags in the standard user defaults. Each test gets a fresh
 * TempHome and fake. makeService can be called more than once, so a later service sees what an
 * earlier one stored. The last test checks the desktop permission provider, whose accessibility
 * state follows a supplied function.
 */
#include "CaptureTestDoubles.h"
#include "platform/UserDefaults.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QTest>

using capturetest::FakePermissions;

class PermissionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    // Shared with every service of the test; it records capture requests and opened settings
    // panes.
    std::shared_ptr<FakePermissions> permissions;

    // Only permissions and the recordings folder are wired in; the language store is null.
    std::unique_ptr<TextCaptureServiceImpl> makeService() {
        TextCaptureDependencies deps;
        deps.permissions = permissions;
        deps.languageStore = [] { return nullptr; };
        deps.recordingsFolder = [this] { return std::optional(home->path()); };
        return std::make_unique<TextCaptureServiceImpl>(deps);
    }
    // Reads the flag from the standard user defaults, where the first request writes it.
    static bool flag(const char* key) {
        return platform::UserDefaults::standard().boolValue(QString::fromLatin1(key));
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        permissions = std::make_shared<FakePermissions>();
    }
    void cleanup() { home.reset(); }

    // The first request asks (and is remembered across runs); every later
    // one opens the settings page instead.
    void accessibilityAsksOnceThenOpensTheSettings() {
        {
            // Scoped so that the first service is gone before the second is made; only the stored
            // flag connects them.
            auto service = makeService();
            service->requestAccessibilityPermission();
            QVERIFY(flag("textCapture.hasRequestedAccessibilityPrompt"));
            QVERIFY(permissions->openedPanes.isEmpty());
        }
        auto later = makeService();
        later->requestAccessibilityPermission();
        QCOMPARE(permissions->openedPanes, QStringList{"Privacy_Accessibility"});
        // Asking for accessibility leaves the screen-recording flag unset.
        QVERIFY(!flag("textCapture.hasRequestedScreenRecordingPrompt"));
    }

    void screenRecordingAsksOnlyWhenNotGranted() {
        auto service = makeService();
        // While capture is granted, a request neither asks nor sets the flag.
        permissions->screenCapture = true;
        QVERIFY(service->isScreenRecordingGranted());
        service->requestScreenRecordingPermission();
        QCOMPARE(permissions->captureRequests, 0);
        QVERIFY(!flag("textCapture.hasRequestedScreenRecordingPrompt"));

        permissions->screenCapture = false;
        QVERIFY(!service->isScreenRecordingGranted());
        service->requestScreenRecordingPermission();
        QCOMPARE(permissions->captureRequests, 1);
        QVERIFY(flag("textCapture.hasRequestedScreenRecordingPrompt"));
        QVERIFY(permissions->openedPanes.isEmpty());

        // After one prompt, a further request opens the settings pane instead of asking again.
        service->requestScreenRecordingPermission();
        QCOMPARE(permissions->captureRequests, 1);
        QCOMPARE(permissions->openedPanes, QStringList{"Privacy_ScreenCapture"});
    }

    // On X11 the keyboard counts as granted exactly while it is listened
    // to; screen capture needs no permission.
    void desktopProviderFollowsTheKeyboardTap() {
        bool tapActive = false;
        // The function is called on each query, so changing tapActive changes the answer at once.
        const auto provider = PermissionProviderFactory::make([&tapActive] { return tapActive; });
        QVERIFY(!provider->isAccessibilityGranted());
        tapActive = true;
        QVERIFY(provider->isAccessibilityGranted());
        QVERIFY(provider->isScreenCaptureGranted());
        provider->openPrivacyPane(QStringLiteral("Privacy_Accessibility")); // opens nothing
    }
};

QUORINDEL_TEST(PermissionsTest)
#include "tst_Permissions.moc"
