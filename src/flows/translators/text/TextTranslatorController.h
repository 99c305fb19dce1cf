#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"
#include "flows/translators/text/InputPlaceholderView.h"
#include "flows/translators/text/ServerDictationPopoverController.h"
#include "flows/translators/text/TextScreenControls.h"
#include "flows/translators/text/TextTranslatorModel.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class AnalyticsService;
class AppStateReadable;
class LanguagePairState;
class LanguageStore;
class QTimer;
class VoiceService;
enum class AppStateEvent;
enum class VoiceAvailability;
enum class VoiceEvent;

// Why a listen button cannot read its text aloud.
enum class SpeakerUnavailableReason { autoDetect, notSupported };

// The text translation screen: the source pane on the left, where the user
// types, pastes, dictates or captures text, and the target pane on the
// right with the translation, which can be edited too. Each pane holds a
// bar above its text and one below it with the screen's buttons. The
// controller renders its model's events, follows the services while it is
// on screen, scrolls the two panes together and turns the user's edits and
// presses into model calls. Every text it shows is plain text.
class TextTranslatorController : public FlowControllerBase<TextTranslatorModelEvent>,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    // What the screen reaches besides its model, looked up at each use; a
    // service that is not there makes its feature unavailable. An empty
    // alert, paste or definition member: the application's own behaviour.
    struct Services {
        ServiceGetter<LanguagePairState> languagePair;
        ServiceGetter<LanguageStore> languageStore;
        ServiceGetter<VoiceService> voice;
        ServiceGetter<AppStateReadable> appState;
        ServiceGetter<AnalyticsService> analytics;
        std::shared_ptr<AlertPresenter> alerts;
        // Pastes a text into the application that was active before ours.
        std::function<void(const QString&)> pasteIntoPreviousApp;
        // Shows the dictionary definition of a word at a point of a view.
        std::function<void(QWidget*, QPoint, const QString&)> showDefinition;

        // Fills the empty service getters with those of `services`.
        void fillFrom(const ScreenServices& services);
    };

    TextTranslatorController(std::shared_ptr<TextTranslatorModel> model, Services services,
                             QObject* parent = nullptr);
    ~TextTranslatorController() override;

    TextTranslatorModel* model() const { return m_model.get(); }

    // Subscribes to the services and activates the model; the source pane
    // takes the focus on the next turn of the event loop.
    void didAttach() override;
    // The source pane takes the keyboard, when it is on screen.
    void takeFocus() override;
    // Ends a server dictation, deactivates the model, unsubscribes and
    // stops speech.
    void didDetach() override;

    // The views, once the view is loaded.
    QPlainTextEdit* leftDocView() const { return m_leftDocView; }
    QPlainTextEdit* rightDocView() const { return m_rightDocView; }
    PaneContainer* leftSideContainer() const { return m_leftSideContainer; }
    PaneContainer* rightSideContainer() const { return m_rightSideContainer; }
    InputPlaceholderView* placeholderView() const { return m_placeholderView; }
    BusySpinner* spinner() const { return m_spinner; }
    SymbolButton* undoButton() const { return m_undoButton; }
    SymbolButton* redoButton() const { return m_redoButton; }
    SymbolButton* rightUndoButton() const { return m_rightUndoButton; }
    SymbolButton* rightRedoButton() const { return m_rightRedoButton; }
    SymbolButton* clearButton() const { return m_clearButton; }
    SymbolButton* micButton() const { return m_micButton; }
    SymbolButton* detectButton() const { return m_detectButton; }
    // The paste button: pastes the clipboard's text into the source.
    SymbolButton* copyButton() const { return m_copyButton; }
    SymbolButton* speakButton() const { return m_speakButton; }
    SymbolButton* insertButton() const { return m_insertButton; }
    SymbolButton* lookupButton() const { return m_lookupButton; }
    SymbolButton* copyTargetButton() const { return m_copyTargetButton; }
    SymbolButton* speakTargetButton() const { return m_speakTargetButton; }
    ServerDictationPopoverController* serverDictationPopover() const {
        return m_serverDictationPopover;
    }
    BreathingOverlay* micOverlay() const { return m_micOverlay; }
    bool isMicBreathing() const { return m_micColorTimer != nullptr; }
    std::optional<bool> speakingSource() const { return m_speakingSource; }
    bool leftDocViewFocused() const { return m_leftDocViewFocused; }
    bool rightDocViewFocused() const { return m_rightDocViewFocused; }

    // The listen tool tips and symbols of a voice availability.
    static QString speakerSymbolName(VoiceAvailability availability);
    static QString speakerTooltip(VoiceAvailability availability);

