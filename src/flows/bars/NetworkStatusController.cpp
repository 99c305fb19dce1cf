/*
 * Builds a status bar that starts hidden and stacks three lines: a no-connection row with a
 * blinking icon, a storage-problem row, and an offline-mode note for the document translator. The
 * bar shows only while at least one line shows. Network events choose a message by which offline
 * languages are ready and may switch offline mode on. App-state events and flow changes decide
 * whether the note is wanted, and the storage status signal fills the storage row. Each of these
 * paths ends in updateVisibility, which settles the note and the bar from the rows' hidden state.
 */
#include "flows/bars/NetworkStatusController.h"

#include "core/AppConstants.h"
#include "core/AppState.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/TruncatingLabel.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/BarView.h"
#include "platform/AtomicFile.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslatorService.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kStatusIconSize = 14;
constexpr int kStatusTextPixelSize = 12;

// A one-line note of two runs: a semibold lead-in in the primary colour and
// the note itself in the muted text colour, cut at its tail when the line
// is too short.
class OfflineNoteLabel : public QWidget {
public:
    OfflineNoteLabel(QString lead, QString note, QWidget* parent = nullptr)
        : QWidget(parent), m_lead(std::move(lead)), m_note(std::move(note)) {
        // Both fonts start from the widget's font at the same pixel size; only the lead is
        // semibold.
        m_leadFont = font();
        m_leadFont.setPixelSize(kStatusTextPixelSize);
        m_leadFont.setWeight(QFont::DemiBold);
        m_noteFont = font();
        m_noteFont.setPixelSize(kStatusTextPixelSize);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QString text() const { return m_lead + m_note; }

    QSize sizeHint() const override {
        const QFontMetrics lead(m_leadFont);
        const QFontMetrics note(m_noteFont);
        // Width is both runs' advances plus one pixel, and height is the taller font's line. The
        // fixed vertical policy keeps the widget at that height.
        return {lead.horizontalAdvance(m_lead) + note.horizontalAdvance(m_note) + 1,
                qMax(lead.height(), note.height())};
    }
    // A zero minimum width lets the layout squeeze the note; paintEvent then cuts it to fit.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics lead(m_leadFont);
        const QFontMetrics note(m_noteFont);
        // Centres the taller line box and drops by the larger ascent. With a height of 20, line
        // heights of 15 and an ascent of 12, the baseline is (20 − 15) / 2 + 12 = 14.
        const int baseline = (height() - qMax(lead.height(), note.height())) / 2 +
                             qMax(lead.ascent(), note.ascent());
        painter.setFont(m_leadFont);
        painter.setPen(quorl::color::primaryColor());
        // The lead is cut first, against the whole width.
        const QString leadShown = elidedLine(m_lead, m_leadFont, width());
        painter.drawText(QPoint(0, baseline), leadShown);
        const int x = lead.horizontalAdvance(leadShown);
        // A cut lead, or one that fills the width, leaves no room, so the note is not drawn.
        if (leadShown != m_lead || x >= width())
            return;
        painter.setFont(m_noteFont);
        painter.setPen(LabelColors::color(LabelColors::Level::secondary, palette()));
        // The note gets only the width left after the lead.
        painter.drawText(QPoint(x, baseline), elidedLine(m_note, m_noteFont, width() - x));
    }

private:
    QString m_lead;
    QString m_note;
    QFont m_leadFont;
    QFont m_noteFont;
};

// A hidden row of the bar: a red status symbol and a one-line message in
// the muted colour, cut to the room there is.
struct StatusRow {
    QWidget* row;
    QLabel* icon;
    TruncatingLabel* message;
};

StatusRow makeStatusRow(const QString& name, const QString& symbol) {
    auto* icon = new QLabel;
    // The symbol is tinted with the system red before it is turned into a 14-pixel pixmap.
    icon->setPixmap(ImageAssets::symbol(symbol, LabelColors::color(LabelColors::Level::systemRed))
                        .pixmap(kStatusIconSize, kStatusIconSize));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* message = new TruncatingLabel(1);
    setFontPixelSize(message, kStatusTextPixelSize);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelColors::apply(message, LabelColors::Level::secondary);
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    line->addWidget(message, 1, Qt::AlignVCenter);
    // Rows start hidden, and only the controller's handlers show them.
    row->hide();
    return {row, icon, message};
}

} // namespace

NetworkStatusController::NetworkStatusController(ActiveFlowType activeFlow,
                                                 ScreenServices services, QObject* parent)
    : ViewController(parent), ActiveFlowFollower(activeFlow), m_services(std::move(services)) {}

NetworkStatusController::~NetworkStatusController() {
    delete m_blinkTimer;
    m_blinkTimer = nullptr;
}

