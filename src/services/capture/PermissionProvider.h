#pragma once

#include <QString>
#include <functional>
#include <memory>

// What the desktop says about the permissions that system-wide capture
// needs, and the places where the user grants them.
class PermissionProvider {
public:
    virtual ~PermissionProvider() = default;

    // Whether the keyboard of the session may be listened to.
    virtual bool isAccessibilityGranted() const = 0;
    // Whether other applications' windows may be captured; never asks.
    virtual bool isScreenCaptureGranted() const = 0;
    // Lets the system ask the user for screen capture, where it can.
    virtual void requestScreenCaptureAccess() = 0;
    // Opens the system's settings page of a privacy permission
    // ("Privacy_Accessibility", "Privacy_ScreenCapture"), where one exists.
    virtual void openPrivacyPane(const QString& anchor) = 0;
};

namespace PermissionProviderFactory {
// The desktop's provider. An X11 session has neither permission: the
// keyboard counts as granted while `isKeyboardTapActive` says it is being
// listened to, screen capture is always granted, nothing asks and no
// settings page exists. Elsewhere (Wayland) screen capture is not granted.
std::unique_ptr<PermissionProvider> make(std::function<bool()> isKeyboardTapActive);
} // namespace PermissionProviderFactory
