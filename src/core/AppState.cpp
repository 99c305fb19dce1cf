/*
 * Implements the settings store behind the AppState interfaces. Persistent settings pass straight
 * through the standard user defaults, each under its own key with a fallback for a missing or
 * unreadable value. Three values live only in memory and are lost with the object: the captured
 * text, the popup position and the after-shortcut override. Setters that have an event tell
 * subscribers through a SubscriberList right after they write, so a handler that reads the store
 * sees the new value. Launch at login also updates a platform login item: the one given at
 * construction, or else the main app's.
 */
#include "core/AppState.h"

#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "core/events/SubscriberList.h"

namespace {

// The store keeps no copy of the persistent settings: every getter reads
// the user defaults and every setter writes them, so a value written under
// the same key elsewhere in the process is seen at the next read.
class AppStateImpl final : public AppState {
public:
    explicit AppStateImpl(platform::LoginItem* loginItem) : m_loginItem(loginItem) {}

    // These key texts are what is stored: if one is renamed, its old value can no longer be
    // reached and reads fall back to the default.
    struct Key {
        static inline const QString translationTextSize = "appState.translationTextSize";
        static inline const QString translationVoiceSpeed = "appState.translationVoiceSpeed";
        static inline const QString isSidePanelShown = "appState.isSidePanelShown";
        static inline const QString offlineTextTranslationMode =
            "appState.offlineTextTranslationMode";
        static inline const QString isHistoryToggleVisible = "appState.isHistoryToggleVisible";
        static inline const QString translateSelectedTextShortcut =
            "appState.translateSelectedTextShortcut";
        static inline const QString captureTextOnScreenShortcut =
            "appState.captureTextOnScreenShortcut";
        static inline const QString launchAtLogin = "appState.launchAtLogin";
        static inline const QString fileSaveLocation = "appState.fileSaveLocation";
        static inline const QString fileSaveCustomPath = "appState.fileSaveCustomPath";
        static inline const QString afterShortcutAction = "appState.afterShortcutAction";
        static inline const QString onboardingCompleted = "appState.onboardingCompleted";
        static inline const QString translationEventCount = "appState.translationEventCount";
        static inline const QString ratingShown = "appState.ratingShown";
    };

    // Fallbacks for keys that are missing or hold a raw value the option does not know.
    // onboardingCompleted, translationEventCount and ratingShown have no entry here; they take
    // whatever the defaults layer gives for a missing key.
    struct Default {
        static constexpr TextSizeOption translationTextSize = TextSizeOption::normal;
        static constexpr VoiceSpeedOption translationVoiceSpeed = VoiceSpeedOption::normal;
        static constexpr bool isSidePanelShown = false;
        static constexpr bool offlineTextTranslationMode = false;
        static constexpr bool isHistoryToggleVisible = true;
        static inline const QString translateSelectedTextShortcut = QStringLiteral("⌃⌃");
        static inline const QString captureTextOnScreenShortcut = QStringLiteral("⌃⌥⌘2");
        static constexpr bool launchAtLogin = false;
        static constexpr FileSaveLocation fileSaveLocation = FileSaveLocation::askEachTime;
        static constexpr AfterShortcutAction afterShortcutAction = AfterShortcutAction::smallWindow;
    };

