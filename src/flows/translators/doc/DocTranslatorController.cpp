/*
 * Runs the document translation screen: a drop overlay over an empty-state panel, carrying a top
 * bar, a table of the model's file records, an info panel and an empty-state stack with format
 * tiles and an upload button. Files come in by drop or by the open panel and pass through
 * handleDrop, an optional unsupported-format notice, checkLimits (the concurrent task limit and,
 * offline, the language pair limit) and a confirmation card unless skipped, before submitFiles
 * hands them to the model. While any card is open m_inputBlocked is set, which disables the add
 * button, the upload shortcuts and drops; each dismiss method clears it. Model events drive
 * applyPhase and reloadTable, and the busy bar's timer runs only while attached with busy rows.
 * didAttach subscribes to language pair and offline mode changes, and didDetach closes the cards
 * and drops those subscriptions and the timer.
 */
#include "flows/translators/doc/DocTranslatorController.h"

#include "commonui/views/Popover.h"
#include "core/AppState.h"
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/flow/RecordRowAction.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/doc/DropTargetView.h"
#include "flows/translators/doc/FileRecordCell.h"
#include "flows/translators/doc/FileRecordListModel.h"
#include "platform/Appearance.h"
#include "platform/Workspace.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/doc/DocTranslatorService.h"

#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString docScreenText(const char* key) {
    return localized(Localizable::resource(key));
}

// Joins the two codes with '|', e.g. "en" and "de" give "en|de"; a set of these keys counts
// distinct pairs.
QString pairKey(const LanguageItem& source, const LanguageItem& target) {
    return source.code() + QLatin1Char('|') + target.code();
}

// Offline, the tiles show only these formats instead of the service's featured ones.
const QStringList kOfflineFeaturedFormats = {QStringLiteral("docx"), QStringLiteral("odt")};

// The name filters of the open panel: every accepted format (in any letter
// case), then every file (unsupported ones are named in a notice).
QStringList openPanelFilters(const QStringList& formats) {
    return {localized(Localizable::documentsAndImagesFilter(FilePanels::patterns(formats))),
            localized(Localizable::allFilesFilter())};
}

} // namespace

void DocTranslatorController::Dependencies::fillFrom(const ScreenServices& services) {
    ScreenServices::fillIfEmpty(service, services.docTranslator);
    ScreenServices::fillIfEmpty(appState, services.appState);
}

DocTranslatorController::DocTranslatorController(std::shared_ptr<DocTranslatorModel> model,
                                                 Dependencies dependencies, QObject* parent)
    : FlowControllerBase<DocTranslatorEvent>(model, parent), m_model(std::move(model)),
      m_deps(std::move(dependencies)) {
    // Each callback falls back to the file panel or the desktop's default program only when the
    // caller gave none.
    if (!m_deps.openPanel)
        m_deps.openPanel = FilePanels::showOpenPanel;
    if (!m_deps.openFile)
        m_deps.openFile = [](const QUrl& file, QObject* context, auto done) {
            platform::openWithDefaultProgram(file.toLocalFile(), context, std::move(done));
        };
}

DocTranslatorController::~DocTranslatorController() = default;

// Asked afresh on every use; every caller here checks the result for null.
std::shared_ptr<DocTranslatorService> DocTranslatorController::service() const {
    return m_deps.service();
}

// A missing app state counts as online.
bool DocTranslatorController::isOfflineMode() const {
    const auto state = m_deps.appState();
    return state && state->offlineTextTranslationMode();
}

// ---- Building the screen

QWidget* DocTranslatorController::loadView() {
    // The empty-state panel and the drop overlay share cell (0,0); the overlay, added later, lies
    // on top and holds the rest of the screen.
    auto* root = new QWidget;
    auto* layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_emptyStatePanel = new QWidget(root);
    layout->addWidget(m_emptyStatePanel, 0, 0);
    m_dropOverlay = new DropTargetView(root);
    const QPointer<DocTranslatorController> self(this);
    // The QPointer makes a drop that arrives after the controller is gone do nothing.
    m_dropOverlay->onDrop = [self](const QList<QUrl>& urls) {
        if (self)
            self->handleDrop(urls);
    };
    layout->addWidget(m_dropOverlay, 0, 0);
    // Lets eventFilter re-centre open cards when the overlay is resized.
    m_dropOverlay->installEventFilter(this);
    return root;
}

void DocTranslatorController::viewDidLoad() {
    // The order matters: setupLayout creates the overlay's grid and the table that setupTable and
    // buildEmptyState use, and applyPhase needs all of them.
    FlowControllerBase<DocTranslatorEvent>::viewDidLoad();
    setupWindowBackground(this);
    setupLayout();
    setupTable();
    buildEmptyState();
    applyPhase();
}

