/*
 * Shows the offline language packages as a column of rows, one for each package the service lists.
 * Each row has a name, a size or progress text, a spinner and one action button. The row's look
 * and the button's meaning both come from the status passed to configure. A press goes to the
 * row's onDownload, onCancel or onDelete, which the controller routes to its own three request
 * callbacks. The controller builds the rows when its view loads and subscribes to the service on
 * the first showing. After that it rebuilds the rows when a new list arrives and reconfigures them
 * in place on any other event.
 */
#include "flows/panels/OfflineLanguagesController.h"

#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/TruncatingLabel.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Layout sizes in pixels: the name's left margin, the gap on each side of the spinner, the fixed
// width of the size text, and the button's width and right margin.
constexpr int kNameLeading = 24;
constexpr int kSpacing = 4;
constexpr int kSizeWidth = 72;
constexpr int kButtonWidth = 56;
constexpr int kButtonTrailing = 16;
constexpr int kSpinnerDiameter = 16;
constexpr int kSymbolSize = 16;

// Whole megabytes, rounded: 12.6 gives "13 MB".
QString sizeText(double sizeMB) {
    return QString::asprintf("%.0f MB", sizeMB);
}

} // namespace

OfflineLanguageRow::OfflineLanguageRow(QWidget* parent)
    : QWidget(parent), m_nameLabel(new TruncatingLabel(1, this)),
      m_sizeLabel(new TruncatingLabel(1, this)), m_actionBtn(new TintedSymbolButton(QString(), kSymbolSize, this)),
      m_spinner(new BusySpinner(this, kSpinnerDiameter)) {
    setupViews();
}

void OfflineLanguageRow::setupViews() {
    setFixedHeight(kHeight);
    // The labels take the label colours, whatever background the list
    // stands on.
    m_nameLabel->setForegroundRole(QPalette::WindowText);
    m_sizeLabel->setForegroundRole(QPalette::WindowText);

    QFont nameFont = m_nameLabel->font();
    nameFont.setPixelSize(13);
    m_nameLabel->setFont(nameFont);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // These colours are only the first look; configure applies colours again for each status.
    LabelColors::apply(m_nameLabel, LabelColors::Level::label);

    QFont sizeFont = m_sizeLabel->font();
    sizeFont.setPixelSize(11);
    m_sizeLabel->setFont(sizeFont);
    m_sizeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_sizeLabel->setFixedWidth(kSizeWidth);
    LabelColors::apply(m_sizeLabel, LabelColors::Level::secondary);

    m_actionBtn->setObjectName(QStringLiteral("actionBtn"));
    // Starts as a download button; the first configure replaces its symbol, accessible name, tint
    // and tooltip.
    m_actionBtn->setSymbol(SymbolName::arrowDownToLine);
    m_actionBtn->setAccessibleName(QStringLiteral("Download"));
    m_actionBtn->setFixedSize(kButtonWidth, kHeight);
    // The click handler checks that the row still exists before acting on it.
    const QPointer<OfflineLanguageRow> self(this);
    connect(m_actionBtn, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->actionPressed();
    });

    // The spinner stays idle until a status calls for it.
    m_spinner->stopAnimation();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNameLeading, 0, kButtonTrailing, 0);
    row->setSpacing(0);
    // The name takes the spare width (stretch 1), while the spinner, size text and button keep
    // fixed widths at the right.
    row->addWidget(m_nameLabel, 1);
    row->addSpacing(kSpacing);
    // The spinner keeps its place while hidden, so the texts do not move.
    QSizePolicy keep = m_spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keep);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addSpacing(kSpacing);
    row->addWidget(m_sizeLabel);
    // The button also keeps its space when hidden, as it is while a package installs.
    QSizePolicy keepButton = m_actionBtn->sizePolicy();
    keepButton.setRetainSizeWhenHidden(true);
    m_actionBtn->setSizePolicy(keepButton);
    row->addWidget(m_actionBtn);
}

