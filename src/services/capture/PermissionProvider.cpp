/*
 * Gives the desktop's permission answers: keyboard access follows a callback, and screen capture
 * is refused only under a Wayland platform plugin.
 */
#include "services/capture/PermissionProvider.h"

#include "platform/Log.h"

#include <QGuiApplication>

namespace {

class DesktopPermissionProvider final : public PermissionProvider {
public:
    explicit DesktopPermissionProvider(std::function<bool()> isKeyboardTapActive)
        : m_isKeyboardTapActive(std::move(isKeyboardTapActive)) {}

    bool isAccessibilityGranted() const override {
        // False when no callback was given.
        return m_isKeyboardTapActive && m_isKeyboardTapActive();
    }

    bool isScreenCaptureGranted() const override {
        // Qt's window grabs reach the whole screen only on X11.
        return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    }

    // There is nothing to ask for on this desktop.
    void requestScreenCaptureAccess() override {}

    // Only logs that no such page exists.
    void openPrivacyPane(const QString& anchor) override {
        qCWarning(lcCapture).noquote().nospace()
            << "[TextCapture] no system settings page for " << anchor;
    }

private:
    std::function<bool()> m_isKeyboardTapActive;
};

} // namespace

std::unique_ptr<PermissionProvider> PermissionProviderFactory::make(
    std::function<bool()> isKeyboardTapActive) {
    return std::make_unique<DesktopPermissionProvider>(std::move(isKeyboardTapActive));
}