QWidget* NetworkStatusController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("networkStatus"));
    // Hidden until updateVisibility finds something to show.
    bar->hide();

    const StatusRow network = makeStatusRow(QStringLiteral("networkRow"), SymbolName::wifiSlash);
    m_networkRow = network.row;
    m_iconView = network.icon;
    m_messageLabel = network.message;
    m_iconView->setObjectName(QStringLiteral("noConnectionIcon"));
    // The icon owns the effect; blinkTick and stopBlinking vary its opacity.
    m_iconOpacity = new QGraphicsOpacityEffect(m_iconView);
    m_iconOpacity->setOpacity(1.0);
    m_iconView->setGraphicsEffect(m_iconOpacity);
    m_messageLabel->setObjectName(QStringLiteral("noConnectionMessage"));

    // Files could not be saved, and why.
    const StatusRow storage =
        makeStatusRow(QStringLiteral("storageRow"), SymbolName::exclamationmarkTriangle);
    m_storageRow = storage.row;
    m_storageMessage = storage.message;
    m_storageMessage->setObjectName(QStringLiteral("storageMessage"));

    // The first string is drawn as the semibold lead and the second as the muted note.
    m_offlineDocLabel = new OfflineNoteLabel(localized(Localizable::note()),
                                             localized(Localizable::offlineModeFormatNote()));
    m_offlineDocLabel->setObjectName(QStringLiteral("offlineDocLabel"));
    m_offlineDocLabel->hide();

    // A single column holds the three lines, and outer centres it vertically in the bar.
    m_contentStack = new QWidget(bar);
    auto* column = new QVBoxLayout(m_contentStack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_networkRow);
    column->addWidget(m_storageRow);
    column->addWidget(m_offlineDocLabel);

    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(16, 0, 8, 0);
    outer->addWidget(m_contentStack, 1, Qt::AlignVCenter);
    return bar;
}

void NetworkStatusController::viewDidLoad() {
    ViewController::viewDidLoad();
    const auto service = m_services.networkStatus();
    // Without a network status service, the no-connection row never shows.
    if (service)
        m_networkSubscription =
            Subscription(service, service->subscribe([this](NetworkStatusEvent event) {
                // Any event other than networkRestored is treated as a lost network.
                if (event == NetworkStatusEvent::networkRestored)
                    handleNetworkRestored();
                else
                    handleNetworkLost();
            }));
    const auto appState = m_services.appState();
    m_appStateSubscription = Subscription(appState, appState->subscribe([this](AppStateEvent event) {
        // Only changes of offline mode matter to the note.
        if (event == AppStateEvent::offlineModeChanged)
            updateOfflineModeNote();
    }));
    // Syncs the note with the current state at once, not only on the next event.
    updateOfflineModeNote();
    // With this as context, the connection ends when the controller is destroyed.
    connect(&platform::StorageStatus::instance(), &platform::StorageStatus::problemChanged, this,
            &NetworkStatusController::updateStorageRow);
    updateStorageRow();
}

void NetworkStatusController::flowDidChange(ActiveFlowType flow) {
    ActiveFlowFollower::flowDidChange(flow);
    updateOfflineModeNote();
}

bool NetworkStatusController::isCurrentPairOfflineReady() const {
    // "en" always counts as ready; other languages count only when their offline status is ready.
    QSet<QString> ready{QStringLiteral("en")};
    if (const auto offline = m_services.offlineTranslator())
        for (const OfflineLanguageInfo& info : offline->languages())
            if (info.status.isReady())
                ready.insert(info.code);
    const auto text = m_services.textTranslator();
    if (!text)
        return false;
    const QString source = text->sourceLanguage().code();
    const QString target = text->targetLanguage().code();
    // An automatic source passes and the target must be ready. With source "auto" and target "en",
    // this is true even when no offline language is installed, as long as the text service exists.
    return (source == QLatin1String("auto") || ready.contains(source)) && ready.contains(target);
}

void NetworkStatusController::handleNetworkLost() {
    // Loads the view, so the rows exist even if the event arrives before anything showed the bar.
    view();
    bool anyReady = false;
    if (const auto offline = m_services.offlineTranslator())
        for (const OfflineLanguageInfo& info : offline->languages())
            anyReady = anyReady || info.status.isReady();

    // No ready language gives the download message. A ready language plus a ready current pair
    // turns offline mode on. A ready language without a ready current pair suggests switching.
    LocalizedStringResource key = Localizable::noInternetDownloadLanguages();
    if (anyReady && isCurrentPairOfflineReady()) {
        key = Localizable::noInternetOfflineEnabled();
        // The store first (its subscribers hear of it at once), then the
        // text service; also when offline mode is on already.
        m_services.appState()->setOfflineTextTranslationMode(true);
        if (const auto text = m_services.textTranslator())
            text->setOfflineMode(true);
    } else if (anyReady) {
        key = Localizable::noInternetSwitchOffline();
    }
    m_messageLabel->setText(localized(key));
    m_networkRow->show();
    updateVisibility();
    // A second lost event while blinking does not restart the count, since startBlinking returns
    // early.
    startBlinking();
}

void NetworkStatusController::handleNetworkRestored() {
    view();
    // Blinking stops first so the icon is back at full opacity the next time the row shows.
    stopBlinking();
    m_networkRow->hide();
    updateVisibility();
}

