#pragma once

#include "services/capture/ShortcutPattern.h"
#include "services/capture/TextCaptureDependencies.h"
#include "services/capture/TextCaptureService.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

class LocalDictation;
class PermissionProvider;
class ServerRecording;

namespace platform {
class KeyboardTap;
}

// The application's capture service. It is built with nothing running: the
// keyboard is listened to only once a hotkey handler is set.
//
// The work is split in two halves that evolve apart: the global shortcuts
// with screen and selection capture, and the permissions with dictation.
// Each half keeps its state in its own section below.
class TextCaptureServiceImpl final : public TextCaptureService {
public:
    explicit TextCaptureServiceImpl(TextCaptureDependencies dependencies);
    ~TextCaptureServiceImpl() override;

    TextCaptureServiceImpl(const TextCaptureServiceImpl&) = delete;
    TextCaptureServiceImpl& operator=(const TextCaptureServiceImpl&) = delete;

    // --- Screen text, the selection and the global shortcuts ---
    void captureScreenText(CaptureCompletion completion) override;
    void setScreenCaptureUnavailableHandler(ScreenCaptureUnavailableHandler handler) override;
    void captureSelectedText(CaptureCompletion completion) override;
    void setHotkeyHandler(HotkeyHandler handler) override;
    void setCaptureScreenHandler(CaptureScreenHandler handler) override;
    void retryEventTapInstall() override;
    bool isEventTapActive() const override;
    bool isHotkeySuspended() const override;
    void setHotkeySuspended(bool suspended) override;

    // What makes the keyboard listener (tests put a scripted one here); by
    // default the platform's.
    void setKeyboardTapFactory(std::function<std::unique_ptr<platform::KeyboardTap>()> factory);

    // --- Permissions ---
    void requestAccessibilityPermission() override;
    bool isScreenRecordingGranted() const override;
    void requestScreenRecordingPermission() override;

    // --- Dictation ---
    bool isDictating() const override;
    DictationAvailability dictationAvailability(const QLocale& locale) const override;
    void startDictation(const QLocale& locale, PartialResult onPartial,
                        FinishResult onFinish) override;
    std::optional<QString> dictationStartError() const override;
    void stopDictation() override;
    bool isRecordingForServer() const override;
    std::optional<QString> startServerRecording() override;
    void stopServerRecording(const QString& languageCode, Transcription completion) override;
    void cancelServerRecording() override;

private:
    // --- Shortcuts and capture state ---
    void installEventTap();
    void handleTapEvent(const platform::TapEvent& event);
    // Whether the event was stamped before the shortcuts last came back
    // from a suspension (the keys of a recording, handed over late).
    bool isFromBeforeResume(const platform::TapEvent& event);
    void observeAppActivation();
    void startTapWatchdog();
    void hotkeyTriggeredWithCopy();
    void deliverCopiedText(int changeCount, QPoint point);
    // Reads the highlighted text (or the clipboard) and hands it to the
    // hotkey handler unless nothing usable is selected.
    void deliverSelectedText(bool highlighted, QPoint point);

    HotkeyHandler m_hotkeyHandler;
    CaptureScreenHandler m_captureScreenHandler;
    ScreenCaptureUnavailableHandler m_screenCaptureUnavailableHandler;
    // True from the moment a screen capture hides our windows until it has
    // brought them back; shared with the capture's own steps, which may
    // outlive the service.
    std::shared_ptr<bool> m_screenCaptureRunning = std::make_shared<bool>(false);
    bool m_hotkeyMonitorActivated = false;
    bool m_isHotkeySuspended = false;
    // The server time at which the suspension last ended, until an event
    // stamped later arrives.
    std::optional<quint32> m_resumedAt;
    QElapsedTimer m_sinceResume;
    std::function<std::unique_ptr<platform::KeyboardTap>()> m_makeTap;
    std::unique_ptr<platform::KeyboardTap> m_eventTap;
    bool m_observingActivation = false;
    bool m_watchdogStarted = false;
    ShortcutDetector m_detector;
    // Our own copy chord is on its way through the tap: its keys are not
    // the user's and must not count towards a shortcut.
    bool m_ignoringSyntheticKeys = false;
    // Counts the selection reads started by the shortcut.
    int m_selectionReads = 0;
    // Owns the timers and queued calls of this half; they end with it.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();

    // --- Permissions and dictation state ---
    // Whether the Accessibility request was made in this run; from then on
    // installing the keyboard tap skips the trust check.
    bool hasUserAttemptedPermission() const { return m_hasUserAttemptedPermission; }

    TextCaptureDependencies m_dictationDependencies;
    std::shared_ptr<PermissionProvider> m_permissions;
    bool m_hasUserAttemptedPermission = false;
    std::unique_ptr<LocalDictation> m_localDictation;
    std::unique_ptr<ServerRecording> m_serverRecording;
};
