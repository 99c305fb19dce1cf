/*
 * Builds the bottom info bar and keeps it in step with the appearance and with who is signed in.
 * loadView lays out a left group holding the logo button, a stretch, and a right group holding a
 * plain promo label and an underlined link button. viewDidLoad then fills in the texts, picks the
 * logo, styles the link, inserts the sign-in button into the left group and wires the clicks. An
 * event filter on the bar redoes the logo and link styling on layout and palette events. didAttach
 * subscribes to the account service to show or hide sign-in, and didDetach drops that
 * subscription.
 */
#include "flows/bars/InfoBarController.h"

#include "core/AppConfig.h"
#include "commonui/views/TooltipPanel.h"
#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/ViewCommon.h"
#include "flows/bars/BarView.h"
#include "commonui/flow/SettingsSection.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "services/account/UserAccountService.h"
#include "commonui/flow/RootHost.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kTextPixelSize = 11;
constexpr QSize kLogoSize(90, 18);
constexpr int kSignInHeight = 20;
// Side margin around overlay content: the ring's width plus two pixels, so the ring is drawn
// beside the content rather than on it.
constexpr int kRingRoom = FocusRing::kWidth + 2;

// A flat button that shows `content` (which lets the clicks through),
// reached with Tab.
QPushButton* infoOverlayButton(QWidget* content) {
    // Created without a parent; the caller's layout takes ownership when it adds the button.
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // With Tab focus only, a mouse click does not move keyboard focus onto the button; only Tab
    // reaches it.
    button->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(button, 4);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    // The content ignores the mouse, so presses fall through to the button and emit clicked.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(button);
    // Room for the focus ring round the content rather than over it; above
    // and below only the ring's own width, which the bar's height allows.
    layout->setContentsMargins(kRingRoom, FocusRing::kWidth, kRingRoom, FocusRing::kWidth);
    layout->addWidget(content);
    return button;
}

} // namespace

InfoBarController::InfoBarController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

InfoBarController::~InfoBarController() {
    // Ends the account subscription, the same as a detach, before the members go away.
    didDetach();
}

std::shared_ptr<UserAccountService> InfoBarController::accounts() const {
    // May be null when no account service is provided; every caller checks for it.
    return m_services.userAccount();
}

QWidget* InfoBarController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("infoBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);

    m_logoImage = new QLabel;
    m_logoImage->setFixedSize(kLogoSize);
    m_logoImage->setScaledContents(false);
    // The label sits inside a focusable overlay button; m_logoImage keeps the label itself so
    // updateLogo can swap its pixmap.
    m_logoButton = infoOverlayButton(m_logoImage);
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    setCustomTooltip(m_logoButton, localized(Localizable::tooltipOpenWebsite()));
    // Matches the margins set in infoOverlayButton: the button is (90 + 2·kRingRoom) by (18 +
    // 2·FocusRing::kWidth), so the 90×18 logo is never squeezed.
    m_logoButton->setFixedSize(kLogoSize + QSize(2 * kRingRoom, 2 * FocusRing::kWidth));

    m_leftBar = new QHBoxLayout;
    m_leftBar->setSpacing(12);
    m_leftBar->addWidget(m_logoButton, 0, Qt::AlignVCenter);
    row->addLayout(m_leftBar);
    // The stretch pushes the right group to the far end of the bar.
    row->addStretch(1);

    m_tryLabel = new QLabel;
    m_tryLabel->setTextFormat(Qt::PlainText);
    setFontPixelSize(m_tryLabel, kTextPixelSize);
    LabelColors::apply(m_tryLabel, LabelColors::Level::secondary);
    m_productListLabel = new QLabel;
    m_productListLabel->setTextFormat(Qt::PlainText);
    // The text colour comes from WindowText, so styleProductListLink can recolour the link by
    // changing only that palette entry.
    m_productListLabel->setForegroundRole(QPalette::WindowText);
    setFontPixelSize(m_productListLabel, kTextPixelSize);
    m_productListButton = infoOverlayButton(m_productListLabel);
    m_productListButton->setObjectName(QStringLiteral("productListButton"));

    m_rightBar = new QHBoxLayout;
    m_rightBar->setSpacing(6);
    m_rightBar->addWidget(m_tryLabel, 0, Qt::AlignVCenter);
    m_rightBar->addWidget(m_productListButton, 0, Qt::AlignVCenter);
    row->addLayout(m_rightBar);
    return bar;
}

void InfoBarController::viewDidLoad() {
    ViewController::viewDidLoad();
    m_tryLabel->setText(localized(Localizable::Tryournatural()));
    m_productListLabel->setText(localized(Localizable::SeeproductList()));
    // These read view()->palette() and the label texts, so they run here, after loadView built the
    // widgets and the texts were set.
    updateLogo();
    styleProductListLink();
    // Needs m_leftBar from loadView; updateAccountState then decides whether the new button is
    // visible.
    addSignInButton();
    updateAccountState();

    // The handlers hold a QPointer and check it, so a click that arrives after destruction does
    // nothing.
    const QPointer<InfoBarController> self(this);
    connect(m_logoButton, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->logoButtonPressed();
    });
    connect(m_productListButton, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->productListButtonPressed();
    });
    // The logo and the link follow the appearance at the next layout pass
    // and whenever the palette changes. (The bar takes a new appearance's
    // palette after the application announces it, so it listens here and
    // not to that announcement.)
    view()->installEventFilter(this);
}