void NetworkStatusController::updateStorageRow() {
    // Runs once from viewDidLoad and afterwards on each problemChanged signal.
    if (!isViewLoaded())
        return;
    using platform::SaveProblem;
    std::optional<LocalizedStringResource> notice;
    switch (platform::StorageStatus::instance().problem()) {
    case SaveProblem::diskFull:
        notice = Localizable::diskFullNotice();
        break;
    case SaveProblem::readOnly:
        notice = Localizable::readOnlyDiskNotice();
        break;
    case SaveProblem::noPermission:
        notice = Localizable::noPermissionNotice();
        break;
    case SaveProblem::folderMissing:
        notice = Localizable::folderMissingNotice();
        break;
    case SaveProblem::fileTooLarge:
        notice = Localizable::fileTooLargeNotice();
        break;
    // No problem, or an unnamed one, leaves notice empty, so the row hides.
    case SaveProblem::none:
    case SaveProblem::other:
        break;
    }
    if (notice) {
        // The text is set only when there is a notice; a hidden row keeps its last text, which
        // storageMessage still returns.
        m_storageMessage->setText(localized(*notice));
        // Cut to the bar's width: the whole sentence shows on hover.
        m_storageMessage->setToolTip(m_storageMessage->text());
    }
    m_storageRow->setVisible(notice.has_value());
    updateVisibility();
}

void NetworkStatusController::updateOfflineModeNote() {
    if (!isViewLoaded())
        return;
    // The note is wanted only while offline mode is on and the document translator is the active
    // flow.
    m_offlineNoteWanted = m_services.appState()->offlineTextTranslationMode() &&
                          activeFlow() == ActiveFlowType::docTranslator;
    updateVisibility();
}

void NetworkStatusController::updateVisibility() {
    QWidget* bar = viewIfLoaded();
    // Nothing to settle before the view loads.
    if (!bar)
        return;
    // The bar has room for two lines: the note gives way while both
    // warnings show.
    m_offlineDocLabel->setVisible(m_offlineNoteWanted &&
                                  (m_networkRow->isHidden() || m_storageRow->isHidden()));
    m_barShown = !m_networkRow->isHidden() || !m_storageRow->isHidden() ||
                 !m_offlineDocLabel->isHidden();
    // A bar outside any window stays hidden rather than become a window.
    if (!m_barShown || bar->parentWidget())
        bar->setVisible(m_barShown);
}

void NetworkStatusController::didAttach() {
    // The base runs first; the bar is then hidden again if it has nothing to say.
    CacheableController::didAttach();
    // Placing the bar shows its view; it takes no room while it has nothing
    // to say.
    updateVisibility();
}

void NetworkStatusController::startBlinking() {
    // Already blinking: the running timer and its count are kept.
    if (m_blinkTimer)
        return;
    // Each new run starts its count from zero.
    m_blinkCount = 0;
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(kBlinkIntervalMs);
    const QPointer<NetworkStatusController> self(this);
    connect(m_blinkTimer, &QTimer::timeout, this, [self] {
        if (self)
            self->blinkTick();
    });
    m_blinkTimer->start();
}

void NetworkStatusController::blinkTick() {
    if (!m_iconOpacity)
        return;
    ++m_blinkCount;
    // The tick that reaches kBlinkTicks stops the timer, so the icon alternates on the kBlinkTicks
    // − 1 ticks before it.
    if (m_blinkCount >= kBlinkTicks) {
        stopBlinking();
        return;
    }
    // Alternates between 0.5 and 1.0, the first tick dimming the icon from its full opacity.
    m_iconOpacity->setOpacity(m_iconOpacity->opacity() < 1.0 ? 1.0 : 0.5);
}

void NetworkStatusController::stopBlinking() {
    delete m_blinkTimer;
    // Clearing the pointer lets startBlinking start a fresh run later.
    m_blinkTimer = nullptr;
    if (m_iconOpacity)
        m_iconOpacity->setOpacity(1.0);
}

bool NetworkStatusController::isNetworkRowShown() const {
    return m_networkRow && !m_networkRow->isHidden();
}

bool NetworkStatusController::isStorageRowShown() const {
    return m_storageRow && !m_storageRow->isHidden();
}

QString NetworkStatusController::storageMessage() const {
    return m_storageMessage ? m_storageMessage->text() : QString();
}

bool NetworkStatusController::isOfflineNoteShown() const {
    return m_offlineDocLabel && !m_offlineDocLabel->isHidden();
}

QString NetworkStatusController::message() const {
    return m_messageLabel ? m_messageLabel->text() : QString();
}

QString NetworkStatusController::offlineNoteText() const {
    // loadView always creates this member as an OfflineNoteLabel, which the cast relies on.
    const auto* note = static_cast<const OfflineNoteLabel*>(m_offlineDocLabel.data());
    return note ? note->text() : QString();
}

qreal NetworkStatusController::iconAlpha() const {
    // Before the view loads, the result is full opacity.
    return m_iconOpacity ? m_iconOpacity->opacity() : 1.0;
}