void DocTranslatorController::setupLayout() {
    auto* layout = new QGridLayout(m_dropOverlay);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new QWidget(m_dropOverlay);
    m_topBar->setFixedHeight(44);
    m_tableView = new RecordTableView(m_dropOverlay);
    m_infoPanel = new QWidget(m_dropOverlay);
    // The top bar takes row 0; the table and the info panel share row 1, and applyPhase shows at
    // most one of them.
    layout->addWidget(m_topBar, 0, 0);
    layout->addWidget(m_tableView, 1, 0);
    layout->addWidget(m_infoPanel, 1, 0);
    // Row 1 takes all spare height, while row 0 keeps the bar's fixed 44 pixels.
    layout->setRowStretch(1, 1);
    setupAddFileButton();
}

void DocTranslatorController::setupAddFileButton() {
    m_addFileButton = new QToolButton(m_topBar);
    m_addFileButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addFileButton->setAutoRaise(true);
    m_addFileButton->setIcon(ImageAssets::symbol(SymbolName::docBadgePlus,
                                                 LabelColors::color(LabelColors::Level::label)));
    m_addFileButton->setIconSize(QSize(22, 22));
    m_addFileButton->setText(docScreenText("addFile"));
    m_addFileButton->setAccessibleName(QStringLiteral("Add File"));
    m_addFileButton->setFont(SystemFont::font(13));
    connect(m_addFileButton, &QToolButton::clicked, this,
            &DocTranslatorController::addFileClicked);

    m_topBarRightStack = new QWidget(m_topBar);
    auto* stack = new QHBoxLayout(m_topBarRightStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(m_addFileButton);
    auto* bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(8, 0, 8, 0);
    // The stretch pushes the right-hand stack, and with it the add button, to the right edge.
    bar->addStretch(1);
    bar->addWidget(m_topBarRightStack, 0, Qt::AlignVCenter);
}

void DocTranslatorController::setupTable() {
    RecordTableView* table = m_tableView;
    m_listModel = new FileRecordListModel(table);
    m_cellDelegate = new FileRecordCell(table);
    table->setModel(m_listModel);
    table->setItemDelegate(m_cellDelegate);
    // Any change to the rows' count or order can move the row an error popover points at, so each
    // such signal checks it.
    const auto closeMoved = [this] { closeErrorPopoverOfMovedRow(); };
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, closeMoved);
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, closeMoved);
    connect(m_listModel, &QAbstractItemModel::rowsMoved, this, closeMoved);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, closeMoved);
    connect(m_listModel, &QAbstractItemModel::layoutChanged, this, closeMoved);
    // Rows are not selectable; clicks reach cellClicked through controlClicked instead.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    FilePanels::styleRecordTable(table, 44);
    QHeaderView* header = table->horizontalHeader();
    // Widths per column, -1 meaning stretch: columns 1 and 2 share the free width, and the rest
    // keep fixed sizes.
    const int fixed[] = {140, -1, -1, 120, 44};
    for (int column = 0; column < 5; ++column) {
        if (fixed[column] > 0) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, fixed[column]);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
    // The two name columns never get narrower than 120.
    table->setMinimumWidth(140 + 120 + 120 + 120 + 44 + 16);
    // Odd rows are tinted a faint grey, even rows are clear.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    // An alpha of 26 out of 255 is about 10% grey.
    palette.setColor(QPalette::AlternateBase, QColor(128, 128, 128, 26));
    table->setPalette(palette);
    table->viewport()->setAutoFillBackground(false);
    // A press counts as a control hit in the actions column only inside the button's rect, and
    // elsewhere only on cells whose ClickableRole is true.
    table->setControlHitTest([table](const QModelIndex& index, const QPoint& point) {
        if (index.column() == FileRecordListModel::actionsColumn)
            return FileRecordCell::buttonRect(table->visualRect(index)).contains(point);
        return index.data(FileRecordListModel::ClickableRole).toBool();
    });
    connect(table, &RecordTableView::controlClicked, this, &DocTranslatorController::cellClicked);
}

RecordTableView* DocTranslatorController::tableView() const {
    return m_tableView;
}

QWidget* DocTranslatorController::tableContainer() const {
    return m_tableView;
}

void DocTranslatorController::rebuildEmptyState() {
    // The old stack is taken out of the layout now and deleted later, so the new one can take its
    // place straight away.
    if (m_emptyStateStack) {
        removeFromSuperview(m_emptyStateStack);
        m_emptyStateStack->deleteLater();
    }
    m_emptyStateStack = nullptr;
    buildEmptyState();
}

