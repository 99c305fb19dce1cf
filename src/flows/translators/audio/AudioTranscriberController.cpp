/*
 * Builds and drives the audio transcription screen. The left half holds a drop area, with the
 * empty state and the file table stacked in one grid cell, above a bar of engine, language and
 * output-format popups and an upload button; the right half is a TranscriptPane. User input
 * (drops, the open panel, the popups, row buttons and table selection) goes to the
 * AudioTranscriberModel or the TranscribeAudioService. The model reports back through handle(),
 * which reloads the list model, syncs the selection and re-renders the pane. m_reloadingTable
 * marks selection changes made by code so they are not treated as the user's. A spinner timer runs
 * while any job transcribes, and the store and app-state subscriptions live from didAttach to
 * didDetach.
 */
#include "flows/translators/audio/AudioTranscriberController.h"

#include "core/AppConstants.h"
#include "core/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/flow/RecordRowAction.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/audio/AudioControlsBar.h"
#include "flows/translators/audio/AudioEmptyState.h"
#include "flows/translators/audio/AudioRecordDelegate.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "flows/translators/audio/TranscriptPane.h"
#include "flows/translators/doc/DropTargetView.h"
#include "platform/Appearance.h"
#include "platform/JsonWriter.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/audio/TranscribeAudioService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Looks up the localized resource string for `key`; used for the popups' labels, hints and item
// titles.
QString audioScreenText(const char* key) {
    return localized(Localizable::resource(key));
}

// The tag of the popup's selected item, or -1 when none is selected.
int selectedTag(const QComboBox* popup) {
    // Items are added with their list index as their data. The tag is therefore a position in the
    // list the popup was built from, and data that is not an int gives −1.
    if (!popup || popup->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int tag = popup->currentData().toInt(&ok);
    return ok ? tag : -1;
}

void selectTag(QComboBox* popup, int tag) {
    // findData returns −1 for an unknown tag, and setCurrentIndex(−1) then leaves nothing
    // selected.
    popup->setCurrentIndex(popup->findData(tag));
}

// Selects exactly `row` of `table`, replacing any selection.
void selectOnlyRow(QTableView* table, int row) {
    const QModelIndex index = table->model()->index(row, 0);
    // A row outside the model gives an invalid index, and the current selection is left as it is.
    if (!index.isValid())
        return;
    // The current index is moved without selecting anything; the next call then replaces the
    // selection with the whole row.
    table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
}

} // namespace

using audioscreen::AudioEmptyState;
using audioscreen::BorderedPanel;
using audioscreen::ControlsBarView;
using audioscreen::TranscriptPane;

const QStringList& AudioTranscriberController::spinnerFrames() {
    return AudioRecordListModel::spinnerFrames();
}

void AudioTranscriberController::Dependencies::fillFrom(const ScreenServices& services) {
    // Each dependency is paired with its entry in services. Both app-state accessors draw on the
    // same services.appState.
    ScreenServices::fillIfEmpty(service, services.transcribeAudio);
    ScreenServices::fillIfEmpty(languageStore, services.languageStore);
    ScreenServices::fillIfEmpty(textService, services.textTranslator);
    ScreenServices::fillIfEmpty(appStateReadable, services.appState);
    ScreenServices::fillIfEmpty(appStateWritable, services.appState);
}

AudioTranscriberController::AudioTranscriberController(std::shared_ptr<AudioTranscriberModel> model,
                                                       Dependencies dependencies, QObject* parent)
    : FlowControllerBase<AudioTranscriberEvent>(model, parent), m_model(std::move(model)),
      m_deps(std::move(dependencies)) {
    // Without an injected openPanel, FilePanels::showOpenPanel is used; uploadClicked calls
    // m_deps.openPanel without checking it.
    if (!m_deps.openPanel)
        m_deps.openPanel = FilePanels::showOpenPanel;
}

AudioTranscriberController::~AudioTranscriberController() {
    // The view may outlive this part of the controller for a moment: it must
    // not report to it any more.
    if (QWidget* root = viewIfLoaded())
        root->removeEventFilter(this);
    // Disconnecting the selection model keeps selection changes during teardown from reaching
    // tableViewSelectionDidChange.
    if (m_tableView && m_tableView->selectionModel())
        m_tableView->selectionModel()->disconnect(this);
    // The subscription callbacks capture `this`, so they are dropped here before the controller's
    // members go.
    m_languageStoreSubscription.reset();
    m_appStateSubscription.reset();
}

