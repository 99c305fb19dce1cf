#pragma once

#include "core/SettingOptions.h"
#include "core/events/SubscriptionToken.h"

#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class LoginItem;
}

// Events of the settings store; none carries a value.
enum class AppStateEvent {
    translationTextSizeChanged,
    capturedTextChanged,
    shortcutChanged,
    generalSettingsChanged,
    offlineModeChanged,
};

// Getters shared by the reading and the writing interface.
class AppStateValues {
public:
    virtual ~AppStateValues() = default;
    virtual TextSizeOption translationTextSize() const = 0;
    virtual VoiceSpeedOption translationVoiceSpeed() const = 0;
    virtual bool isSidePanelShown() const = 0;
    virtual bool offlineTextTranslationMode() const = 0;
    virtual std::optional<QString> capturedText() const = 0;
    virtual bool isHistoryToggleVisible() const = 0;
    virtual QString translateSelectedTextShortcut() const = 0;
    virtual QString captureTextOnScreenShortcut() const = 0;
    virtual bool launchAtLogin() const = 0;
    virtual FileSaveLocation fileSaveLocation() const = 0;
    virtual std::optional<QString> fileSaveCustomPath() const = 0;
    virtual AfterShortcutAction afterShortcutAction() const = 0;
    virtual std::optional<QPointF> popupPositionOverride() const = 0;
    virtual bool onboardingCompleted() const = 0;
    virtual qint64 translationEventCount() const = 0;
    virtual bool ratingShown() const = 0;
};

// Reading the settings and hearing of their changes.
class AppStateReadable : public virtual AppStateValues {
public:
    using Handler = std::function<void(AppStateEvent)>;
    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

// Writing the settings. Every setter stores its value and sends its event
// (if it has one), also when the value is unchanged; each modify… reads the
// value, applies the change and writes it through the setter.
class AppStateWritable : public virtual AppStateValues {
public:
    virtual void resetAll() = 0;

    virtual void setTranslationTextSize(TextSizeOption value) = 0;
    virtual void setTranslationVoiceSpeed(VoiceSpeedOption value) = 0;
    virtual void setIsSidePanelShown(bool value) = 0;
    virtual void setOfflineTextTranslationMode(bool value) = 0;
    virtual void setCapturedText(std::optional<QString> value) = 0;
    virtual void setIsHistoryToggleVisible(bool value) = 0;
    virtual void setTranslateSelectedTextShortcut(const QString& value) = 0;
    virtual void setCaptureTextOnScreenShortcut(const QString& value) = 0;
    virtual void setLaunchAtLogin(bool value) = 0;
    virtual void setFileSaveLocation(FileSaveLocation value) = 0;
    virtual void setFileSaveCustomPath(std::optional<QString> value) = 0;
    virtual void setAfterShortcutAction(AfterShortcutAction value) = 0;
    // An after-shortcut action held in memory only, which the getter answers
    // while it is set; none goes back to the stored one. Sends
    // generalSettingsChanged.
    virtual void setAfterShortcutActionOverride(std::optional<AfterShortcutAction> value) = 0;
    virtual void setPopupPositionOverride(std::optional<QPointF> value) = 0;
    virtual void setOnboardingCompleted(bool value) = 0;
    virtual void setTranslationEventCount(qint64 value) = 0;
    virtual void setRatingShown(bool value) = 0;

    template <typename T> using Change = std::function<void(T&)>;
    void modifyTranslationTextSize(const Change<TextSizeOption>& c) {
        modify(c, &AppStateValues::translationTextSize, &AppStateWritable::setTranslationTextSize);
    }
    void modifyTranslationVoiceSpeed(const Change<VoiceSpeedOption>& c) {
        modify(c, &AppStateValues::translationVoiceSpeed,
               &AppStateWritable::setTranslationVoiceSpeed);
    }
    void modifyIsSidePanelShown(const Change<bool>& c) {
        modify(c, &AppStateValues::isSidePanelShown, &AppStateWritable::setIsSidePanelShown);
    }
    void modifyOfflineTextTranslationMode(const Change<bool>& c) {
        modify(c, &AppStateValues::offlineTextTranslationMode,
               &AppStateWritable::setOfflineTextTranslationMode);
    }
    void modifyCapturedText(const Change<std::optional<QString>>& c) {
        modify(c, &AppStateValues::capturedText, &AppStateWritable::setCapturedText);
    }
    void modifyIsHistoryToggleVisible(const Change<bool>& c) {
        modify(c, &AppStateValues::isHistoryToggleVisible,
               &AppStateWritable::setIsHistoryToggleVisible);
    }
    void modifyTranslateSelectedTextShortcut(const Change<QString>& c) {
        modify(c, &AppStateValues::translateSelectedTextShortcut,
               &AppStateWritable::setTranslateSelectedTextShortcut);
    }
    void modifyCaptureTextOnScreenShortcut(const Change<QString>& c) {
        modify(c, &AppStateValues::captureTextOnScreenShortcut,
               &AppStateWritable::setCaptureTextOnScreenShortcut);
    }
    void modifyLaunchAtLogin(const Change<bool>& c) {
        modify(c, &AppStateValues::launchAtLogin, &AppStateWritable::setLaunchAtLogin);
    }
    void modifyFileSaveLocation(const Change<FileSaveLocation>& c) {
        modify(c, &AppStateValues::fileSaveLocation, &AppStateWritable::setFileSaveLocation);
    }
    void modifyFileSaveCustomPath(const Change<std::optional<QString>>& c) {
        modify(c, &AppStateValues::fileSaveCustomPath, &AppStateWritable::setFileSaveCustomPath);
    }
    void modifyAfterShortcutAction(const Change<AfterShortcutAction>& c) {
        modify(c, &AppStateValues::afterShortcutAction, &AppStateWritable::setAfterShortcutAction);
    }
    void modifyPopupPositionOverride(const Change<std::optional<QPointF>>& c) {
        modify(c, &AppStateValues::popupPositionOverride,
               &AppStateWritable::setPopupPositionOverride);
    }
    void modifyOnboardingCompleted(const Change<bool>& c) {
        modify(c, &AppStateValues::onboardingCompleted, &AppStateWritable::setOnboardingCompleted);
    }
    void modifyTranslationEventCount(const Change<qint64>& c) {
        modify(c, &AppStateValues::translationEventCount,
               &AppStateWritable::setTranslationEventCount);
    }
    void modifyRatingShown(const Change<bool>& c) {
        modify(c, &AppStateValues::ratingShown, &AppStateWritable::setRatingShown);
    }

private:
    template <typename T, typename Getter, typename Setter>
    void modify(const Change<T>& change, Getter getter, Setter setter) {
        T value = (this->*getter)();
        change(value);
        (this->*setter)(value);
    }
};

// Both interfaces over the one settings store.
class AppState : public AppStateReadable, public AppStateWritable {};

namespace AppStateFactory {
// A new store: no subscribers, both memory-only values empty. It reads and
// writes the process's standard user defaults; launch at login goes to
// `loginItem` (the running program's autostart entry when null).
std::shared_ptr<AppState> make(platform::LoginItem* loginItem = nullptr);
} // namespace AppStateFactory