void OfflineLanguageRow::configure(const OfflineLanguageInfo& info) {
    // The code and status are kept so that actionPressed can later pick the callback and the code
    // to pass.
    m_languageCode = info.code;
    m_nameLabel->setText(info.localizedName());
    m_currentStatus = info.status;

    // Every visible-button state sets visibility, enabled state, symbol, accessible name, tint and
    // tooltip together, so nothing from an earlier status is left over.
    const auto setButton = [this](const char* symbol, const char* description,
                                  TintedSymbolButton::Tint tint, const LocalizedStringResource& tooltip) {
        m_actionBtn->show();
        m_actionBtn->setEnabled(true);
        m_actionBtn->setSymbol(QLatin1String(symbol));
        m_actionBtn->setAccessibleName(QLatin1String(description));
        m_actionBtn->setTint(tint);
        setCustomTooltip(m_actionBtn, localized(tooltip));
    };
    const auto setColours = [this](LabelColors::Level size, LabelColors::Level name) {
        LabelColors::apply(m_sizeLabel, size);
        LabelColors::apply(m_nameLabel, name);
    };
    const auto spin = [this](bool on) {
        if (on)
            m_spinner->startAnimation();
        else
            m_spinner->stopAnimation();
    };

    using Level = LabelColors::Level;
    using Tint = TintedSymbolButton::Tint;
    // Each branch sets the size text, both label colours, the button and the spinner, because
    // configure may follow any earlier status.
    std::visit(
        [&](const auto& status) {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, OfflineLanguageStatus::downloading>) {
                // Truncated, not rounded: a fraction of 0.996 gives 99.6, shown as "99%", so 100%
                // appears only when the fraction reaches 1.
                const double percent = std::trunc(status.fraction * 100);
                m_sizeLabel->setText(QString::number(qint64(percent)) + QLatin1Char('%'));
                setColours(Level::secondary, Level::label);
                setButton(SymbolName::stopCircle, "Cancel", Tint::secondary,
                          Localizable::tooltipCancelDownload());
                spin(true);
            } else if constexpr (std::is_same_v<S, OfflineLanguageStatus::error>) {
                // The failure's own message is not shown.
                m_sizeLabel->setText(localized(Localizable::errorStatus()));
                // A red size text and a secondary-coloured name mark the failure. The button
                // offers a retry, which actionPressed sends as a download.
                setColours(Level::systemRed, Level::secondary);
                setButton(SymbolName::arrowClockwise, "Retry", Tint::red,
                          Localizable::tooltipRetryDownload());
                spin(false);
            } else if constexpr (std::is_same_v<S, OfflineLanguageStatus::available>) {
                m_sizeLabel->setText(sizeText(info.sizeMB));
                setColours(Level::secondary, Level::label);
                setButton(SymbolName::trayAndArrowDown, "Download", Tint::accent,
                          Localizable::tooltipDownloadPack());
                spin(false);
            } else if constexpr (std::is_same_v<S, OfflineLanguageStatus::installing>) {
                m_sizeLabel->setText(localized(Localizable::installingStatus()));
                setColours(Level::secondary, Level::label);
                // No button while installing, and its kept space stops the texts from shifting.
                // actionPressed has no callback for this status.
                m_actionBtn->hide();
                spin(true);
            } else {
                // The remaining statuses show the size again, with a delete button.
                m_sizeLabel->setText(sizeText(info.sizeMB));
                setColours(Level::secondary, Level::label);
                setButton(SymbolName::trash, "Delete", Tint::secondary,
                          Localizable::tooltipDeletePack());
                spin(false);
            }
        },
        info.status.value);
}

void OfflineLanguageRow::actionPressed() {
    // With no code, or an empty one, there is nothing to act on.
    if (!m_languageCode || m_languageCode->isEmpty())
        return;
    // The code and the chosen callback are copied out before the call, so they stay valid even if
    // the callback reconfigures this row.
    const QString code = *m_languageCode;
    std::function<void(const QString&)> callback;
    // The status from the last configure picks the callback: downloading cancels, error or
    // available downloads, ready deletes, and any other status leaves it empty.
    std::visit(
        [&](const auto& status) {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, OfflineLanguageStatus::downloading>)
                callback = onCancel;
            else if constexpr (std::is_same_v<S, OfflineLanguageStatus::error> ||
                               std::is_same_v<S, OfflineLanguageStatus::available>)
                callback = onDownload;
            else if constexpr (std::is_same_v<S, OfflineLanguageStatus::ready>)
                callback = onDelete;
        },
        m_currentStatus.value);
    // An empty callback, from installing or from an unset handler, does nothing.
    if (callback)
        callback(code);
}

OfflineLanguagesController::OfflineLanguagesController(
    ServiceGetter<OfflineTextTranslatorService> service, QObject* parent,
    Presentation presentation)
    : ViewController(parent), m_service(std::move(service)), m_presentation(presentation) {}

OfflineLanguagesController::~OfflineLanguagesController() = default;

std::shared_ptr<OfflineTextTranslatorService> OfflineLanguagesController::service() const {
    // No getter means no service. Otherwise the getter is asked on every call and its result is
    // not kept.
    return m_service ? m_service() : nullptr;
}