std::shared_ptr<TranscribeAudioService> AudioTranscriberController::service() const {
    return m_deps.service();
}

QWidget* AudioTranscriberController::tableContainer() const {
    return m_tableView;
}
RecordTableView* AudioTranscriberController::tableView() const {
    return m_tableView;
}
AudioRecordListModel* AudioTranscriberController::listModel() const {
    return m_listModel;
}
QComboBox* AudioTranscriberController::enginePopup() const {
    return m_enginePopup;
}
QComboBox* AudioTranscriberController::languagePopup() const {
    return m_languagePopup;
}
QComboBox* AudioTranscriberController::outputFormatPopup() const {
    return m_outputFormatPopup;
}
QWidget* AudioTranscriberController::emptyStatePanel() const {
    return m_emptyStatePanel;
}
QWidget* AudioTranscriberController::emptyStateStack() const {
    return m_emptyStateStack;
}
QWidget* AudioTranscriberController::rightSideContainer() const {
    return m_rightSideContainer;
}
QList<QColor> AudioTranscriberController::panelBorderColors() const {
    QList<QColor> colours;
    // Order: the upper panel, then the right pane. Panels not yet built are skipped, so the list
    // holds between zero and two colours.
    for (const BorderedPanel* panel :
         {m_upperSubcontainer, static_cast<BorderedPanel*>(m_rightSideContainer.data())})
        if (panel)
            colours << panel->borderColor();
    return colours;
}
QWidget* AudioTranscriberController::upperSubcontainer() const {
    return m_upperSubcontainer;
}
QWidget* AudioTranscriberController::lowerSubcontainer() const {
    return m_lowerSubcontainer;
}
QPlainTextEdit* AudioTranscriberController::transcriptView() const {
    // These pane accessors return null until loadView has made the right half.
    return m_rightSideContainer ? m_rightSideContainer->transcriptView() : nullptr;
}
QLabel* AudioTranscriberController::placeholderLabel() const {
    return m_rightSideContainer ? m_rightSideContainer->placeholderLabel() : nullptr;
}
QLabel* AudioTranscriberController::formatLabel() const {
    return m_rightSideContainer ? m_rightSideContainer->formatLabel() : nullptr;
}
QToolButton* AudioTranscriberController::translateButton() const {
    return m_rightSideContainer ? m_rightSideContainer->translateButton() : nullptr;
}
QToolButton* AudioTranscriberController::copyButton() const {
    return m_rightSideContainer ? m_rightSideContainer->copyButton() : nullptr;
}
QLabel* AudioTranscriberController::emptyStateHintLabel() const {
    return m_emptyStateStack ? m_emptyStateStack->hintLabel() : nullptr;
}
QList<QWidget*> AudioTranscriberController::tiles() const {
    return m_emptyStateStack ? m_emptyStateStack->tiles() : QList<QWidget*>();
}

// ---- Building the screen

QWidget* AudioTranscriberController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two halves of equal width, 8 points apart.
    layout->setSpacing(8);
    m_leftSideContainer = new QWidget(root);
    m_rightSideContainer = new TranscriptPane(root);
    // Both halves have an Ignored horizontal policy and stretch 1, so the layout splits the width
    // by stretch alone and their contents never unbalance the two.
    for (QWidget* half : {m_leftSideContainer, static_cast<QWidget*>(m_rightSideContainer)}) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHorizontalStretch(1);
        half->setSizePolicy(policy);
        layout->addWidget(half);
    }
    return root;
}

void AudioTranscriberController::viewDidLoad() {
    // Order matters. setupLeftSide makes the overlay, table and bar that setupTable,
    // setupEmptyState and setupControlsBar use. renderPhase comes last because it needs the table,
    // the list model and the empty-state panel.
    FlowControllerBase<AudioTranscriberEvent>::viewDidLoad();
    setupWindowBackground(this);
    setupLeftSide();
    connect(m_rightSideContainer, &TranscriptPane::copyPressed, this,
            &AudioTranscriberController::copyTranscriptPressed);
    connect(m_rightSideContainer, &TranscriptPane::translatePressed, this,
            &AudioTranscriberController::translatePressed);
    applyTranscriptTextSize();
    refreshBorders();
    // The root's PaletteChange events reach eventFilter, which recolours borders, tiles and icons.
    view()->installEventFilter(this);
    setupTable();
    setupEmptyState();
    setupControlsBar();
    renderPhase();
}