void DocTranslatorController::buildEmptyState() {
    // Offline mode and the service are read once here; a later change needs rebuildEmptyState.
    const bool offline = isOfflineMode();
    const auto doc = service();
    auto* stack = new QWidget(m_dropOverlay);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);

    auto* title = new QLabel(docScreenText("dropFilesHere"), stack);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(SystemFont::font(15));
    LabelColors::apply(title, LabelColors::Level::secondary);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // Offline, the fixed offline list is used; online, the service's featured formats, or none
    // without a service.
    const QStringList featured = doc ? doc->featuredFormats() : QStringList();
    m_tileFormats = offline ? kOfflineFeaturedFormats : featured;
    const bool dark = platform::Appearance::isDarkPalette(m_dropOverlay->palette());
    QColor tileColour = dark ? QColor(142, 142, 147) : QColor(72, 72, 74);
    // A grey at 30% opacity, lighter on a dark palette and darker on a light one.
    tileColour.setAlphaF(0.3f);
    auto* icons = new QWidget(stack);
    auto* iconRow = new QHBoxLayout(icons);
    iconRow->setContentsMargins(0, 0, 0, 0);
    // Negative spacing makes neighbouring tiles overlap by 8 pixels.
    iconRow->setSpacing(-8);
    for (const QString& format : m_tileFormats)
        iconRow->addWidget(FilePanels::makeFormatTile(format, tileColour, icons));
    column->addWidget(icons, 0, Qt::AlignHCenter);
    // addSpacing adds to the column's 16-pixel spacing, so 8 - 16 leaves an 8-pixel gap below the
    // tiles.
    column->addSpacing(8 - 16);

    // The other formats are the supported ones not in the service's featured list, e.g. supported
    // pdf, docx and txt with featured docx give "pdf, txt". This list is used even offline, when
    // the tiles show a different one.
    QStringList others;
    for (const QString& format : doc ? doc->supportedFormats() : QStringList())
        if (!featured.contains(format))
            others << format;
    auto* otherFormats =
        new QLabel(docScreenText("andAlso") + QStringLiteral(": ") + others.join(QStringLiteral(", ")),
                   stack);
    otherFormats->setTextFormat(Qt::PlainText);
    otherFormats->setAlignment(Qt::AlignCenter);
    otherFormats->setFont(SystemFont::font(13));
    if (offline) {
        // Keeps its place, unseen.
        QPalette palette = otherFormats->palette();
        palette.setColor(QPalette::WindowText, Qt::transparent);
        otherFormats->setPalette(palette);
    } else {
        LabelColors::apply(otherFormats, LabelColors::Level::secondary);
    }
    column->addWidget(otherFormats, 0, Qt::AlignHCenter);
    // With the 16-pixel spacing this leaves 24 pixels above the button.
    column->addSpacing(24 - 16);

    LayerButton* upload = LayerButton::make(LayerButton::ButtonType::Primary, docScreenText("uploadFile"),
                                            stack);
    upload->setSizing(180, 16);
    // Offline, the button keeps its place but cannot be pressed.
    upload->setEnabled(!offline);
    connect(upload, &QAbstractButton::clicked, this, &DocTranslatorController::addFileClicked);
    // Return and Enter press the upload button from anywhere in the window, but only while it is
    // visible and enabled, so a hidden empty state ignores them.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), upload);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, upload, [upload] {
            if (upload->isVisible() && upload->isEnabled())
                upload->click();
        });
    }
    column->addWidget(upload, 0, Qt::AlignHCenter);
    m_uploadButton = upload;
    // A rebuilt stack inherits the current block, so its shortcuts stay off while a card is open.
    for (QShortcut* shortcut : upload->findChildren<QShortcut*>())
        shortcut->setEnabled(!m_inputBlocked);

    FilePanels::passDragsThrough(stack);
    // Spans rows 0 and 1 of the overlay's grid, so the stack is centred over the whole screen, top
    // bar included.
    static_cast<QGridLayout*>(m_dropOverlay->layout())
        ->addWidget(stack, 0, 0, 2, 1, Qt::AlignCenter);
    m_emptyStateStack = stack;
    // Panels stay in front of the empty state.
    for (QWidget* panel : {static_cast<QWidget*>(m_confirmationPanel.data()),
                           static_cast<QWidget*>(m_limitPanel.data()),
                           static_cast<QWidget*>(m_unsupportedFormatPanel.data())})
        if (panel)
            panel->raise();
}