    // Reading.
    TextSizeOption translationTextSize() const override {
        return option(Key::translationTextSize, Default::translationTextSize);
    }
    VoiceSpeedOption translationVoiceSpeed() const override {
        return option(Key::translationVoiceSpeed, Default::translationVoiceSpeed);
    }
    bool isSidePanelShown() const override {
        return boolean(Key::isSidePanelShown, Default::isSidePanelShown);
    }
    bool offlineTextTranslationMode() const override {
        return boolean(Key::offlineTextTranslationMode, Default::offlineTextTranslationMode);
    }
    // Kept in memory only, never written to the defaults, so every new store starts with it empty.
    std::optional<QString> capturedText() const override { return m_capturedText; }
    bool isHistoryToggleVisible() const override {
        return boolean(Key::isHistoryToggleVisible, Default::isHistoryToggleVisible);
    }
    QString translateSelectedTextShortcut() const override {
        return defaults()
            .stringValue(Key::translateSelectedTextShortcut)
            .value_or(Default::translateSelectedTextShortcut);
    }
    QString captureTextOnScreenShortcut() const override {
        return defaults()
            .stringValue(Key::captureTextOnScreenShortcut)
            .value_or(Default::captureTextOnScreenShortcut);
    }
    bool launchAtLogin() const override {
        return boolean(Key::launchAtLogin, Default::launchAtLogin);
    }
    FileSaveLocation fileSaveLocation() const override {
        return option(Key::fileSaveLocation, Default::fileSaveLocation);
    }
    std::optional<QString> fileSaveCustomPath() const override {
        return defaults().stringValue(Key::fileSaveCustomPath);
    }
    AfterShortcutAction afterShortcutAction() const override {
        // While the in-memory override is set it wins, and the stored value stays as it is;
        // clearing the override brings the stored value back.
        if (m_afterShortcutActionOverride)
            return *m_afterShortcutActionOverride;
        return option(Key::afterShortcutAction, Default::afterShortcutAction);
    }
    std::optional<QPointF> popupPositionOverride() const override {
        return m_popupPositionOverride;
    }
    bool onboardingCompleted() const override {
        // Read with no fallback, so once resetAll removes the key, this gives what the defaults
        // layer returns for a missing bool.
        return defaults().boolValue(Key::onboardingCompleted);
    }
    qint64 translationEventCount() const override {
        return defaults().integerValue(Key::translationEventCount);
    }
    bool ratingShown() const override { return defaults().boolValue(Key::ratingShown); }

    SubscriptionToken subscribe(Handler handler) override {
        // The handler is moved into a wrapper that the list owns. The returned token is the only
        // way to remove it through unsubscribe.
        return m_subscribers.subscribe(
            [handler = std::move(handler)](const AppStateEvent& event) { handler(event); });
    }
    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }

    // Writing.
    void setTranslationTextSize(TextSizeOption value) override {
        // Stored as the option's raw integer; option() turns it back with fromRawValue.
        defaults().setInteger(Key::translationTextSize, value.rawValue());
        send(AppStateEvent::translationTextSizeChanged);
    }
    void setTranslationVoiceSpeed(VoiceSpeedOption value) override {
        // No event is sent. Voice speed, side panel, history toggle, custom path, popup position,
        // onboarding, event count and rating all change without telling subscribers.
        defaults().setInteger(Key::translationVoiceSpeed, value.rawValue());
    }
    void setIsSidePanelShown(bool value) override {
        defaults().setBool(Key::isSidePanelShown, value);
    }
    void setOfflineTextTranslationMode(bool value) override {
        defaults().setBool(Key::offlineTextTranslationMode, value);
        send(AppStateEvent::offlineModeChanged);
    }
    void setCapturedText(std::optional<QString> value) override {
        m_capturedText = std::move(value);
        // capturedTextChanged is sent even when the text is cleared to nullopt.
        send(AppStateEvent::capturedTextChanged);
    }
    void setIsHistoryToggleVisible(bool value) override {
        defaults().setBool(Key::isHistoryToggleVisible, value);
    }
    void setTranslateSelectedTextShortcut(const QString& value) override {
        defaults().setString(Key::translateSelectedTextShortcut, value);
        send(AppStateEvent::shortcutChanged);
    }
    void setCaptureTextOnScreenShortcut(const QString& value) override {
        defaults().setString(Key::captureTextOnScreenShortcut, value);
        send(AppStateEvent::shortcutChanged);
    }
    void setLaunchAtLogin(bool value) override {
        defaults().setBool(Key::launchAtLogin, value);
        // The defaults are written before the login item is touched. A failed registration
        // therefore leaves the stored value true, and the failure is only logged.
        updateLoginItem(value);
        send(AppStateEvent::generalSettingsChanged);
    }
    void setFileSaveLocation(FileSaveLocation value) override {
        defaults().setInteger(Key::fileSaveLocation, value.rawValue());
        send(AppStateEvent::generalSettingsChanged);
    }
    void setFileSaveCustomPath(std::optional<QString> value) override {
        // nullopt deletes the key, so the getter again gives nullopt and not an empty path.
        if (value)
            defaults().setString(Key::fileSaveCustomPath, *value);
        else
            defaults().remove(Key::fileSaveCustomPath);
    }
    void setAfterShortcutAction(AfterShortcutAction value) override {
        defaults().setInteger(Key::afterShortcutAction, value.rawValue());
        send(AppStateEvent::generalSettingsChanged);
    }
    void setAfterShortcutActionOverride(std::optional<AfterShortcutAction> value) override {
        m_afterShortcutActionOverride = value;
        // Sent so that subscribers read the getter again, which now returns the override.
        send(AppStateEvent::generalSettingsChanged);
    }
    void setPopupPositionOverride(std::optional<QPointF> value) override {
        m_popupPositionOverride = value;
    }
    void setOnboardingCompleted(bool value) override {
        defaults().setBool(Key::onboardingCompleted, value);
    }
    void setTranslationEventCount(qint64 value) override {
        defaults().setInteger(Key::translationEventCount, value);
    }
    void setRatingShown(bool value) override { defaults().setBool(Key::ratingShown, value); }

