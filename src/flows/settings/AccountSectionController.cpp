/*
 * Shows the signed-in account page. The constructor makes the name label and spinner, and loadView
 * builds the rest, then filters its root's events so that each Show runs viewWillAppear and each
 * resize refits the profile card. viewWillAppear redraws the name, runs the spinner until a
 * profile fetch answers, and replaces the account subscription so that account events redraw the
 * name. The sign-out button passes straight to the account service. The destructor deletes the
 * label and spinner only if no page has taken them.
 */
#include "flows/settings/AccountSectionController.h"

#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "services/account/UserAccountService.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The card is 63% of the page width, as set on each resize in eventFilter.
constexpr qreal kCardWidthFraction = 0.63;
constexpr int kCardInset = 24;
// Height-to-width ratio used when the icon cannot be rendered to measure its real proportions.
constexpr qreal kFallbackAspect = 0.686;

// The profile picture on a rounded card, drawn to the card's width with its
// proportions kept.
class ProfileCard : public QWidget {
public:
    ProfileCard() : m_icon(ImageAssets::image(ImageAssets::profile01())) {
        setObjectName(QStringLiteral("profileCard"));
        applyLayerBackground(this,
                             DynamicColor{quorl::color::primaryTintColor(),
                                          quorl::color::primaryTintColor()},
                             16);
        // An SVG icon names no size of its own: its drawing's proportions
        // come from a large rendering.
        const QPixmap probe = m_icon.isNull() ? QPixmap() : m_icon.pixmap(QSize(1000, 1000));
        // A 1000 x 686 rendering would give 686 / 1000 = 0.686. An empty or null pixmap leaves the
        // fallback in place.
        if (!probe.isNull() && probe.width() > 0)
            m_aspect = qreal(probe.height()) / probe.width();
    }

    // Fits the card to `width`.
    void fitWidth(int width) {
        // For width 400: picture = 400 - 48 = 352, 352 * 0.686 + 0.5 ≈ 241.97, truncated to 241,
        // so the card is 400 x 289. Widths under 48 give picture 0 and a 48 px tall card.
        const int picture = qMax(0, width - 2 * kCardInset);
        setFixedSize(width, int(picture * m_aspect + 0.5) + 2 * kCardInset);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_icon.isNull())
            return;
        QPainter painter(this);
        // QIcon::paint fits the icon into the inset rectangle while keeping its proportions,
        // centred.
        m_icon.paint(&painter, rect().adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset),
                     Qt::AlignCenter);
    }

private:
    QIcon m_icon;
    qreal m_aspect = kFallbackAspect;
};

} // namespace

AccountSectionController::AccountSectionController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_nameLabel(new QLabel), m_spinner(new BusySpinner(nullptr, 16)),
      m_services(std::move(services)) {
    // Both widgets exist before the view does, so the accessors and updateAccountDisplay work
    // before loadView. This list lets the destructor find them.
    m_ownWidgets = {m_nameLabel, m_spinner};
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_nameLabel->setFont(SystemFont::font(24, QFont::DemiBold));
    // A long name wraps rather than pushing the page wider.
    m_nameLabel->setWordWrap(true);
    m_spinner->stopAnimation();
}

AccountSectionController::~AccountSectionController() {
    // The subscription is released before any widget is deleted.
    m_accountSubscription.reset();
    // Made with the controller; the page owns them once it is built.
    for (const QPointer<QWidget>& widget : std::as_const(m_ownWidgets))
        if (widget && !widget->parent())
            delete widget.data();
}

QWidget* AccountSectionController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("accountSection"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(32, 32, 32, 0);
    layout->setSpacing(0);

    // The name stays centred; the spinner hangs at its right.
    LabelColors::apply(m_nameLabel, LabelColors::Level::label);
    auto* nameRow = new QWidget;
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(8);
    auto* balance = new QWidget;
    // The 16 px spacer matches the spinner's 16 px on the other side, which centres the name.
    balance->setFixedWidth(16);
    nameLayout->addWidget(balance);
    nameLayout->addWidget(m_nameLabel, 1);
    QSizePolicy keep = m_spinner->sizePolicy();
    // Keeping the spinner's size while it is hidden keeps the balance even when it disappears.
    keep.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keep);
    nameLayout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(nameRow);
    layout->addSpacing(24);

    auto* card = new ProfileCard;
    m_card = card;
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    m_logoutButton = LayerButton::make(LayerButton::ButtonType::Clear,
                                       localized(Localizable::logOut()));
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setSizing(140, 16);
    layout->addWidget(m_logoutButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    const QPointer<AccountSectionController> self(this);
    connect(m_logoutButton, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->logoutTapped();
    });
    // The root's Show and Resize events drive viewWillAppear and fitWidth through eventFilter
    // below.
    root->installEventFilter(this);
    return root;
}

bool AccountSectionController::eventFilter(QObject* watched, QEvent* event) {
    // Only events of the loaded root are acted on. All events still reach the base filter.
    if (watched == viewIfLoaded()) {
        if (event->type() == QEvent::Show)
            viewWillAppear();
        else if (event->type() == QEvent::Resize && m_card)
            static_cast<ProfileCard*>(m_card)->fitWidth(
                int(viewIfLoaded()->width() * kCardWidthFraction));
    }
    return ViewController::eventFilter(watched, event);
}

void AccountSectionController::viewWillAppear() {
    updateAccountDisplay();
    refreshProfile();
    // The old subscription is dropped before resubscribing, so repeated showings keep only one.
    // With no account service, none remains.
    m_accountSubscription.reset();
    const auto account = m_services.userAccount();
    if (!account)
        return;
    m_accountSubscription = Subscription(
        account, account->subscribe([this](UserAccountEvent) { updateAccountDisplay(); }));
}

void AccountSectionController::updateAccountDisplay() {
    const auto account = m_services.userAccount();
    const auto info = account ? account->accountInfo() : std::nullopt;
    // Shows an em dash when there is no account service or no account info.
    m_nameLabel->setText(info ? info->displayName() : QStringLiteral("\u2014"));
}

void AccountSectionController::refreshProfile() {
    const auto account = m_services.userAccount();
    if (!account)
        return;
    // The spinner is stopped in the callback whatever the result. The QPointer skips that step if
    // the controller is already gone. Without an account service, the spinner never starts.
    m_spinner->startAnimation();
    const QPointer<AccountSectionController> self(this);
    account->fetchProfile([self](const UserAccountProfileResult&) {
        if (self)
            self->m_spinner->stopAnimation();
    });
}

void AccountSectionController::logoutTapped() {
    if (const auto account = m_services.userAccount())
        account->logout();
}