QWidget* OfflineLanguagesController::loadView() {
    // Embedded: a bare column with no margins, no scroll area and no stretch.
    if (m_presentation == Presentation::embedded) {
        auto* stack = new QWidget;
        stack->setObjectName(QStringLiteral("offlineLanguagesStack"));
        stack->setAutoFillBackground(false);
        m_stackLayout = new QVBoxLayout(stack);
        m_stackLayout->setContentsMargins(0, 0, 0, 0);
        m_stackLayout->setSpacing(0);
        m_stackView = stack;
        // The filter sits on the view being returned, which eventFilter compares with
        // viewIfLoaded().
        stack->installEventFilter(this);
        reloadRows();
        return stack;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("offlineLanguages"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    // No background of its own: the popover's shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // A fixed 320 by 400 box; rows beyond that height scroll vertically.
    scroll->setFixedSize(kWidth, kHeight);

    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("offlineLanguagesStack"));
    stack->setAutoFillBackground(false);
    m_stackLayout = new QVBoxLayout(stack);
    // Leaves 16 pixels above the first row and 24 below the last. The stretch added next holds the
    // rows at the top when they do not fill the box.
    m_stackLayout->setContentsMargins(0, 16, 0, 24);
    m_stackLayout->setSpacing(0);
    m_stackLayout->addStretch();
    scroll->setWidget(stack);
    m_stackView = stack;
    scroll->installEventFilter(this);
    reloadRows();
    return scroll;
}

bool OfflineLanguagesController::eventFilter(QObject* watched, QEvent* event) {
    // Every Show of the view reaches viewWillAppear, but only the first one with a service
    // subscribes.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show)
        viewWillAppear();
    return ViewController::eventFilter(watched, event);
}

void OfflineLanguagesController::sendRequestsToService() {
    using Action = void (OfflineTextTranslatorService::*)(const QString&);
    // Each callback keeps its own copy of the getter and asks it at each request. A request made
    // while no service is available is dropped.
    const auto send = [get = m_service](Action action) {
        return [get, action](const QString& code) {
            // Calls the given member (download, deletePackage or cancelDownload) on the service
            // with the package code.
            if (const auto offline = get ? get() : nullptr)
                ((*offline).*action)(code);
        };
    };
    onDownloadRequested = send(&OfflineTextTranslatorService::download);
    onDeleteRequested = send(&OfflineTextTranslatorService::deletePackage);
    onCancelRequested = send(&OfflineTextTranslatorService::cancelDownload);
}

void OfflineLanguagesController::reloadRows() {
    // Before loadView there is nowhere to put rows.
    if (!m_stackView || !m_stackLayout)
        return;
    // Later, not now: a rebuild may come from inside a row's own click.
    for (const auto& row : std::as_const(m_rows))
        if (row) {
            m_stackLayout->removeWidget(row);
            // Hidden now so it disappears at once, even though its deletion is deferred.
            row->hide();
            row->deleteLater();
        }
    // The list is emptied even when the service is missing, which leaves no rows.
    m_rows.clear();
    const auto offline = service();
    if (!offline)
        return;
    const QPointer<OfflineLanguagesController> self(this);
    // Rows hold a pointer to the controller's callback member, not its current value. A handler
    // set after the rows were built, such as by sendRequestsToService, therefore still receives
    // their presses. Once the controller is gone, a press does nothing.
    const auto forward = [self](std::function<void(const QString&)> OfflineLanguagesController::*
                                    callback) {
        return [self, callback](const QString& code) {
            if (!self)
                return;
            if (const auto handler = (*self).*callback)
                handler(code);
        };
    };
    // The rows stand above the stretch that keeps them at the top.
    int position = 0;
    for (const OfflineLanguageInfo& info : offline->languages()) {
        auto* row = new OfflineLanguageRow(m_stackView);
        row->configure(info);
        row->onDownload = forward(&OfflineLanguagesController::onDownloadRequested);
        row->onDelete = forward(&OfflineLanguagesController::onDeleteRequested);
        row->onCancel = forward(&OfflineLanguagesController::onCancelRequested);
        // Inserting at 0, 1, 2, ... keeps the service's order and, in the popover, places every
        // row before the stretch.
        m_stackLayout->insertWidget(position++, row);
        m_rows << row;
    }
}

void OfflineLanguagesController::updateRows() {
    const auto offline = service();
    if (!offline)
        return;
    const QList<OfflineLanguageInfo> languages = offline->languages();
    // Rows and packages are matched by index up to the shorter list. Extra packages get no row
    // until a languagesLoaded event rebuilds the list, and rows already deleted are skipped.
    for (int i = 0; i < m_rows.size() && i < languages.size(); ++i)
        if (OfflineLanguageRow* row = m_rows.at(i))
            row->configure(languages.at(i));
}

void OfflineLanguagesController::viewWillAppear() {
    // One subscription for the controller's life; later showings return here without updating.
    if (m_subscription)
        return;
    const auto offline = service();
    // Without a service nothing is subscribed, so a later showing tries again.
    if (!offline)
        return;
    // Brings the rows up to date with changes made while nothing was listening.
    updateRows();
    m_subscription =
        Subscription(offline, offline->subscribe([this](const OfflineLanguageEvent& event) {
            // A new package list can change the number or order of rows, so they are rebuilt;
            // every other event reconfigures the existing rows.
            if (std::holds_alternative<OfflineLanguageEvent::languagesLoaded>(event.value))
                reloadRows();
            else
                updateRows();
        }));
}

QList<OfflineLanguageRow*> OfflineLanguagesController::rows() const {
    // Only rows that have not been deleted yet.
    QList<OfflineLanguageRow*> out;
    for (const auto& row : m_rows)
        if (row)
            out << row.data();
    return out;
}