void DocTranslatorController::applyPhase() {
    // Despite the name, the model returns one of three phases: empty, hasRecords or info.
    const DocTranslatorPhase phase = m_model->hasRecords();
    const bool offline = isOfflineMode();
    m_tableView->setVisible(phase == DocTranslatorPhase::hasRecords);
    m_emptyStatePanel->setVisible(phase == DocTranslatorPhase::empty);
    if (m_emptyStateStack)
        m_emptyStateStack->setVisible(phase == DocTranslatorPhase::empty);
    m_infoPanel->setVisible(phase == DocTranslatorPhase::info);
    // The add button is shown only when the empty state is not, and never offline; the empty state
    // has its own upload button.
    m_addFileButton->setVisible(phase != DocTranslatorPhase::empty && !offline);
    updateDropEnabled();
    reloadTable();
}

void DocTranslatorController::updateDropEnabled() {
    // Drops are refused while a panel is open and while offline mode is on.
    m_dropOverlay->setDropEnabled(!m_inputBlocked && !isOfflineMode());
}

void DocTranslatorController::handle(const DocTranslatorEvent& event) {
    switch (event.kind) {
    case DocTranslatorEvent::phaseChanged:
        applyPhase();
        break;
    case DocTranslatorEvent::recordsChanged:
        // The changed record's id goes on to the list model.
        reloadTable(event.recordID);
        break;
    }
}

// ---- The file list

void DocTranslatorController::reloadTable(const std::optional<QUuid>& changed) {
    // Nothing to reload before setupTable has created the list model.
    if (!m_listModel)
        return;
    m_listModel->setRecords(m_model->records(), changed);
    updateBusyBar();
}

bool DocTranslatorController::isBusyBarRunning() const {
    return m_busyTimer != nullptr;
}

void DocTranslatorController::updateBusyBar() {
    // The bar runs while a row shows it and the screen is in the window.
    const bool wanted = m_listModel && m_attached && m_listModel->hasBusyRows();
    if (wanted && !m_busyTimer) {
        m_busyTimer = new QTimer(this);
        // A tick every 40 ms, 25 a second.
        m_busyTimer->setInterval(40);
        connect(m_busyTimer, &QTimer::timeout, this, &DocTranslatorController::busyBarTick);
        m_busyTimer->start();
    } else if (!wanted && m_busyTimer) {
        // Deleting the timer stops it, and the null pointer is what isBusyBarRunning reports.
        delete std::exchange(m_busyTimer, nullptr);
    }
}

void DocTranslatorController::busyBarTick() {
    // A hidden table skips ticks, but the timer keeps running.
    if (!m_tableView || !m_listModel || !m_tableView->isVisible())
        return;
    const auto [first, last] = m_tableView->visibleRows();
    // Only the rows on screen advance their busy phase.
    m_listModel->advanceBusyPhase(first, last);
}

QRect DocTranslatorController::actionButtonRect(int row) const {
    // A row out of range gives an empty rect.
    if (!m_tableView || !m_listModel || row < 0 || row >= m_listModel->rowCount())
        return {};
    return FileRecordCell::buttonRect(
        m_tableView->visualRect(m_listModel->index(row, FileRecordListModel::actionsColumn)));
}

void DocTranslatorController::clickCell(int row, int column) {
    if (m_listModel)
        cellClicked(m_listModel->index(row, column));
}

// An open error popover stays only while its row still holds the record it was opened for; e.g. if
// an insert moves that record from row 2 to row 3, the popover closes.
void DocTranslatorController::closeErrorPopoverOfMovedRow() {
    Popover* popover = m_cellDelegate ? m_cellDelegate->errorPopover() : nullptr;
    if (!m_errorPopoverRow || !popover || !popover->isShown())
        return;
    const auto& [id, row] = *m_errorPopoverRow;
    const QList<FileRecord>& records = m_listModel->records();
    if (row < records.size() && records[row].id == id)
        return;
    m_errorPopoverRow.reset();
    popover->close();
}

void DocTranslatorController::cellClicked(const QModelIndex& index) {
    // Also ignores rows the list model no longer has.
    if (!index.isValid() || !m_listModel || index.row() >= m_listModel->rowCount())
        return;
    // Copied, since the actions below can change the model's records.
    const FileRecord record = m_listModel->records()[index.row()];
    switch (index.column()) {
    case FileRecordListModel::sourceFileColumn:
        openSourceFile(record, index);
        break;
    case FileRecordListModel::translatedFileColumn:
        // A translated file can be opened only once the record names one.
        if (record.translatedFileName)
            openTranslatedFile(record, index);
        break;
    case FileRecordListModel::statusColumn:
        // A popover is shown only for a status cell that carries an error message.
        if (const QVariant message = index.data(FileRecordListModel::ErrorMessageRole);
            message.isValid())
            showCellMessage(message.toString(), record, index);
        break;
    case FileRecordListModel::actionsColumn:
        // The action the cell offers now decides the call, so the same button aborts, retries or
        // deletes depending on the record's state.
        switch (FileRecordListModel::Action(index.data(FileRecordListModel::ActionRole).toInt())) {
        case FileRecordListModel::Action::abort:
            abortClicked(index.row());
            break;
        case FileRecordListModel::Action::retry:
            retryClicked(index.row());
            break;
        case FileRecordListModel::Action::remove:
            deleteClicked(index.row());
            break;
        }
        break;
    default:
        break;
    }
}

