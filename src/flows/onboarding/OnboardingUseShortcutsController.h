#pragma once

#include "flows/ScreenServices.h"
#include "core/SettingOptions.h"
#include "commonui/views/ViewController.h"
#include "services/languages/LanguageItem.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class LayerButton;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QWidget;

// The fourth onboarding page: the user tries the translate shortcut for
// real on a sample sentence inside a picture of another application. The
// page only prepares the ground: while it is shown, the after-shortcut
// action is the small pop-up and the text translation pair is the
// demonstration pair, both held in memory only, so a quit or crash here
// leaves the user's own settings as they were. The shortcut, the copy, the
// pop-up and its replace are the application's ordinary ones. The page
// watches for the pop-up and for the replacement, and puts everything back
// (and closes the pop-up it brought up) when the onboarding leaves it.
class OnboardingUseShortcutsController : public ViewController {
    Q_OBJECT
public:
    enum class Step { initial, selected, translated, replaced };

    // The sample sentence.
    static QString demoText();

    explicit OnboardingUseShortcutsController(ScreenServices services, QObject* parent = nullptr);
    ~OnboardingUseShortcutsController() override;

    std::function<void()> onRequestNext;

    Step step() const { return m_step; }
    void actionButtonPressed();
    // Puts back what the page changed: the after-shortcut action, the text
    // translation pair (and its storing), the pop-up position, the captured
    // text, and empties the clipboard that the demonstration filled.
    void restoreSettings();
    // Closes the pop-up if it came up while this page was shown. One that
    // was already open when the page came up, and has stayed open without
    // being shown again from this page, is the user's own and stays.
    void closeTrialPopup();
    // The language the demonstration translates into.
    const LanguageItem& demoTargetLanguage() const { return m_demoTargetLanguage; }
    // The demonstration language for a list and a system language code.
    static LanguageItem chooseDemoTargetLanguage(const QList<LanguageItem>& available,
                                                 const QString& systemLanguageCode);

    QLabel* titleLabel() const { return m_titleLabel; }
    QPlainTextEdit* demoTextView() const { return m_demoTextView; }
    LayerButton* actionButton() const { return m_actionButton; }
    QWidget* shortcutStack() const { return m_shortcutStack; }
    QLabel* hintLabel() const { return m_hintLabel; }
    bool isProbing() const;

    // How the probe knows the pop-up translation panel among the
    // application's windows; by default by its class. Tests put their own.
    using PopupRecognizer = std::function<bool(const QWidget* window)>;
    static void setPopupRecognizer(PopupRecognizer recognizer);

    // The probe's check: whether the pop-up translation panel is on screen.
    void checkPopupVisible();
    void updatePopupPosition();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isPopupWindow(const QWidget* window);
    void setStep(Step step);
    void updateForStep();
    void selectionChanged();
    void handleDemoTextChange();
    void applyDemoLanguages();
    void startPopupCheck();
    void stopPopupCheck();
    void buildShortcutRow();
    // A pop-up open before the page came up is the trial's from now on.
    void forgetPopupOpenBefore(QObject* popup);

    Step m_step = Step::initial;
    QLabel* m_titleLabel = nullptr;
    QPlainTextEdit* m_demoTextView = nullptr;
    LayerButton* m_actionButton = nullptr;
    QWidget* m_shortcutStack = nullptr;
    QLabel* m_hintLabel = nullptr;
    QTimer* m_popupCheckTimer = nullptr;
    std::optional<LanguageItem> m_savedSourceLanguage;
    std::optional<LanguageItem> m_savedTargetLanguage;
    bool m_demoPairApplied = false;
    bool m_overridesApplied = false;
    LanguageItem m_demoTargetLanguage = LanguageItem::en();
    // The pop-ups already open when the page came up, until they hide or
    // are shown again.
    QList<QPointer<QWidget>> m_popupsOpenBefore;

private:
    ScreenServices m_services;
};
