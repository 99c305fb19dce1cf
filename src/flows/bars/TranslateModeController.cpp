/*
 * Runs the lower bar's right end, which holds the offline-translation switch and the button that
 * opens the offline language list. The switch never holds state of its own: it is always redrawn
 * from the app state store, which is written first and then passed to the text translator. The
 * controller subscribes to store changes and to package deletions from the offline translator, so
 * a change made anywhere shows in the switch, and losing the last ready package turns offline mode
 * off. The language list and its popover are built new on each opening and torn down when they
 * close. Hints and the list both sit above the bar.
 */
#include "flows/bars/TranslateModeController.h"

#include "core/AppState.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/Popover.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/BarView.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslatorService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
constexpr int kModeTitlePixelSize = 12;
constexpr int kModeIconSize = 16;
constexpr QSize kHintSize(280, 48);
} // namespace

TranslateModeController::TranslateModeController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

// The close callback is cleared before deleting, so no close notice can reach this controller
// while it is being destroyed.
TranslateModeController::~TranslateModeController() {
    if (m_offlinePopover) {
        m_offlinePopover->setOnDidClose({});
        delete m_offlinePopover.data();
    }
    // Deleting through the pointer does nothing when it is null, that is, when no list is open.
    delete m_offlineLanguages.data();
}

// Builds the bar's widgets only; texts, colours and connections come later in viewDidLoad, once
// every member exists.
QWidget* TranslateModeController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("translateMode"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    m_offlineToggleSwitch = new ToggleSwitch(bar);
    m_offlineToggleSwitch->setObjectName(QStringLiteral("offlineToggleSwitch"));
    row->addWidget(m_offlineToggleSwitch, 0, Qt::AlignVCenter);
    m_offlineToggleTitle = new QLabel(bar);
    m_offlineToggleTitle->setTextFormat(Qt::PlainText);
    setFontPixelSize(m_offlineToggleTitle, kModeTitlePixelSize);
    row->addWidget(m_offlineToggleTitle, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    // The button lies over its icon and title, so a click on either opens
    // the list.
    m_downloadButton = new QToolButton(bar);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_downloadButton->setAutoRaise(true);
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    m_downloadButton->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(m_downloadButton, 4);
    auto* content = new QHBoxLayout(m_downloadButton);
    content->setContentsMargins(4, 2, 4, 2);
    content->setSpacing(6);
    // Both labels let mouse events pass through, so clicks reach the tool button under them.
    m_downloadButtonIcon = new QLabel(m_downloadButton);
    m_downloadButtonIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_downloadButtonTitle = new QLabel(m_downloadButton);
    m_downloadButtonTitle->setTextFormat(Qt::PlainText);
    m_downloadButtonTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Drawn in the label colours, not the button's text colour.
    m_downloadButtonTitle->setForegroundRole(QPalette::WindowText);
    setFontPixelSize(m_downloadButtonTitle, kModeTitlePixelSize);
    content->addWidget(m_downloadButtonIcon);
    content->addWidget(m_downloadButtonTitle);
    row->addWidget(m_downloadButton, 0, Qt::AlignVCenter);
    return bar;
}

void TranslateModeController::viewDidLoad() {
    ViewController::viewDidLoad();
    m_offlineToggleTitle->setText(localized(Localizable::offlineTranslation()));
    m_downloadButtonTitle->setText(localized(Localizable::DownloadLanguages()));
    setDownloadTitleColor(false);
    // The labels live in the button's own layout, which the tool button's size hint does not
    // account for. So the minimum size is set from that layout after the title text exists,
    // keeping icon and title from being clipped.
    m_downloadButton->setMinimumSize(m_downloadButton->layout()->sizeHint());
    setCustomTooltip(m_offlineToggleSwitch, localized(Localizable::tooltipOfflineToggle()));
    setCustomTooltip(m_downloadButton, localized(Localizable::tooltipDownloadLanguages()));

    const QPointer<TranslateModeController> self(this);
    connect(m_offlineToggleSwitch, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->offlineToggleChanged();
    });
    connect(m_downloadButton, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->downloadButtonPressed();
    });

    // The icon pixmap is drawn once in a fixed colour, so an appearance change needs a redraw. The
    // colour is picked again from whether the list popover is open.
    connect(&platform::Appearance::instance(), &platform::Appearance::changed, this, [self] {
        if (self)
            self->setDownloadTitleColor(self->m_offlinePopover != nullptr);
    });

    refreshOfflineToggle();
    const auto appState = m_services.appState();
    m_appStateSubscription = Subscription(appState, appState->subscribe([this](AppStateEvent event) {
        if (event == AppStateEvent::offlineModeChanged)
            refreshOfflineToggle();
    }));
    // Packages are watched only when an offline translator exists. The service is kept weakly, so
    // offlineLanguagesChanged treats a service that has gone as having no ready package.
    if (const auto offline = m_services.offlineTranslator()) {
        m_offlineSubscription =
            Subscription(offline, offline->subscribe([this](const OfflineLanguageEvent& event) {
                // Only deletions can leave offline mode without a usable package, so other package
                // events are ignored.
                if (std::holds_alternative<OfflineLanguageEvent::packageDeleted>(event.value))
                    offlineLanguagesChanged();
            }));
        m_offlineService = offline;
    }
}

// Returns true at the first language whose status is ready. A null service or an empty list gives
// false.
bool TranslateModeController::hasReadyPackage(
    const std::shared_ptr<OfflineTextTranslatorService>& service) {
    if (!service)
        return false;
    for (const OfflineLanguageInfo& info : service->languages())
        if (info.status.isReady())
            return true;
    return false;
}

