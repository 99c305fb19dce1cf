#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "flows/translators/FilePanels.h"
#include "flows/translators/audio/AudioTranscriberModel.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AppStateReadable;
class AppStateWritable;
class AudioRecordDelegate;
class AudioRecordListModel;
class DropTargetView;
class LanguageStore;
class LayerButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class RecordTableView;
class TextTranslatorService;
class TranscribeAudioService;

namespace audioscreen {
class AudioEmptyState;
class BorderedPanel;
class ControlsBarView;
class TranscriptPane;
} // namespace audioscreen

// The audio transcription screen. On the left, the list of transcription
// jobs (or, while there is none, an empty state that lists the accepted
// formats) with the controls bar below it: engine, language and output
// format, and the upload button. On the right, the transcript of the
// selected job, which can be copied or handed to the text screen. Audio
// files dropped on the list or picked in the open panel become jobs.
// The list is an item model over the screen model's records, drawn by a
// delegate; the controller lays the screen out, keeps the selection, the
// popups and the spinner, and passes the user's actions to the model.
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
        ServiceGetter<TranscribeAudioService> service;
        ServiceGetter<LanguageStore> languageStore;
        ServiceGetter<TextTranslatorService> textService;
        ServiceGetter<AppStateReadable> appStateReadable;
        ServiceGetter<AppStateWritable> appStateWritable;
        // The desktop's own panel when empty.
        FilePanels::OpenPanel openPanel;

        // Fills the empty service getters with those of `services`.
        void fillFrom(const ScreenServices& services);
    };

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
    // The row actions, by row; a row the model no longer has does nothing.
    void abortClicked(int row);
    void retryClicked(int row);
    void deleteClicked(int row);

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

    // ---- Texts of the rows (see AudioRecordListModel)
    QString statusText(const AudioTranscriptionStatusValue& status) const;
    static QString dateText(double addedDate);
    static QString sizeText(std::optional<qint64> bytes);
    // The text the format label shows for `record`.
    QString formatLabelText(const AudioRecord& record) const;
    static bool isActive(const AudioTranscriptionStatusValue& status);
    static QFont statusFont();

    // ---- What the tests look at
    DropTargetView* dropOverlay() const { return m_dropOverlay; }
    RecordTableView* tableView() const;
    AudioRecordListModel* listModel() const;
    QWidget* tableContainer() const;
    QWidget* emptyStatePanel() const;
    QWidget* emptyStateStack() const;
    QWidget* leftSideContainer() const { return m_leftSideContainer; }
    QWidget* rightSideContainer() const;
    QWidget* upperSubcontainer() const;
    // The borders of the file-list panel and of the transcript panel.
    QList<QColor> panelBorderColors() const;
    QWidget* lowerSubcontainer() const;
    QComboBox* enginePopup() const;
    QComboBox* languagePopup() const;
    QComboBox* outputFormatPopup() const;
    LayerButton* uploadButton() const { return m_uploadButton; }
    QPlainTextEdit* transcriptView() const;
    QLabel* placeholderLabel() const;
    QLabel* formatLabel() const;
    QToolButton* translateButton() const;
    QToolButton* copyButton() const;
    QLabel* emptyStateHintLabel() const;
    QList<QWidget*> tiles() const;
    bool isSpinnerRunning() const { return m_spinnerTimer != nullptr; }
    int spinnerFrameIndex() const { return m_spinnerFrameIndex; }
    // Moves the spinner one frame on, as the timer does.
    void spinnerTick();
    bool isSubscribed() const { return m_languageStoreSubscription || m_appStateSubscription; }
    // Where row `row`'s button is, in the table's viewport.
    QRect actionButtonRect(int row) const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const AudioTranscriberEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<TranscribeAudioService> service() const;
    void setupLeftSide();
    void setupTable();
    void setupEmptyState();
    void setupControlsBar();
    // Brings the list model up to the screen model; `changed` names the one
    // record that changed in place.
    void reloadTable(const std::optional<QUuid>& changed = std::nullopt);
    void tableViewSelectionDidChange();
    void rowControlClicked(const QModelIndex& index);
    std::optional<AudioRecord> selectedRecord() const;
    QColor tileColor() const;
    int widestStatusText() const;
    static int widestDateText();

    std::shared_ptr<AudioTranscriberModel> m_model;
    Dependencies m_deps;
    QWidget* m_leftSideContainer = nullptr;
    QPointer<audioscreen::TranscriptPane> m_rightSideContainer;
    audioscreen::BorderedPanel* m_upperSubcontainer = nullptr;
    audioscreen::ControlsBarView* m_lowerSubcontainer = nullptr;
    QPointer<RecordTableView> m_tableView;
    QPointer<AudioRecordListModel> m_listModel;
    AudioRecordDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_emptyStatePanel;
    QPointer<audioscreen::AudioEmptyState> m_emptyStateStack;
    DropTargetView* m_dropOverlay = nullptr;
    QPointer<QComboBox> m_enginePopup;
    QPointer<QComboBox> m_languagePopup;
    QPointer<QComboBox> m_outputFormatPopup;
    LayerButton* m_uploadButton = nullptr;
    Subscription m_languageStoreSubscription;
    Subscription m_appStateSubscription;
    int m_spinnerFrameIndex = 0;
    QTimer* m_spinnerTimer = nullptr;
    // While the table is being refilled its selection changes are not the
    // user's.
    bool m_reloadingTable = false;
    bool m_openPanelShown = false;
};