void DocTranslatorController::showCellMessage(const QString& message, const FileRecord& record,
                                              const QModelIndex& cell) {
    if (!m_tableView || !m_cellDelegate || !cell.isValid())
        return;
    // A bare style option with the cell's rect is enough for primaryTextRect to place the popover
    // over the cell's text.
    QStyleOptionViewItem option;
    option.rect = m_tableView->visualRect(cell);
    option.widget = m_tableView;
    m_cellDelegate->showErrorPopover(message, m_tableView->viewport(),
                                     FileRecordCell::primaryTextRect(option, cell));
    // Lets closeErrorPopoverOfMovedRow tell later whether this row still holds the same record.
    m_errorPopoverRow = std::pair(record.id, cell.row());
}

void DocTranslatorController::abortClicked(int row) {
    actOnRecordRow(*m_model, row, &DocTranslatorModel::abort);
}

void DocTranslatorController::retryClicked(int row) {
    actOnRecordRow(*m_model, row, &DocTranslatorModel::retry);
}

void DocTranslatorController::deleteClicked(int row) {
    actOnRecordRow(*m_model, row, &DocTranslatorModel::deleteRecord);
}

namespace {
// The path a bookmark stands for (an absolute path, UTF-8).
std::optional<QString> resolveBookmark(const std::optional<QByteArray>& bookmark) {
    // A missing or empty bookmark, or one that decodes to a relative path, gives no path.
    if (!bookmark || bookmark->isEmpty())
        return std::nullopt;
    const QString path = QString::fromUtf8(*bookmark);
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QString> DocTranslatorController::openableSourceFile(const FileRecord& record) const {
    const auto path = resolveBookmark(record.sourceBookmark);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    const auto doc = service();
    // The file must still be a regular file with a supported suffix, so a source renamed to an
    // unsupported suffix is not opened.
    if (!info.isFile() || !doc || !doc->isSupported(info.suffix()))
        return std::nullopt;
    return info.absoluteFilePath();
}

std::optional<QString>
DocTranslatorController::openableTranslatedFile(const FileRecord& record) const {
    // Only a local translated file can be opened.
    if (!record.translatedURL || !record.translatedURL->isLocalFile())
        return std::nullopt;
    const QFileInfo saved(record.translatedURL->toLocalFile());
    // The saved file's folder, with links resolved; it is empty if the folder no longer exists.
    const QString folder = QFileInfo(saved.absolutePath()).canonicalFilePath();
    // The bookmark's path is preferred; without a usable one, the saved URL's path is used.
    const QString path =
        resolveBookmark(record.translatedBookmark).value_or(saved.absoluteFilePath());
    const QFileInfo info(path);
    // canonicalFilePath is empty when the file does not exist, which the next check turns into no
    // result.
    const QString canonical = info.canonicalFilePath();
    const auto doc = service();
    if (folder.isEmpty() || canonical.isEmpty() || !info.isFile() || !doc)
        return std::nullopt;
    // Only a file inside the folder it was saved to, links resolved.
    if (QFileInfo(canonical).absolutePath() != folder)
        return std::nullopt;
    if (!doc->isSupported(QFileInfo(canonical).suffix()))
        return std::nullopt;
    return canonical;
}

void DocTranslatorController::openSourceFile(const FileRecord& record, const QModelIndex& cell) {
    if (const auto path = openableSourceFile(record))
        openFile(*path, record, cell);
}

void DocTranslatorController::openTranslatedFile(const FileRecord& record,
                                                 const QModelIndex& cell) {
    if (const auto path = openableTranslatedFile(record))
        openFile(*path, record, cell);
}

void DocTranslatorController::openFile(const QString& path, const FileRecord& record,
                                       const QModelIndex& cell) {
    const QUuid id = record.id;
    // -1 stands for an invalid cell, for which a failure is never shown.
    const int column = cell.isValid() ? cell.column() : -1;
    const QString name = QFileInfo(path).fileName();
    m_deps.openFile(QUrl::fromLocalFile(path), this, [this, id, column, name](bool opened) {
        // No program is set for the file's type: the desktop only logs it.
        // The answer comes later; the row may have moved or gone since.
        if (opened || column < 0 || !m_listModel || !m_attached)
            return;
        const QList<FileRecord>& records = m_listModel->records();
        // The row is searched for again by record id; if the record is gone, nothing is shown.
        for (int row = 0; row < records.size(); ++row)
            if (records[row].id == id) {
                showCellMessage(localized(Localizable::noApplicationOpensFile(name)), records[row],
                                m_listModel->index(row, column));
                return;
            }
    });
}

// ---- Showing and hiding

void DocTranslatorController::didAttach() {
    CacheableController::didAttach();
    m_attached = true;
    // Rebuilt on every attach, so the empty state shows the offline mode and formats as they are
    // now.
    rebuildEmptyState();
    applyPhase();
    if (const auto doc = service())
        m_languageSubscription =
            Subscription(doc, doc->subscribe([this](const LanguagePairEvent&) {
                if (m_listModel)
                    // Language names follow the list: every row is drawn again.
                    m_listModel->refreshRows();
                // An open confirmation card also shows the new language names.
                refreshConfirmationPanel();
            }));
    if (const auto state = m_deps.appState())
        m_stateSubscription = Subscription(state, state->subscribe([this](AppStateEvent event) {
            if (event != AppStateEvent::offlineModeChanged)
                return;
            // The pair's own handlers run inside the sync.
            const QPointer<DocTranslatorController> self(this);
            if (const auto doc = service())
                doc->syncLanguagesWithOfflineMode();
            if (!self)
                return;
            rebuildEmptyState();
            applyPhase();
        }));
}

void DocTranslatorController::didDetach() {
    // Each open card is dismissed; dismissing the unsupported-format notice also sends the files
    // it held back to checkLimits.
    dismissConfirmationPanel();
    dismissLimitPanel();
    dismissUnsupportedFormatPanel();
    CacheableController::didDetach();
    m_attached = false;
    // Stops the busy bar; updateBusyBar will not start it again while m_attached is false.
    delete std::exchange(m_busyTimer, nullptr);
    m_languageSubscription.reset();
    m_stateSubscription.reset();
}

// ---- Admission

void DocTranslatorController::addFileClicked() {
    QWidget* window = view()->window();
    // Only one open panel at a time; the flag is cleared when its callback runs.
    if (!window || m_openPanelShown)
        return;
    const auto doc = service();
    QStringList formats = doc ? doc->supportedFormats() : QStringList();
    // Image files are offered as well as the service's formats.
    formats << DocTranslatorService::imageExtensions();
    m_openPanelShown = true;
    const QPointer<DocTranslatorController> self(this);
    // The callback first checks that the controller still exists; an empty list adds nothing.
    m_deps.openPanel(window, openPanelFilters(formats), [self](const QList<QUrl>& urls) {
        if (!self)
            return;
        self->m_openPanelShown = false;
        if (!urls.isEmpty())
            self->handleDrop(urls);
    });
}

void DocTranslatorController::handleDrop(const QList<QUrl>& urls) {
    // Drops made while a card is open are ignored.
    if (m_inputBlocked)
        return;
    const auto doc = service();
    if (!doc)
        return;
    QList<QUrl> supported;
    QStringList skipped;
    for (const QUrl& url : urls) {
        const QString name = FilePanels::fileName(url);
        // A file passes only if it is local, its suffix is supported and it is not a folder; e.g.
        // a.docx, b.xyz and a folder c.docx add only a.docx and list b.xyz and c.docx as skipped.
        if (url.isLocalFile() && doc->isSupported(QFileInfo(name).suffix()) &&
            !QFileInfo(url.toLocalFile()).isDir())
            supported << url;
        else
            skipped << name;
    }
    // If any file was skipped, the supported ones wait behind the notice and go to checkLimits
    // when it is dismissed.
    if (!skipped.isEmpty()) {
        showUnsupportedFormatPanel(skipped.join(QStringLiteral(", ")), supported);
        return;
    }
    checkLimits(supported);
}

QString DocTranslatorController::unsupportedFormatText(const QString& skippedNames) const {
    const auto doc = service();
    QStringList formats = doc ? doc->supportedFormats() : QStringList();
    // Images are accepted too, so they are named.
    for (const QString& image : DocTranslatorService::imageExtensions())
        if (!formats.contains(image))
            formats << image;
    return QStringLiteral("Skipped: ") + skippedNames + QStringLiteral("\nSupported formats: ") +
           formats.join(QStringLiteral(", "));
}

void DocTranslatorController::showUnsupportedFormatPanel(const QString& skippedNames,
                                                         const QList<QUrl>& supported) {
    // A second notice while one is open is dropped, together with its files.
    if (m_unsupportedFormatPanel)
        return;
    setInputBlocked(true);
    m_unsupportedFormatContinuation = supported;
    showNoticePanel(m_unsupportedFormatPanel, docScreenText("unsupportedFormat"),
                    unsupportedFormatText(skippedNames),
                    &DocTranslatorController::dismissUnsupportedFormatPanel);
}

void DocTranslatorController::checkLimits(const QList<QUrl>& urls) {
    // Nothing to add means no card at all, e.g. when every dropped file was skipped.
    if (urls.isEmpty())
        return;
    const auto doc = service();
    if (!doc)
        return;
    const int limit = doc->maxConcurrentTasks();
    const int active = doc->activeTaskCount();
    // E.g. a limit of 5 with 3 tasks active and 3 new files: 6 > 5, so the card says 2 more can be
    // added, and none of the 3 is added.
    if (active + urls.size() > limit) {
        showFileLimitPanel(limit, limit - active);
        return;
    }
    if (isOfflineMode()) {
        // The pair about to be used counts together with the pairs of running records, so a pair
        // that is already running adds nothing to the count.
        QSet<QString> pairs = activeLanguagePairs();
        pairs.insert(pairKey(doc->sourceLanguage(), doc->targetLanguage()));
        if (pairs.size() > kLanguagePairLimit) {
            showLanguagePairLimitPanel(kLanguagePairLimit);
            return;
        }
    }
    // The stored preference skips the confirmation card and submits at once.
    if (m_model->skipAddFileConfirmation())
        submitFiles(urls);
    else
        showConfirmationPanel(urls);
}

QSet<QString> DocTranslatorController::activeLanguagePairs() const {
    QSet<QString> pairs;
    // Only running records count, so finished or failed ones free their pair.
    for (const FileRecord& record : m_model->records())
        if (record.status.isRunning())
            pairs.insert(pairKey(record.sourceLanguage, record.targetLanguage));
    return pairs;
}

QString DocTranslatorController::fileLimitText(int limit, int remaining) {
    const QString head = QStringLiteral("You can translate up to ") + QString::number(limit) +
                         QStringLiteral(" files at a time. ");
    // remaining is 0 or below once the active tasks fill the limit, e.g. 5 active with a limit of
    // 5.
    if (remaining <= 0)
        return head + QStringLiteral(
                          "Please wait for active translations to complete before adding new "
                          "files.");
    return head + QStringLiteral("Currently you can add ") + QString::number(remaining) +
           QStringLiteral(" more.");
}

QString DocTranslatorController::languagePairLimitText(int limit) {
    return QStringLiteral("You can translate up to ") + QString::number(limit) +
           QStringLiteral(" different language pairs at a time. ") +
           QStringLiteral("Please wait for active translations to complete or choose a language "
                          "pair that is already in progress.");
}

void DocTranslatorController::showFileLimitPanel(int limit, int remaining) {
    showLimitPanel(fileLimitText(limit, remaining));
}

void DocTranslatorController::showLanguagePairLimitPanel(int limit) {
    showLimitPanel(languagePairLimitText(limit));
}

void DocTranslatorController::showLimitPanel(const QString& message) {
    // Only one limit card; a request while it is open does nothing.
    if (m_limitPanel)
        return;
    setInputBlocked(true);
    showNoticePanel(m_limitPanel, docScreenText("translationLimitReached"), message,
                    &DocTranslatorController::dismissLimitPanel);
}

void DocTranslatorController::showNoticePanel(QPointer<AddFileConfirmationPanel>& slot,
                                              const QString& title, const QString& message,
                                              void (DocTranslatorController::*close)()) {
    auto* panel = new AddFileConfirmationPanel(m_dropOverlay);
    panel->configureNotice(title, message, false);
    const QPointer<DocTranslatorController> self(this);
    // Confirm and dismiss both call the given close method, so either way the notice closes the
    // same way.
    const auto onClose = [self, close] {
        if (self)
            (self.data()->*close)();
    };
    panel->setOnConfirm(onClose);
    panel->setOnDismiss(onClose);
    // The slot is the field the matching close method clears, e.g. m_limitPanel for
    // dismissLimitPanel.
    slot = panel;
    placePanel(panel);
}

QString DocTranslatorController::pendingFilesText(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return QString();
    // Names at most two files and then counts the rest: four files give the first two names and
    // "... and 2 more files".
    QString result = FilePanels::fileName(urls[0]);
    if (urls.size() >= 2)
        result += QLatin1Char('\n') + FilePanels::fileName(urls[1]);
    if (urls.size() >= 3)
        result += QStringLiteral("\n... and ") + QString::number(urls.size() - 2) +
                  QStringLiteral(" more files");
    return result;
}

void DocTranslatorController::showConfirmationPanel(const QList<QUrl>& urls) {
    // A card that is already open is closed first, dropping its pending files.
    dismissConfirmationPanel();
    m_pendingURLs = urls;
    setInputBlocked(true);
    auto* panel = new AddFileConfirmationPanel(m_dropOverlay);
    m_confirmationPanel = panel;
    refreshConfirmationPanel();
    const QPointer<DocTranslatorController> self(this);
    const QPointer<AddFileConfirmationPanel> weakPanel(panel);
    panel->setOnConfirm([self, weakPanel] {
        if (!self)
            return;
        // A checked box turns on skipping the card for later adds.
        if (weakPanel && weakPanel->isCheckboxChecked())
            self->m_model->setSkipAddFileConfirmation(true);
        // The pending list is taken before dismissing, because dismissConfirmationPanel clears it.
        const QList<QUrl> urls = std::exchange(self->m_pendingURLs, {});
        self->dismissConfirmationPanel();
        self->submitFiles(urls);
    });
    panel->setOnDismiss([self] {
        if (self)
            self->dismissConfirmationPanel();
    });
    placePanel(panel);
}

void DocTranslatorController::refreshConfirmationPanel() {
    if (!m_confirmationPanel)
        return;
    const auto doc = service();
    if (!doc)
        return;
    m_confirmationPanel->configure(pendingFilesText(m_pendingURLs),
                                   doc->sourceLanguage().localizedName(),
                                   doc->targetLanguage().localizedName());
}

void DocTranslatorController::submitFiles(const QList<QUrl>& urls) {
    const auto doc = service();
    if (!doc || urls.isEmpty())
        return;
    // The languages are read at submit time, not when the card opened.
    m_model->addFiles(urls, doc->sourceLanguage(), doc->targetLanguage());
}

void DocTranslatorController::setInputBlocked(bool blocked) {
    m_inputBlocked = blocked;
    if (m_addFileButton)
        m_addFileButton->setEnabled(!blocked);
    // Return belongs to the open card, not to the upload button behind it.
    if (m_uploadButton)
        for (QShortcut* shortcut : m_uploadButton->findChildren<QShortcut*>())
            shortcut->setEnabled(!blocked);
    updateDropEnabled();
}

void DocTranslatorController::placePanel(AddFileConfirmationPanel* panel) {
    panel->adjustSize();
    positionPanels();
    panel->show();
    panel->raise();
    panel->present();
}

void DocTranslatorController::positionPanels() {
    // Centred on the list's area, below the top bar, inside the screen.
    const QRect area = m_dropOverlay->rect().adjusted(0, 44, 0, 0);
    for (AddFileConfirmationPanel* panel :
         {m_confirmationPanel.data(), m_limitPanel.data(), m_unsupportedFormatPanel.data()}) {
        if (!panel)
            continue;
        // The panel is at least its minimum size and centred, then pushed back if it would start
        // above or left of the overlay; e.g. a panel taller than a small overlay would start above
        // 0 and is moved to 0.
        const QSize size = panel->sizeHint().expandedTo(panel->minimumSizeHint());
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(area.center());
        frame.moveTop(qMax(0, frame.top()));
        frame.moveLeft(qMax(0, frame.left()));
        panel->setGeometry(frame);
    }
}

bool DocTranslatorController::eventFilter(QObject* watched, QEvent* event) {
    // A resize of the overlay re-centres the cards; the event still goes on to the base filter.
    if (watched == m_dropOverlay && event->type() == QEvent::Resize)
        positionPanels();
    return FlowControllerBase<DocTranslatorEvent>::eventFilter(watched, event);
}

void DocTranslatorController::dismissPanel(AddFileConfirmationPanel* panel) {
    const QPointer<AddFileConfirmationPanel> weak(panel);
    // The panel is deleted once its dismissal completes, and only if it still exists then.
    panel->dismiss([weak] {
        if (weak)
            weak->deleteLater();
    });
}

void DocTranslatorController::dismissConfirmationPanel() {
    // The field is cleared first, so a second call, such as one from the panel's own callbacks,
    // returns at once.
    AddFileConfirmationPanel* panel = std::exchange(m_confirmationPanel, nullptr);
    if (!panel)
        return;
    m_pendingURLs.clear();
    setInputBlocked(false);
    dismissPanel(panel);
}

void DocTranslatorController::dismissLimitPanel() {
    AddFileConfirmationPanel* panel = std::exchange(m_limitPanel, nullptr);
    if (!panel)
        return;
    setInputBlocked(false);
    dismissPanel(panel);
}

void DocTranslatorController::dismissUnsupportedFormatPanel() {
    AddFileConfirmationPanel* panel = std::exchange(m_unsupportedFormatPanel, nullptr);
    if (!panel)
        return;
    // The held-back files are taken out and checked only after the block is lifted, so the card
    // they may open starts unblocked.
    const QList<QUrl> continuation = std::exchange(m_unsupportedFormatContinuation, {});
    setInputBlocked(false);
    dismissPanel(panel);
    checkLimits(continuation);
}