void TranslateModeController::writeOfflineMode(bool on) {
    // The store first (its subscribers hear of it at once), then the text
    // service.
    m_services.appState()->setOfflineTextTranslationMode(on);
    // With no text translator, only the store changes.
    if (const auto text = m_services.textTranslator())
        text->setOfflineMode(on);
}

void TranslateModeController::refreshOfflineToggle() {
    // Before the view exists there is nothing to redraw; viewDidLoad calls this again once it
    // does.
    if (!isViewLoaded())
        return;
    // Reads the store, not the switch, so the switch mirrors offline mode no matter who set it.
    const bool on = m_services.appState()->offlineTextTranslationMode();
    m_offlineToggleSwitch->setChecked(on);
    LabelColors::apply(m_offlineToggleTitle,
                       on ? LabelColors::Level::label : LabelColors::Level::secondary);
}

// Runs after the click has flipped the switch. For example, if the switch goes from off to on with
// no ready package, it is set back to off, the hint appears, and the store is left as it was. Any
// other change is written and then redrawn, which also recolours the title.
void TranslateModeController::offlineToggleChanged() {
    if (m_offlineToggleSwitch->isChecked() &&
        !hasReadyPackage(m_services.offlineTranslator())) {
        m_offlineToggleSwitch->setChecked(false);
        showNoLanguagesHint(m_offlineToggleSwitch);
        return;
    }
    writeOfflineMode(m_offlineToggleSwitch->isChecked());
    refreshOfflineToggle();
}

// Offline mode stays on only while a package can translate: deleting the
// last ready one turns it off.
void TranslateModeController::offlineLanguagesChanged() {
    if (!m_services.appState()->offlineTextTranslationMode())
        return;
    // A translator that has expired locks to null and counts as having no ready package.
    if (hasReadyPackage(m_offlineService.lock()))
        return;
    writeOfflineMode(false);
}

// Builds a fixed 280 by 48 hint with wrapped label text, and gives the popover the same content
// size.
void TranslateModeController::showNoLanguagesHint(QWidget* anchor) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("noLanguagesHint"));
    content->setFixedSize(kHintSize);
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(localized(Localizable::noLanguagesWarning()));
    setFontPixelSize(label, 12);
    LabelColors::apply(label, LabelColors::Level::label);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(label, 1, Qt::AlignVCenter);

    // A new hint each time; it goes away with its closing.
    auto* hint = new Popover(this);
    hint->setContentWidget(content);
    hint->setContentSize(kHintSize);
    const QPointer<Popover> weakHint(hint);
    const QPointer<QWidget> weakContent(content);
    // Weak pointers let the close callback skip whichever object is already gone. m_lastHint
    // clears itself once the hint is deleted.
    hint->setOnDidClose([weakHint, weakContent] {
        if (weakContent)
            weakContent->deleteLater();
        if (weakHint)
            weakHint->deleteLater();
    });
    m_lastHint = hint;
    showAboveBar(hint, anchor);
}

// Above the bar rather than over its padding; the control's own tooltip,
// which would stand where the popover does, goes.
void TranslateModeController::showAboveBar(Popover* popover, QWidget* anchor) {
    dismissCustomTooltip(anchor);
    // barTop is the view's top in the anchor's coordinates, capped at 0. Example: an anchor 10 px
    // below the bar's top gives barTop of -10, so the rect runs from the bar's top edge to the
    // anchor's bottom, and the popover sits above the whole bar.
    const int barTop = qMin(0, anchor->mapFrom(view(), QPoint(0, 0)).y());
    popover->show(anchor, QRect(0, barTop, anchor->width(), anchor->height() - barTop),
                  Popover::Edge::top);
}

void TranslateModeController::downloadButtonPressed() {
    // A second press while the list is shown closes it. Cleanup then runs in popoverDidClose.
    if (m_offlinePopover && m_offlinePopover->isShown()) {
        m_offlinePopover->close();
        return;
    }
    // A new list for every opening; nothing of the previous one is reused.
    auto* list = new OfflineLanguagesController(m_services.offlineTranslator, this);
    list->sendRequestsToService();

    auto* popover = new Popover(this);
    popover->setContentWidget(list->view());
    popover->setContentSize(QSize(OfflineLanguagesController::kWidth,
                                  OfflineLanguagesController::kHeight));
    const QPointer<TranslateModeController> self(this);
    const QPointer<Popover> weak(popover);
    // The popover is passed weakly, so a popover that is already gone reaches popoverDidClose as
    // null and is ignored there.
    popover->setOnDidClose([self, weak] {
        if (self)
            self->popoverDidClose(weak);
    });
    m_offlinePopover = popover;
    m_offlineLanguages = list;
    showAboveBar(popover, m_downloadButton);
    // The title and icon use the full label colour while the list is open, and go back to
    // secondary when it closes.
    setDownloadTitleColor(true);
}

void TranslateModeController::popoverDidClose(Popover* popover) {
    // Only the current popover is cleaned up. A null popover, or one that has already been
    // replaced, is left alone.
    if (!popover || popover != m_offlinePopover)
        return;
    // The popover and its list go; the list's subscription ends with it.
    OfflineLanguagesController* list = m_offlineLanguages;
    m_offlinePopover = nullptr;
    m_offlineLanguages = nullptr;
    if (list)
        list->deleteLater();
    popover->deleteLater();
    setDownloadTitleColor(false);
}

// The open state picks the colour level, and the icon is drawn again at 16 px in that same colour
// so the two always match.
void TranslateModeController::setDownloadTitleColor(bool open) {
    const LabelColors::Level level = open ? LabelColors::Level::label : LabelColors::Level::secondary;
    LabelColors::apply(m_downloadButtonTitle, level);
    m_downloadButtonIcon->setPixmap(
        ImageAssets::symbol(SymbolName::arrowDownCircle, LabelColors::color(level))
            .pixmap(kModeIconSize, kModeIconSize));
}