    // Keys with a Default entry get that value written back explicitly; those without one are
    // removed. The memory-only values are left alone. Apart from the two shortcut setters below,
    // none of these writes sends an event.
    void resetAll() override {
        auto& d = defaults();
        d.setInteger(Key::translationTextSize, Default::translationTextSize.rawValue());
        d.setInteger(Key::translationVoiceSpeed, Default::translationVoiceSpeed.rawValue());
        d.setBool(Key::isSidePanelShown, Default::isSidePanelShown);
        d.setBool(Key::offlineTextTranslationMode, Default::offlineTextTranslationMode);
        d.setBool(Key::isHistoryToggleVisible, Default::isHistoryToggleVisible);
        d.setBool(Key::launchAtLogin, Default::launchAtLogin);
        // The stored "off" must be true of the desktop too: drop the
        // autostart entry along with it (no event, like the other writes).
        updateLoginItem(false);
        d.setInteger(Key::fileSaveLocation, Default::fileSaveLocation.rawValue());
        d.remove(Key::fileSaveCustomPath);
        d.setInteger(Key::afterShortcutAction, Default::afterShortcutAction.rawValue());
        d.remove(Key::onboardingCompleted);
        d.remove(Key::translationEventCount);
        d.remove(Key::ratingShown);
        // Resetting through the setters means each one sends shortcutChanged, so a reset sends two
        // events in all.
        setTranslateSelectedTextShortcut(Default::translateSelectedTextShortcut);
        setCaptureTextOnScreenShortcut(Default::captureTextOnScreenShortcut);
        // Keys from outside this store's Key list are removed too, so the next read of each finds
        // nothing stored.
        for (const char* key : {"textTranslator.sourceLanguage", "textTranslator.targetLanguage",
                                "docTranslator.sourceLanguage", "docTranslator.targetLanguage",
                                "siteTranslator.sourceLanguage", "siteTranslator.targetLanguage",
                                "transcribeAudio.language", "rootLayout.activeFlowType"})
            defaults().remove(QString::fromLatin1(key));
    }

private:
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    static bool boolean(const QString& key, bool fallback) {
        // contains is checked first so that a missing key gives the fallback. For example,
        // isHistoryToggleVisible is true when it was never set.
        return defaults().contains(key) ? defaults().boolValue(key) : fallback;
    }

    template <typename Option> static Option option(const QString& key, Option fallback) {
        if (!defaults().contains(key))
            return fallback;
        // A stored raw value that fromRawValue rejects gives the fallback too, just like a missing
        // key.
        return Option::fromRawValue(defaults().integerValue(key)).value_or(fallback);
    }

    void updateLoginItem(bool enabled) {
        // If no login item was given at construction, the main app's item is looked up on every
        // call.
        platform::LoginItem& item = m_loginItem ? *m_loginItem : platform::LoginItem::mainApp();
        // A failure comes back as a value. Any failure is logged and has no other effect.
        const auto failure = enabled ? item.registerItem() : item.unregisterItem();
        if (failure)
            qCWarning(lcApp).noquote().nospace()
                << "[AppState] Login item update failed: " << *failure;
    }

    void send(AppStateEvent event) { m_subscribers.notify(event); }

    // Not owned and may be null. When it is set, it must outlive the store.
    platform::LoginItem* m_loginItem;
    SubscriberList<AppStateEvent> m_subscribers;
    std::optional<QString> m_capturedText;
    std::optional<QPointF> m_popupPositionOverride;
    std::optional<AfterShortcutAction> m_afterShortcutActionOverride;
};

} // namespace

namespace AppStateFactory {
std::shared_ptr<AppState> make(platform::LoginItem* loginItem) {
    // Each call makes a separate store with its own subscribers and memory-only values, though
    // every store shares the standard user defaults.
    return std::make_shared<AppStateImpl>(loginItem);
}
} // namespace AppStateFactory