bool InfoBarController::eventFilter(QObject* watched, QEvent* event) {
    // Only events on the bar itself trigger restyling; events for other watched objects just go on
    // to the base filter.
    if (watched == viewIfLoaded()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::LayoutRequest ||
            type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange ||
            type == QEvent::StyleChange) {
            updateLogo();
            styleProductListLink();
        }
    }
    return ViewController::eventFilter(watched, event);
}

void InfoBarController::updateLogo() {
    if (!m_logoImage)
        return;
    // The choice follows the bar's palette, which the filter above watches for changes.
    const bool dark = platform::Appearance::isDarkPalette(view()->palette());
    // The light drawing stands on dark backgrounds, the dark one on light.
    const ImageAssets::ImageResource logo =
        dark ? ImageAssets::quorindelLogoLight() : ImageAssets::quorindelLogoDark();
    // The same logo as already shown: the pixmap is not reloaded on each resize or layout pass.
    if (logo.name == m_logoName)
        return;
    m_logoName = logo.name;
    const QIcon image = ImageAssets::image(logo);
    // A missing image clears the pixmap. Otherwise it is rendered at the label's device pixel
    // ratio so it stays sharp on high-density screens.
    m_logoImage->setPixmap(image.isNull() ? QPixmap()
                                          : image.pixmap(kLogoSize, m_logoImage->devicePixelRatioF()));
}

void InfoBarController::styleProductListLink() {
    // Nothing to do before viewDidLoad sets the text, since the button's size below depends on it.
    if (!m_productListLabel || m_productListLabel->text().isEmpty())
        return;
    QFont font = m_productListLabel->font();
    // The font is set only when the underline is missing, so repeated calls from the event filter
    // do not keep resetting it.
    if (!font.underline()) {
        font.setUnderline(true);
        m_productListLabel->setFont(font);
    }
    // The button that holds the label follows its text's width.
    if (m_productListButton)
        m_productListButton->setMinimumSize(m_productListLabel->sizeHint() +
                                            QSize(2 * kRingRoom, 2 * kRingRoom));
    // The bar's palette, not the label's: when the appearance switches, the
    // bar hears of it before its children take the new colours.
    const QColor link = view()->palette().color(QPalette::Active, QPalette::Link);
    // The palette is replaced only when the colour differs, for the same reason as the font check
    // above.
    if (m_productListLabel->palette().color(QPalette::WindowText) != link) {
        QPalette colours = m_productListLabel->palette();
        colours.setColor(QPalette::WindowText, link);
        m_productListLabel->setPalette(colours);
    }
}

void InfoBarController::addSignInButton() {
    const QString title = localizedUppercased(Localizable::signIn());
    // Both DynamicColor entries hold the same primary colour, and the title is always white.
    const QColor primary = quorl::color::primaryColor();
    auto* button = new LayerButton(title, DynamicColor{primary, primary},
                                   DynamicColor{Qt::white, Qt::white});
    button->setObjectName(QStringLiteral("signInButton"));
    QFont font = button->font();
    font.setPixelSize(kTextPixelSize);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setFixedHeight(kSignInHeight);
    button->setCursor(Qt::PointingHandCursor);
    const QPointer<InfoBarController> self(this);
    connect(button, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->signInPressed();
    });
    m_signInButton = button;
    // Right after the first view of the left group when it has two or more,
    // else at its end.
    const int position = m_leftBar->count() >= 2 ? 1 : m_leftBar->count();
    m_leftBar->insertWidget(position, button, 0, Qt::AlignVCenter);
}

void InfoBarController::updateAccountState() {
    const auto service = accounts();
    // A missing service counts as signed out, so the button then shows.
    const bool signedOut = !service || service->state() == UserAccountState::loggedOut;
    if (m_signInButton)
        m_signInButton->setVisible(signedOut);
}

void InfoBarController::didAttach() {
    // A second attach without a detach keeps the existing subscription instead of adding another.
    if (m_accountSubscription)
        return;
    const auto service = accounts();
    if (!service)
        return;
    const QPointer<InfoBarController> self(this);
    // The state is read on the next turn, after the service's notify.
    m_accountSubscription = Subscription(service, service->subscribe([self](UserAccountEvent) {
        // The event is ignored. updateAccountState is queued on the application's event loop, and
        // the QPointer skips it if the controller was destroyed before it runs.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->updateAccountState();
            },
            Qt::QueuedConnection);
    }));
}

void InfoBarController::didDetach() {
    // After this isObservingAccount is false, and the next didAttach subscribes again.
    m_accountSubscription.reset();
}

QUrl InfoBarController::siteURL() const {
    // Read from the app config on each call, so a changed setting applies to the next click.
    return QUrl(m_services.appConfig()->siteURL());
}

QUrl InfoBarController::productListURL() const {
    // The path is appended to the site string as is.
    return QUrl(m_services.appConfig()->siteURL() + QStringLiteral("/all-products/"));
}

void InfoBarController::logoButtonPressed() {
    const QUrl url = siteURL();
    // Only a valid, absolute URL goes to the desktop; anything else makes the click do nothing.
    if (url.isValid() && !url.isRelative())
        QDesktopServices::openUrl(url);
}

void InfoBarController::productListButtonPressed() {
    const QUrl url = productListURL();
    if (url.isValid() && !url.isRelative())
        QDesktopServices::openUrl(url);
}

void InfoBarController::signInPressed() {
    // The root view controller that holds the bar.
    for (ViewController* holder = parentController(); holder;
         holder = holder->parentController())
        if (auto* host = dynamic_cast<RootHost*>(holder)) {
            host->openSettings(SettingsSection::account);
            return;
        }
}
