#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "commonui/controls/AddFileConfirmationPanel.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/doc/DocTranslatorModel.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AddFileConfirmationPanel;
class AppStateReadable;
class DocTranslatorService;
class DropTargetView;
class QAbstractButton;
class QScrollArea;
class FileRecordCell;
class FileRecordListModel;
#include <QModelIndex>
class QTimer;
class RecordTableView;
class QToolButton;
class QWidget;

// The document translation screen: an empty state that invites dropping
// files, or the list of document jobs with their status and actions. The
// whole screen takes dropped files; every file given to it passes the
// admission (format, limits, confirmation) before the model starts its job.
class DocTranslatorController : public FlowControllerBase<DocTranslatorEvent>,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);
    static constexpr int kLanguagePairLimit = 5;
    static inline const QStringList kColumnIDs = {"date", "sourceFile", "translatedFile", "status",
                                                   "actions"};

    // Shows the window-modal open panel over `window` with `nameFilters`; the
    // reply gets the picked files (empty on cancel).
    using OpenPanel = FilePanels::OpenPanel;
    // Opens a local file with the desktop's default program, then calls
    // `done` on the main thread, while `context` lives, with false when no
    // program took it. Never waits for the program.
    using FileOpener = std::function<void(const QUrl& file, QObject* context,
                                          std::function<void(bool opened)> done)>;

    struct Dependencies {
        ServiceGetter<DocTranslatorService> service;
        ServiceGetter<AppStateReadable> appState;
        // The desktop's own panel and opener when empty.
        OpenPanel openPanel;
        FileOpener openFile;

        // Fills the empty service getters with those of `services`.
        void fillFrom(const ScreenServices& services);
    };

    DocTranslatorController(std::shared_ptr<DocTranslatorModel> model, Dependencies dependencies,
                            QObject* parent = nullptr);
    ~DocTranslatorController() override;

    const std::shared_ptr<DocTranslatorModel>& model() const { return m_model; }

    void didAttach() override;
    void didDetach() override;

    // The admission of a dropped or picked list.
    void handleDrop(const QList<QUrl>& urls);
    void checkLimits(const QList<QUrl>& urls);
    void addFileClicked();
    bool isOfflineMode() const;
    QSet<QString> activeLanguagePairs() const;
    static QString pendingFilesText(const QList<QUrl>& urls);
    static QString fileLimitText(int limit, int remaining);
    static QString languagePairLimitText(int limit);
    // The "Skipped: …" notice text for `skippedNames`.
    QString unsupportedFormatText(const QString& skippedNames) const;

    // Row actions, by row index; a row outside the list does nothing.
    void abortClicked(int row);
    void retryClicked(int row);
    void deleteClicked(int row);
    // Opens the record's file; when no application opens it, the window says
    // so under `cell` (the clicked name) if one is given.
    void openSourceFile(const FileRecord& record, const QModelIndex& cell = {});
    void openTranslatedFile(const FileRecord& record, const QModelIndex& cell = {});
    // The file a completed record may open: inside the folder it was saved
    // to, with an accepted extension, present as a regular file.
    std::optional<QString> openableTranslatedFile(const FileRecord& record) const;
    std::optional<QString> openableSourceFile(const FileRecord& record) const;

    // What the tests look at.
    bool inputBlocked() const { return m_inputBlocked; }
    AddFileConfirmationPanel* confirmationPanel() const { return m_confirmationPanel; }
    AddFileConfirmationPanel* limitPanel() const { return m_limitPanel; }
    AddFileConfirmationPanel* unsupportedFormatPanel() const { return m_unsupportedFormatPanel; }
    QList<QUrl> pendingURLs() const { return m_pendingURLs; }
    DropTargetView* dropOverlay() const { return m_dropOverlay; }
    QAbstractButton* addFileButton() const { return m_addFileButton; }
    QAbstractButton* uploadButton() const { return m_uploadButton; }
    QWidget* emptyStateStack() const { return m_emptyStateStack; }
    QWidget* tableContainer() const;
    RecordTableView* tableView() const;
    FileRecordListModel* listModel() const { return m_listModel; }
    FileRecordCell* cellDelegate() const { return m_cellDelegate; }
    QWidget* infoPanel() const { return m_infoPanel; }
    // Where row `row` has its button, in the table's viewport.
    QRect actionButtonRect(int row) const;
    // Runs what a click on the cell does (a link, a failure's message, the
    // row's button), as a click there does.
    void clickCell(int row, int column);
    bool isBusyBarRunning() const;
    QStringList tileFormats() const { return m_tileFormats; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const DocTranslatorEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<DocTranslatorService> service() const;
    void setupLayout();
    void setupAddFileButton();
    void setupTable();
    void buildEmptyState();
    void rebuildEmptyState();
    void applyPhase();
    // Brings the list model up to the screen model; `changed` names the one
    // record that changed in place.
    void reloadTable(const std::optional<QUuid>& changed = std::nullopt);
    void cellClicked(const QModelIndex& index);
    // Closes a failure's message whose row moved or went, so that it never
    // covers another row.
    void closeErrorPopoverOfMovedRow();
    void openFile(const QString& path, const FileRecord& record, const QModelIndex& cell);
    // Shows `message` in the popover under the text of `cell`, a cell of
    // `record`'s row.
    void showCellMessage(const QString& message, const FileRecord& record, const QModelIndex& cell);
    void updateBusyBar();
    void busyBarTick();
    void setInputBlocked(bool blocked);
    void updateDropEnabled();
    void showUnsupportedFormatPanel(const QString& skippedNames, const QList<QUrl>& supported);
    void showFileLimitPanel(int limit, int remaining);
    void showLanguagePairLimitPanel(int limit);
    void showLimitPanel(const QString& text);
    void showConfirmationPanel(const QList<QUrl>& urls);
    void refreshConfirmationPanel();
    void submitFiles(const QList<QUrl>& urls);
    void placePanel(AddFileConfirmationPanel* panel);
    // Places a one-button notice held in `slot`; confirming or dismissing it calls `close`.
    void showNoticePanel(QPointer<AddFileConfirmationPanel>& slot, const QString& title,
                         const QString& message, void (DocTranslatorController::*close)());
    void positionPanels();
    void dismissConfirmationPanel();
    void dismissLimitPanel();
    void dismissUnsupportedFormatPanel();
    static void dismissPanel(AddFileConfirmationPanel* panel);

    std::shared_ptr<DocTranslatorModel> m_model;
    Dependencies m_deps;
    QWidget* m_topBar = nullptr;
    QWidget* m_topBarRightStack = nullptr;
    QPointer<RecordTableView> m_tableView;
    FileRecordListModel* m_listModel = nullptr;
    FileRecordCell* m_cellDelegate = nullptr;
    // The record whose failure message is open, and its row then.
    std::optional<std::pair<QUuid, int>> m_errorPopoverRow;
    QTimer* m_busyTimer = nullptr;
    bool m_attached = false;
    QWidget* m_emptyStatePanel = nullptr;
    QPointer<QWidget> m_emptyStateStack;
    QPointer<QAbstractButton> m_uploadButton;
    QStringList m_tileFormats;
    QWidget* m_infoPanel = nullptr;
    DropTargetView* m_dropOverlay = nullptr;
    QToolButton* m_addFileButton = nullptr;
    bool m_inputBlocked = false;
    bool m_openPanelShown = false;
    QPointer<AddFileConfirmationPanel> m_confirmationPanel;
    QList<QUrl> m_pendingURLs;
    QPointer<AddFileConfirmationPanel> m_limitPanel;
    QPointer<AddFileConfirmationPanel> m_unsupportedFormatPanel;
    QList<QUrl> m_unsupportedFormatContinuation;
    Subscription m_languageSubscription;
    Subscription m_stateSubscription;
};