void AudioTranscriberController::setupLeftSide() {
    auto* column = new QVBoxLayout(m_leftSideContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_upperSubcontainer = new BorderedPanel(m_leftSideContainer);
    m_lowerSubcontainer = new ControlsBarView(m_leftSideContainer);
    column->addWidget(m_upperSubcontainer, 1);
    column->addWidget(m_lowerSubcontainer, 0);

    auto* fill = new QGridLayout(m_upperSubcontainer);
    // Keeps the overlay one point in from each edge of the upper panel.
    fill->setContentsMargins(1, 1, 1, 1);
    m_dropOverlay = new DropTargetView(m_upperSubcontainer);
    const QPointer<AudioTranscriberController> self(this);
    // The overlay holds this callback; the QPointer makes a drop arriving after the controller is
    // gone do nothing.
    m_dropOverlay->onDrop = [self](const QList<QUrl>& urls) {
        if (self)
            self->handleDroppedFiles(urls);
    };
    fill->addWidget(m_dropOverlay, 0, 0);

    auto* stack = new QGridLayout(m_dropOverlay);
    stack->setContentsMargins(0, 0, 0, 0);
    m_emptyStatePanel = new QWidget(m_dropOverlay);
    m_tableView = new RecordTableView(m_dropOverlay);
    // The empty-state panel and the table share cell (0, 0), and renderPhase shows only one of
    // them. setupEmptyState later adds the tile stack to the same cell, centred.
    stack->addWidget(m_emptyStatePanel, 0, 0);
    stack->addWidget(m_tableView, 0, 0);
}

void AudioTranscriberController::setupTable() {
    RecordTableView* table = m_tableView;
    // The list model and the delegate are parented to the table and go with it.
    m_listModel = new AudioRecordListModel(table);
    m_delegate = new AudioRecordDelegate(table);
    table->setModel(m_listModel);
    table->setItemDelegate(m_delegate);
    table->setCustomTooltips(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    FilePanels::styleRecordTable(table, kRowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFont(SystemFont::font(12));
    // The date and status columns are widened when their longest text would
    // not fit (a long date form of the locale, the status font): the cell's
    // margins and a little room, as glyphs may round up on screen.
    const int widths[] = {qMax(95, widestDateText() + 14), -1, 80,
                          qMax(120, widestStatusText() + 14), 44};
    // Five columns, matching AudioRecordListModel::kColumnCount.
    for (int column = 0; column < 5; ++column) {
        if (widths[column] > 0) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, widths[column]);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
    // The file-name column never gets narrower than 120.
    table->setMinimumWidth(widths[0] + 120 + widths[2] + widths[3] + widths[4]);
    // Odd rows are tinted a faint grey, even rows are clear; the selection
    // is the primary colour, also while the window is not active.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    // An alpha of 26 is about 10% of 255.
    palette.setColor(QPalette::AlternateBase, QColor(128, 128, 128, 26));
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, quorl::color::primaryColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    table->setPalette(palette);
    // With a transparent base and no viewport fill, the panel behind shows through the rows that
    // are not tinted.
    table->viewport()->setAutoFillBackground(false);
    // Clicks count as the control only inside the same buttonRect the delegate draws, and only in
    // the actions column.
    table->setControlHitTest([table](const QModelIndex& index, const QPoint& point) {
        return index.column() == AudioRecordListModel::actionsColumn &&
               AudioRecordDelegate::buttonRect(table->visualRect(index)).contains(point);
    });
    connect(table, &RecordTableView::controlClicked, this,
            &AudioTranscriberController::rowControlClicked);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selections made by code (reloads and syncs) set m_reloadingTable, so only the user's
        // changes reach the model.
        if (!m_reloadingTable)
            tableViewSelectionDidChange();
    });
}

QFont AudioTranscriberController::statusFont() {
    return AudioRecordListModel::statusFont();
}

int AudioTranscriberController::widestStatusText() const {
    namespace S = AudioTranscriptionStatus;
    const QFontMetrics metrics(statusFont());
    int widest = 0;
    // Progress 1.0 gives the three-digit "100%". Each status is measured with each spinner frame,
    // and the widest result wins.
    const AudioTranscriptionStatusValue statuses[] = {
        S::queued{},    S::uploading{1.0}, S::transcribing{1.0}, S::transcribingIndeterminate{},
        S::completed{}, S::failed{},       S::aborted{}};
    for (const auto& status : statuses)
        for (int frame = 0; frame < spinnerFrames().size(); ++frame)
            widest = qMax(
                widest, metrics.horizontalAdvance(AudioRecordListModel::statusText(status, frame)));
    return widest;
}

int AudioTranscriberController::widestDateText() {
    const QFontMetrics metrics(SystemFont::font(13));
    // Two-digit months, days and hours make the longest forms.
    const QDateTime earlier(QDate(QDate::currentDate().year() - 1, 12, 28), QTime(23, 58));
    const QDateTime noon(QDate::currentDate(), QTime(12, 58));
    const auto seconds = [](const QDateTime& when) {
        // Turns a date-time into the seconds that dateText expects, counted from
        // platform::kReferenceDateOffset rather than from the Unix epoch.
        return double(when.toMSecsSinceEpoch()) / 1000.0 - platform::kReferenceDateOffset;
    };
    return qMax(metrics.horizontalAdvance(dateText(seconds(earlier))),
                metrics.horizontalAdvance(dateText(seconds(noon))));
}

QColor AudioTranscriberController::tileColor() const {
    const bool dark = platform::Appearance::instance().isDark();
    // A grey chosen by the app's appearance at 30% opacity. refreshBorders applies it again after
    // palette changes.
    QColor colour = dark ? QColor(142, 142, 147) : QColor(72, 72, 74);
    colour.setAlphaF(0.3f);
    return colour;
}

void AudioTranscriberController::setupEmptyState() {
    const auto transcriber = service();
    // Without a service the tiles get empty format lists.
    auto* stack =
        new AudioEmptyState(transcriber ? transcriber->onlineSupportedFormats() : QStringList(),
                            transcriber ? transcriber->localSupportedFormats() : QStringList(),
                            tileColor(), m_dropOverlay);
    FilePanels::passDragsThrough(stack);
    // Relies on the overlay's layout being the QGridLayout made in setupLeftSide; the stack is
    // centred in the same cell as the table.
    static_cast<QGridLayout*>(m_dropOverlay->layout())->addWidget(stack, 0, 0, Qt::AlignCenter);
    m_emptyStateStack = stack;
}

void AudioTranscriberController::setupControlsBar() {
    ControlsBarView* bar = m_lowerSubcontainer;
    m_enginePopup = bar->addGroup(audioScreenText("audioEngine"), audioScreenText("audioEngineHint"));
    // activated is emitted only for the user's choices, so the reload functions' setCurrentIndex
    // calls do not trigger these handlers.
    connect(m_enginePopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::engineChanged);
    // Engine items are loaded before the language and format items, because those read
    // chosenEngine from this popup.
    reloadEngineItems();
    m_languagePopup = bar->addGroup(audioScreenText("audioLanguage"), audioScreenText("audioLanguageHint"));
    connect(m_languagePopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::languageChanged);
    m_outputFormatPopup = bar->addGroup(audioScreenText("outputFormat"), audioScreenText("outputFormatHint"));
    connect(m_outputFormatPopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::outputFormatChanged);
    m_uploadButton = LayerButton::make(LayerButton::ButtonType::Primary, audioScreenText("uploadAudio"), bar);
    m_uploadButton->setSizing(180, 16);
    connect(m_uploadButton, &QAbstractButton::clicked, this,
            &AudioTranscriberController::uploadClicked);
    bar->setButton(m_uploadButton);
    // The bar's height is fixed once all groups and the button are in, from heightForWidth at the
    // larger of its current and minimum widths.
    bar->setFixedHeight(bar->heightForWidth(qMax(bar->width(), bar->minimumSizeHint().width())));
    reloadLanguageItems();
    reloadOutputFormatItems();
}

// ---- The popups

void AudioTranscriberController::reloadEngineItems() {
    if (!m_enginePopup)
        return;
    m_enginePopup->clear();
    const QList<TranscribeEngine> engines = allTranscribeEngines();
    for (int i = 0; i < engines.size(); ++i)
        m_enginePopup->addItem(
            audioScreenText(engines[i] == TranscribeEngine::local ? "engineLocal" : "engineOnline"), i);
    if (const auto transcriber = service())
        selectTag(m_enginePopup, int(engines.indexOf(transcriber->selectedEngine())));
}

void AudioTranscriberController::reloadLanguageItems() {
    if (!m_languagePopup)
        return;
    m_languagePopup->clear();
    const auto transcriber = service();
    if (!transcriber)
        return;
    const QList<TranscriptionLanguage> languages = transcriber->availableLanguages(chosenEngine());
    const TranscriptionLanguage current = transcriber->selectedLanguage();
    int found = -1;
    for (int i = 0; i < languages.size(); ++i) {
        m_languagePopup->addItem(languages[i].localizedName(), i);
        if (found < 0 && languages[i].code == current.code)
            found = i;
    }
    // If the service's language code is offered, it is selected. Otherwise the first language is
    // selected and also written to the service, so popup and service agree. An empty list leaves
    // no selection.
    if (found >= 0) {
        selectTag(m_languagePopup, found);
    } else if (!languages.isEmpty()) {
        selectTag(m_languagePopup, 0);
        transcriber->setLanguage(languages.first());
    } else {
        m_languagePopup->setCurrentIndex(-1);
    }
}

void AudioTranscriberController::reloadOutputFormatItems() {
    if (!m_outputFormatPopup)
        return;
    m_outputFormatPopup->clear();
    const auto transcriber = service();
    if (!transcriber)
        return;
    const TranscribeEngine engine = chosenEngine();
    const QList<TranscriptionOutputFormat> formats = transcriber->outputFormats(engine);
    for (int i = 0; i < formats.size(); ++i)
        m_outputFormatPopup->addItem(title(formats[i]), i);
    // Selecting text changes only the popup; the format stored in the service stays as it is. If
    // text is not offered, indexOf gives −1 and the selection is cleared.
    if (engine == TranscribeEngine::local) {
        // On the device the transcript is plain text, whatever is stored.
        m_outputFormatPopup->setEnabled(false);
        selectTag(m_outputFormatPopup, int(formats.indexOf(TranscriptionOutputFormat::text)));
        return;
    }
    m_outputFormatPopup->setEnabled(true);
    // For the online engine the stored format is selected if offered, else the first one is. No
    // format is written back to the service here.
    const qsizetype current = formats.indexOf(transcriber->selectedOutputFormat());
    if (current >= 0)
        selectTag(m_outputFormatPopup, int(current));
    else if (!formats.isEmpty())
        selectTag(m_outputFormatPopup, 0);
}

TranscribeEngine AudioTranscriberController::chosenEngine() const {
    const QList<TranscribeEngine> engines = allTranscribeEngines();
    const int tag = selectedTag(m_enginePopup);
    // Without a valid selection, the first engine in allTranscribeEngines is used.
    return tag >= 0 && tag < engines.size() ? engines[tag] : engines.first();
}

TranscriptionOutputFormat AudioTranscriberController::chosenOutputFormat() const {
    const auto transcriber = service();
    const QList<TranscriptionOutputFormat> formats =
        transcriber ? transcriber->outputFormats(chosenEngine())
                    : QList<TranscriptionOutputFormat>();
    const int tag = selectedTag(m_outputFormatPopup);
    if (tag >= 0 && tag < formats.size())
        return formats[tag];
    // Without a valid selection: the first format offered, or plain text when none are.
    return formats.isEmpty() ? TranscriptionOutputFormat::text : formats.first();
}

QString AudioTranscriberController::chosenLanguageCode() const {
    const auto transcriber = service();
    const QList<TranscriptionLanguage> languages =
        transcriber ? transcriber->availableLanguages(chosenEngine())
                    : QList<TranscriptionLanguage>();
    const int tag = selectedTag(m_languagePopup);
    if (tag >= 0 && tag < languages.size())
        return languages[tag].code;
    // Without a valid selection, the default language's code is used.
    return TranscriptionLanguage::defaultLanguage().code;
}

// ---- Actions

void AudioTranscriberController::engineChanged() {
    // The engine is set before the reloads, so reloadLanguageItems' fallback writes a language
    // from the new engine's list.
    if (const auto transcriber = service())
        transcriber->setEngine(chosenEngine());
    reloadLanguageItems();
    reloadOutputFormatItems();
}

void AudioTranscriberController::languageChanged() {
    const auto transcriber = service();
    if (!transcriber)
        return;
    const QList<TranscriptionLanguage> languages = transcriber->availableLanguages(chosenEngine());
    const int tag = selectedTag(m_languagePopup);
    // Tags outside the language list are ignored and the service keeps its language.
    if (tag >= 0 && tag < languages.size())
        transcriber->setLanguage(languages[tag]);
}

void AudioTranscriberController::outputFormatChanged() {
    if (const auto transcriber = service())
        transcriber->setOutputFormat(chosenOutputFormat());
}

void AudioTranscriberController::uploadClicked() {
    QWidget* window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    // m_openPanelShown stops a second panel while one is open; the callback clears it. The filter
    // is built from the device engine's formats.
    if (!window || m_openPanelShown)
        return;
    const auto transcriber = service();
    const QStringList filters{localized(Localizable::audioFilesFilter(
        FilePanels::patterns(transcriber ? transcriber->localSupportedFormats() : QStringList())))};
    m_openPanelShown = true;
    const QPointer<AudioTranscriberController> self(this);
    // An empty URL list, from a cancelled panel, only clears the flag.
    m_deps.openPanel(window, filters, [self](const QList<QUrl>& urls) {
        if (!self)
            return;
        self->m_openPanelShown = false;
        if (!urls.isEmpty())
            self->addAudioFiles(urls);
    });
}

void AudioTranscriberController::handleDroppedFiles(const QList<QUrl>& urls) {
    const auto transcriber = service();
    if (!transcriber)
        return;
    QList<QUrl> kept;
    // Only local files whose suffix the service accepts are kept. If none remain, nothing is
    // added; without a service, drops are ignored.
    for (const QUrl& url : urls)
        if (url.isLocalFile() &&
            transcriber->isSupported(QFileInfo(FilePanels::fileName(url)).suffix()))
            kept << url;
    if (!kept.isEmpty())
        addAudioFiles(kept);
}

void AudioTranscriberController::addAudioFiles(const QList<QUrl>& urls) {
    // New jobs take the popups' current language, format and engine.
    m_model->addFiles(urls, chosenLanguageCode(), chosenOutputFormat(), chosenEngine());
    const QList<AudioRecord> records = m_model->records();
    if (records.isEmpty())
        return;
    // The first record, the newest, becomes selected in the model. m_reloadingTable keeps the
    // table's own selection change from setting it a second time. The pane is then drawn directly.
    m_model->setSelectedRecordID(records.first().id);
    if (m_tableView) {
        m_reloadingTable = true;
        selectOnlyRow(m_tableView, 0);
        m_reloadingTable = false;
    }
    renderTranscriptPane();
}

void AudioTranscriberController::copyTranscriptPressed() {
    // The stored transcript, exactly as the job delivered it.
    const auto record = selectedRecord();
    // Nothing is copied without a selected record or when its transcript is missing or empty.
    if (!record || !record->transcript || record->transcript->isEmpty())
        return;
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(*record->transcript);
}

void AudioTranscriberController::translatePressed() {
    const auto record = selectedRecord();
    if (!record || !record->transcript || record->transcript->isEmpty())
        return;
    // Only the language part before '_' is looked up, so "de_DE" becomes "de". The translator's
    // source is set only when the store and the text service exist and the store knows that code.
    const QString code = record->langCode.section(QLatin1Char('_'), 0, 0);
    const auto store = m_deps.languageStore();
    const auto textService = m_deps.textService();
    if (store && textService)
        if (const auto language = store->language(code))
            textService->setSource(*language, false);
    if (const auto state = m_deps.appStateWritable())
        state->setCapturedText(*record->transcript);
    // The transcript is placed as captured text before the text translator flow is shown.
    if (RootHost* host = rootHost())
        host->showFlow(ActiveFlowType::textTranslator, true);
}

QRect AudioTranscriberController::actionButtonRect(int row) const {
    // Rows outside the list, or a view not yet built, give an empty rect.
    if (!m_tableView || !m_listModel || row < 0 || row >= m_listModel->rowCount())
        return {};
    return AudioRecordDelegate::buttonRect(
        m_tableView->visualRect(m_listModel->index(row, AudioRecordListModel::actionsColumn)));
}

void AudioTranscriberController::rowControlClicked(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // The button shows what it does now: abort while the job runs.
    if (index.data(AudioRecordListModel::AbortsRole).toBool())
        abortClicked(index.row());
    else
        deleteClicked(index.row());
}

void AudioTranscriberController::abortClicked(int row) {
    actOnRecordRow(*m_model, row, &AudioTranscriberModel::abort);
}

void AudioTranscriberController::retryClicked(int row) {
    actOnRecordRow(*m_model, row, &AudioTranscriberModel::retry);
}

void AudioTranscriberController::deleteClicked(int row) {
    actOnRecordRow(*m_model, row, &AudioTranscriberModel::deleteRecord);
}

// ---- Rendering

void AudioTranscriberController::handle(const AudioTranscriberEvent& event) {
    // phaseChanged renders the whole phase. recordsChanged with a record id updates only that row
    // and skips the selection sync. The pane is redrawn for a changed list or for the selected
    // record. updateSpinner runs each time to start or stop the timer.
    switch (event.kind) {
    case AudioTranscriberEvent::phaseChanged:
        renderPhase();
        break;
    case AudioTranscriberEvent::recordsChanged:
        reloadTable(event.recordID);
        if (!event.recordID)
            syncTableSelection();
        if (!event.recordID || event.recordID == m_model->selectedRecordID())
            renderTranscriptPane();
        updateSpinner();
        break;
    }
}

void AudioTranscriberController::reloadTable(const std::optional<QUuid>& changed) {
    if (!m_listModel)
        return;
    // setRecords can move the view's selection; the flag keeps that from reaching the model's
    // selection.
    m_reloadingTable = true;
    m_listModel->setRecords(m_model->records(), changed);
    m_reloadingTable = false;
}

void AudioTranscriberController::renderPhase() {
    if (!m_tableView)
        return;
    // reloadTable() with no id reloads the whole list before the table or the empty state is
    // shown.
    const bool hasRecords = m_model->phase() == AudioTranscriberPhase::hasRecords;
    reloadTable();
    m_tableView->setVisible(hasRecords);
    m_emptyStatePanel->setVisible(!hasRecords);
    if (m_emptyStateStack)
        m_emptyStateStack->setVisible(!hasRecords);
    syncTableSelection();
    renderTranscriptPane();
}

void AudioTranscriberController::syncTableSelection() {
    if (!m_tableView || !m_listModel)
        return;
    const auto id = m_model->selectedRecordID();
    // A missing id, or one no longer listed, gives −1, and the table is then cleared.
    const int row = id ? m_listModel->rowOf(*id) : -1;
    m_reloadingTable = true;
    // The view picks a neighbour when the selected row goes; the model's
    // selection is what the table shows.
    if (row >= 0)
        selectOnlyRow(m_tableView, row);
    else
        m_tableView->clearSelection();
    m_reloadingTable = false;
}

void AudioTranscriberController::tableViewSelectionDidChange() {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    const QList<AudioRecord> records = m_model->records();
    // The selected row maps to the model's record at the same position; no valid row clears the
    // model's selection.
    if (row >= 0 && row < records.size())
        m_model->setSelectedRecordID(records[row].id);
    else
        m_model->setSelectedRecordID(std::nullopt);
    renderTranscriptPane();
}

std::optional<AudioRecord> AudioTranscriberController::selectedRecord() const {
    const auto id = m_model->selectedRecordID();
    if (!id)
        return std::nullopt;
    return m_model->record(*id);
}

QString AudioTranscriberController::formatLabelText(const AudioRecord& record) const {
    // The language name is looked up in the record's engine's languages, with the raw code as
    // fallback. The result reads as the format title, ", ", then the language.
    QString language = record.langCode;
    if (const auto transcriber = service())
        for (const TranscriptionLanguage& item : transcriber->availableLanguages(record.engine))
            if (item.code == record.langCode) {
                language = item.localizedName();
                break;
            }
    return title(record.outputFormat) + QStringLiteral(", ") + language;
}

void AudioTranscriberController::renderTranscriptPane() {
    if (!m_rightSideContainer)
        return;
    const auto record = selectedRecord();
    // Only a non-empty transcript is shown; otherwise the pane gets nullopt and an empty label.
    if (record && record->transcript && !record->transcript->isEmpty())
        m_rightSideContainer->showTranscript(record->transcript, formatLabelText(*record));
    else
        m_rightSideContainer->showTranscript(std::nullopt, QString());
}

bool AudioTranscriberController::isActive(const AudioTranscriptionStatusValue& status) {
    return AudioRecordListModel::isActive(status);
}

void AudioTranscriberController::updateSpinner() {
    bool active = false;
    for (const AudioRecord& record : m_model->records())
        active = active || isActive(record.status);
    // The timer is made only when the first job becomes active and deleted when none are left.
    // Calls in between leave it running, so the frame keeps its pace.
    if (active && !m_spinnerTimer) {
        m_spinnerTimer = new QTimer(this);
        m_spinnerTimer->setInterval(kSpinnerIntervalMs);
        connect(m_spinnerTimer, &QTimer::timeout, this, &AudioTranscriberController::spinnerTick);
        m_spinnerTimer->start();
    } else if (!active && m_spinnerTimer) {
        delete std::exchange(m_spinnerTimer, nullptr);
    }
}

void AudioTranscriberController::spinnerTick() {
    // The frame advances even without a table. With four frames, index 3 is followed by 0.
    m_spinnerFrameIndex = (m_spinnerFrameIndex + 1) % int(spinnerFrames().size());
    if (!m_tableView || !m_listModel)
        return;
    // Only the transcribing rows in view are drawn again.
    const auto [first, last] =
        m_tableView->isVisible() ? m_tableView->visibleRows() : std::pair{-1, -1};
    m_listModel->setSpinnerFrame(m_spinnerFrameIndex, first, last);
}

QString AudioTranscriberController::statusText(const AudioTranscriptionStatusValue& status) const {
    return AudioRecordListModel::statusText(status, m_spinnerFrameIndex);
}

QString AudioTranscriberController::dateText(double addedDate) {
    return AudioRecordListModel::dateText(addedDate);
}

QString AudioTranscriberController::sizeText(std::optional<qint64> bytes) {
    return AudioRecordListModel::sizeText(bytes);
}

void AudioTranscriberController::applyTranscriptTextSize() {
    if (!m_rightSideContainer)
        return;
    const auto state = m_deps.appStateReadable();
    // Without app state the transcript uses 18 points.
    const double size = state ? state->translationTextSize().fontSize() : 18.0;
    m_rightSideContainer->setTranscriptFont(SystemFont::font(size));
}

void AudioTranscriberController::refreshBorders() {
    QWidget* root = viewIfLoaded();
    if (!root)
        return;
    // Borders use the tertiary label colour at 15% opacity on both panels. Tiles and pane icons
    // are recoloured, and the table repaints so the delegate works out the selection fill for the
    // new palette.
    QColor border = LabelColors::color(LabelColors::Level::tertiary, root->palette());
    border.setAlphaF(0.15f);
    for (BorderedPanel* panel :
         {m_upperSubcontainer, static_cast<BorderedPanel*>(m_rightSideContainer.data())})
        if (panel)
            panel->setBorderColor(border);
    if (m_emptyStateStack)
        m_emptyStateStack->setTileColour(tileColor());
    if (m_rightSideContainer)
        m_rightSideContainer->tintIcons();
    if (m_tableView)
        m_tableView->viewport()->update();
}

bool AudioTranscriberController::eventFilter(QObject* watched, QEvent* event) {
    // Only the root view's palette changes count; every event is still passed on to the base
    // class.
    if (event->type() == QEvent::PaletteChange && watched == viewIfLoaded())
        refreshBorders();
    return FlowControllerBase<AudioTranscriberEvent>::eventFilter(watched, event);
}

// ---- Showing and hiding

void AudioTranscriberController::didAttach() {
    CacheableController::didAttach();
    // Files may have come or gone while the screen was away.
    if (m_listModel)
        m_listModel->recheckFiles();
    renderPhase();
    reloadLanguageItems();
    applyTranscriptTextSize();
    updateSpinner();
    if (const auto store = m_deps.languageStore())
        m_languageStoreSubscription =
            Subscription(store, store->subscribe([this] { reloadLanguageItems(); }));
    if (const auto state = m_deps.appStateReadable())
        m_appStateSubscription = Subscription(state, state->subscribe([this](AppStateEvent event) {
            if (event == AppStateEvent::translationTextSizeChanged)
                applyTranscriptTextSize();
        }));
}

void AudioTranscriberController::didDetach() {
    CacheableController::didDetach();
    m_languageStoreSubscription.reset();
    m_appStateSubscription.reset();
    // The spinner timer is dropped while the screen is away; didAttach's updateSpinner makes it
    // again if any job is still transcribing.
    delete std::exchange(m_spinnerTimer, nullptr);
}
