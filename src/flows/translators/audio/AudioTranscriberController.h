#pragma once

#include "flows/translators/FilePanels.h"
#include "flows/translators/audio/AudioTranscriberModel.h"
#include "services/languages/SubscriptionToken.h"
#include "window/main/CacheableController.h"
#include "window/main/FlowControllerBase.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AppStateReadable;
class AppStateWritable;
class DropTargetView;
class LanguageStore;
class LayerButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QTimer;
class QToolButton;
class TextTranslatorService;
class TranscribeAudioService;

namespace audioscreen {
class BorderedPanel;
class ControlsBarView;
class TextCell;
} // namespace audioscreen

// The audio transcription screen. On the left, the list of transcription
// jobs (or, while there is none, an empty state that lists the accepted
// formats) with the controls bar below it: engine, language and output
// format, and the upload button. On the right, the transcript of the
// selected job, which can be copied or handed to the text screen. Audio
// files dropped on the list or picked in the open panel become jobs.
class AudioTranscriberController : public FlowControllerBase<AudioTranscriberEvent>,
                                   public RootHosted,
                                   public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);
    // The table's columns, in order.
    static inline const QStringList kColumnIDs = {"date", "sourceFile", "size", "status",
                                                   "actions"};
    static constexpr int kRowHeight = 44;
    static constexpr int kSpinnerIntervalMs = 75;
    // The frames of the status spinner: "|", "/", "-", "\".
    static const QStringList& spinnerFrames();

    struct Dependencies {
        // The registry's services by default.
        std::function<std::shared_ptr<TranscribeAudioService>()> service;
        std::function<std::shared_ptr<LanguageStore>()> languageStore;
        std::function<std::shared_ptr<TextTranslatorService>()> textService;
        std::function<std::shared_ptr<AppStateReadable>()> appStateReadable;
        std::function<std::shared_ptr<AppStateWritable>()> appStateWritable;
        FilePanels::OpenPanel openPanel;
    };

    explicit AudioTranscriberController(std::shared_ptr<AudioTranscriberModel> model,
                                        QObject* parent = nullptr);
    AudioTranscriberController(std::shared_ptr<AudioTranscriberModel> model,
                               Dependencies dependencies, QObject* parent = nullptr);
    ~AudioTranscriberController() override;

    const std::shared_ptr<AudioTranscriberModel>& model() const { return m_model; }

    void didAttach() override;
    void didDetach() override;

    // ---- Actions
    void engineChanged();
    void languageChanged();
    void outputFormatChanged();
    void uploadClicked();
    void copyTranscriptPressed();
    void translatePressed();
    // Keeps the files of an accepted format and adds them.
    void handleDroppedFiles(const QList<QUrl>& urls);
    // Adds the files with the popups' choices and selects the newest record.
    void addAudioFiles(const QList<QUrl>& urls);
    // The row buttons; `sender` is the button (or any view in a row).
    void abortClicked(QWidget* sender);
    void retryClicked(QWidget* sender);
    void deleteClicked(QWidget* sender);
    // The table row `view` lies in, or -1.
    int rowContaining(QWidget* view) const;

    // ---- The popups
    TranscribeEngine chosenEngine() const;
    QString chosenLanguageCode() const;
    TranscriptionOutputFormat chosenOutputFormat() const;
    void reloadEngineItems();
    void reloadLanguageItems();
    void reloadOutputFormatItems();

    // ---- Rendering
    void renderPhase();
    void syncTableSelection();
    void renderTranscriptPane();
    void updateSpinner();
    void applyTranscriptTextSize();
    void refreshBorders();

    // ---- Texts of the rows
    QString statusText(const AudioTranscriptionStatusValue& status) const;
    // Time only for today, else month, day, hour and minute.
    static QString dateText(double addedDate);
    // "—" without a size, else kilobytes, megabytes or gigabytes.
    static QString sizeText(std::optional<qint64> bytes);
    // The text the format label shows for `record`.
    QString formatLabelText(const AudioRecord& record) const;
    static bool isActive(const AudioTranscriptionStatusValue& status);
    // The font of the status column.
    static QFont statusFont();

    // ---- What the tests look at
    DropTargetView* dropOverlay() const { return m_dropOverlay; }
    QTableWidget* tableView() const { return m_tableView; }
    QWidget* tableContainer() const;
    QWidget* emptyStatePanel() const { return m_emptyStatePanel; }
    QWidget* emptyStateStack() const { return m_emptyStateStack; }
    QWidget* leftSideContainer() const { return m_leftSideContainer; }
    QWidget* rightSideContainer() const;
    QWidget* upperSubcontainer() const;
    // The borders of the file-list panel and of the transcript panel.
    QList<QColor> panelBorderColors() const;
    QWidget* lowerSubcontainer() const;
    QComboBox* enginePopup() const { return m_enginePopup; }
    QComboBox* languagePopup() const { return m_languagePopup; }
    QComboBox* outputFormatPopup() const { return m_outputFormatPopup; }
    LayerButton* uploadButton() const { return m_uploadButton; }
    QPlainTextEdit* transcriptView() const { return m_transcriptView; }
    QLabel* placeholderLabel() const { return m_placeholderLabel; }
    QLabel* formatLabel() const { return m_formatLabel; }
    QToolButton* translateButton() const { return m_translateButton; }
    QToolButton* copyButton() const { return m_copyButton; }
    QLabel* emptyStateHintLabel() const { return m_hintLabel; }
    QList<QWidget*> tiles() const { return m_tiles; }
    bool isSpinnerRunning() const { return m_spinnerTimer != nullptr; }
    int spinnerFrameIndex() const { return m_spinnerFrameIndex; }
    // Moves the spinner one frame on, as the timer does.
    void spinnerTick();
    bool isSubscribed() const { return m_languageStoreToken || m_appStateToken; }
    // The label of a text cell, or the button of the actions cell.
    QLabel* cellLabel(int row, const QString& column) const;
    QToolButton* actionButton(int row) const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const AudioTranscriberEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<TranscribeAudioService> service() const;
    void setupLeftSide();
    void setupRightSide();
    void setupTranscriptTopBar();
    void setupTranscriptBottomBar();
    void setupTable();
    void setupEmptyState();
    void setupControlsBar();
    void reloadTable();
    void configureRow(int row, const AudioRecord& record);
    // The actions cell of `record`: `reused` set up anew, or a new one.
    QWidget* makeActionsCell(QWidget* reused, const AudioRecord& record);
    void tableViewSelectionDidChange();
    std::optional<AudioRecord> selectedRecord() const;
    QColor tileColor() const;
    int widestStatusText() const;
    static int widestDateText();
    void tintIcons();

    std::shared_ptr<AudioTranscriberModel> m_model;
    Dependencies m_deps;
    QWidget* m_leftSideContainer = nullptr;
    audioscreen::BorderedPanel* m_rightSideContainer = nullptr;
    audioscreen::BorderedPanel* m_upperSubcontainer = nullptr;
    audioscreen::ControlsBarView* m_lowerSubcontainer = nullptr;
    QTableWidget* m_tableView = nullptr;
    QWidget* m_emptyStatePanel = nullptr;
    QPointer<QWidget> m_emptyStateStack;
    QLabel* m_hintLabel = nullptr;
    QList<QWidget*> m_tiles;
    DropTargetView* m_dropOverlay = nullptr;
    QComboBox* m_enginePopup = nullptr;
    QComboBox* m_languagePopup = nullptr;
    QComboBox* m_outputFormatPopup = nullptr;
    LayerButton* m_uploadButton = nullptr;
    QWidget* m_rightSideTopbar = nullptr;
    QWidget* m_rightSideBotbar = nullptr;
    QPlainTextEdit* m_transcriptView = nullptr;
    QLabel* m_placeholderLabel = nullptr;
    QLabel* m_formatLabel = nullptr;
    QToolButton* m_translateButton = nullptr;
    QToolButton* m_copyButton = nullptr;
    std::optional<SubscriptionToken> m_languageStoreToken;
    std::optional<SubscriptionToken> m_appStateToken;
    int m_spinnerFrameIndex = 0;
    QTimer* m_spinnerTimer = nullptr;
    // While the table is being refilled its selection changes are not the
    // user's.
    bool m_reloadingTable = false;
    bool m_openPanelShown = false;
};