public Q_SLOTS:
    void undoPressed();
    void redoPressed();
    void rightUndoPressed();
    void rightRedoPressed();
    void clearPressed();
    void micPressed();
    void detectPressed();
    void pasteToSourcePressed();
    void speakSourcePressed();
    void speakTargetPressed();
    void insertPressed();
    void lookupPressed();
    void copyTargetPressed();
    // The application became active again: the clipboard may have changed.
    void appDidBecomeActive();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const TextTranslatorModelEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the view.
    void setupTextViews();
    void setupTextLimits();
    void showTextTooLongAlert();
    void setupInputPlaceholder();
    void placePlaceholder();
    void setupSourceTopBar();
    void setupSourceBottomBar();
    void setupTargetTopBar();
    void setupTargetBottomBar();
    void setupSpinner();
    void placeSpinner();
    void placeClearButton();
    void applyInitialState();
    SymbolButton* makeIconButton(const QString& symbolName,
                                 void (TextTranslatorController::*action)());
    void updatePasteButton();

    // Rendering the model.
    void renderSourcePhase();
    void renderSourceText();
    void replaceSourceText(const QString& text);
    void renderTranslation();
    // Scrolls the target pane so that the end of its text is in view.
    void scrollTargetToEnd();
    void showTargetText(const QString& text);
    void setTargetTextSilently(const QString& text);
    void showTranslationFailedAlert();
    void updateUndoRedoButtons();
    void updateLookupButton();
    void startMicBreathing();
    void stopMicBreathing();
    void tintMicBreathing();

    // Following the services.
    void updateMicButton();
    void updateSpeakButtons();
    void handleVoiceEvent(VoiceEvent event);
    void handleAppStateEvent(AppStateEvent event);
    void applyTextSize();
    void closeServerDictationPopover();
    void refreshBorders();
    void focusDidChange();
    void scrollViewDidScroll(QPlainTextEdit* driving);

    // Answering the user.
    void textDidChange(QPlainTextEdit* view);
    void textViewDidChangeSelection();
    void openServerDictation();
    void showDictationUnavailableAlert();
    void showSpeakerUnavailableAlert(SpeakerUnavailableReason reason);
    void speak(bool source);
    void showAlert(const QString& message, const QString& informative, bool warning);
    void capture(const QString& event, const QVariantMap& properties);

    std::shared_ptr<LanguagePairState> languagePair() const;
    std::shared_ptr<VoiceService> voice() const;
    std::shared_ptr<AppStateReadable> appState() const;
    bool hasResult() const;
    bool microphoneActive() const;

    std::shared_ptr<TextTranslatorModel> m_model;
    Services m_services;

    QPointer<PaneContainer> m_leftSideContainer;
    QPointer<PaneContainer> m_rightSideContainer;
    QPointer<QWidget> m_leftSideTopbar;
    QPointer<QWidget> m_leftSideBotbar;
    QPointer<QWidget> m_rightSideTopbar;
    QPointer<QWidget> m_rightSideBotbar;
    QPointer<QPlainTextEdit> m_leftDocView;
    QPointer<QPlainTextEdit> m_rightDocView;
    QPointer<InputPlaceholderView> m_placeholderView;
    bool m_isUpdatingFromModel = false;
    // The target pane was put at its end and follows its end until the
    // user scrolls it or the next translation.
    bool m_keepTargetAtEnd = false;
    QPointer<SymbolButton> m_undoButton;
    QPointer<SymbolButton> m_redoButton;
    QPointer<SymbolButton> m_rightUndoButton;
    QPointer<SymbolButton> m_rightRedoButton;
    QPointer<SymbolButton> m_clearButton;
    QPointer<SymbolButton> m_micButton;
    QPointer<SymbolButton> m_detectButton;
    QPointer<SymbolButton> m_copyButton;
    QPointer<SymbolButton> m_speakButton;
    QPointer<SymbolButton> m_insertButton;
    QPointer<SymbolButton> m_lookupButton;
    QPointer<SymbolButton> m_copyTargetButton;
    QPointer<SymbolButton> m_speakTargetButton;
    QPointer<BusySpinner> m_spinner;
    std::optional<bool> m_speakingSource;
    QPointer<ServerDictationPopoverController> m_serverDictationPopover;
    bool m_isSuppressingScrollSync = false;
    QPointer<QTimer> m_micColorTimer;
    QElapsedTimer m_micBreathingClock;
    QPointer<BreathingOverlay> m_micOverlay;
    bool m_leftDocViewFocused = false;
    bool m_rightDocViewFocused = false;
    Subscription m_languageSubscription;
    Subscription m_languageStoreSubscription;
    Subscription m_voiceSubscription;
    Subscription m_appStateSubscription;
};
