/*
 * Runs the settings window: a fixed-size root split into a sidebar of section entries and a right
 * container that shows one section page at a time. A click on an entry, or Up and Down on the
 * focused one, calls selectSection. That updates the entries' selection and focus and replaces the
 * current page with a new controller from makeSectionController. The account section shows the
 * account page when the user is signed in, and otherwise a login form that can swap itself for a
 * sign-up form and back; account change events rebuild it while it is selected. The file also
 * holds shared form pieces, e-mail and password checks, and the links to site pages.
 */
#include "flows/settings/SettingsController.h"

#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "core/AppConstants.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/VersionText.h"
#include "commonui/views/ViewCommon.h"
#include "flows/settings/AccountForm.h"
#include "flows/settings/AccountSectionController.h"
#include "flows/settings/GeneralSectionController.h"
#include "flows/settings/KeyboardShortcutsSectionController.h"
#include "flows/settings/LoginSectionController.h"
#include "flows/settings/OfflineTranslationSectionController.h"
#include "flows/settings/SectionBuilders.h"
#include "flows/settings/SignupSectionController.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/account/UserAccountService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <array>


namespace {

// One radius serves both the selected entry's rounded fill and its focus ring.
constexpr qreal kCornerRadius = 6;

// Each row pairs a function returning the title's string resource with the symbol name of its
// icon; titles are localized only when the sidebar is built.
struct SectionEntry {
    LocalizedStringResource (*title)();
    const char* symbolName;
};

// The order must follow the SettingsSection values: an entry's position is its index, which
// selectSection and makeSectionController treat as a SettingsSection.
const std::array<SectionEntry, kSettingsSectionCount> kSections{{
    {&Localizable::account, SymbolName::personCropCircle},
    {&Localizable::general, SymbolName::gearshape},
    {&Localizable::keyboardShortcuts, SymbolName::keyboard},
    {&Localizable::offlineTranslation, SymbolName::arrowDownCircle},
}};

} // namespace

// MARK: - Sidebar entry

SidebarButton::SidebarButton(const QString& title, const QString& symbolName, int index,
                             QWidget* parent)
    : QWidget(parent), m_iconView(new QLabel(this)), m_label(new QLabel(title, this)),
      m_symbolName(symbolName), m_index(index) {
    setObjectName(QStringLiteral("sidebarEntry"));
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // Entries start outside the Tab chain; setSelected makes the selected entry the one Tab stop.
    setFocusPolicy(Qt::NoFocus);
    // The ring is filled with the primary colour while the entry is selected and with a default
    // QColor otherwise, and the lambda is evaluated each time it is called.
    FocusRing::attach(this, kCornerRadius)->setFill([this] {
        return m_isSelected ? quorl::color::primaryColor() : QColor();
    });

    // A fixed 20 px icon column keeps the labels of all entries lined up, whatever each icon's
    // width.
    m_iconView->setFixedWidth(20);
    m_iconView->setAlignment(Qt::AlignCenter);
    m_iconView->setAccessibleDescription(title);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(SystemFont::font(13, QFont::Medium));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(m_iconView);
    layout->addWidget(m_label, 1);
    updateAppearance();
    // The icon and text tints are recomputed at each appearance change; using this widget as the
    // context ends the connection when the widget is destroyed.
    connect(&platform::Appearance::instance(), &platform::Appearance::changed, this,
            [this] { updateAppearance(); });
}

void SidebarButton::setSelected(bool selected) {
    m_isSelected = selected;
    // Only the selected entry is a Tab stop: the arrows reach the others.
    setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
    updateAppearance();
    update();
}

void SidebarButton::updateAppearance() {
    const QColor tint = m_isSelected ? QColor(Qt::white)
                                     : LabelColors::color(LabelColors::Level::secondary);
    const QIcon icon = ImageAssets::symbol(m_symbolName, tint);
    // A null icon leaves the icon view empty instead of showing a pixmap.
    m_iconView->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(15, 15)));
    // White text sits on the primary-coloured fill of the selected entry; the others use the label
    // colour.
    if (m_isSelected)
        SettingsUI::setTextColor(m_label, Qt::white);
    else
        SettingsUI::setTextColor(m_label, LabelColors::color(LabelColors::Level::label));
}

void SidebarButton::paintEvent(QPaintEvent*) {
    // Unselected entries paint nothing themselves; only the selected one gets the rounded fill.
    if (!m_isSelected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, quorl::color::primaryColor());
}

void SidebarButton::mouseReleaseEvent(QMouseEvent* event) {
    // The click counts only if the button is released inside the entry, so dragging off the entry
    // before releasing does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        handleClick();
}

void SidebarButton::handleClick() {
    if (action)
        action(this);
}

void SidebarButton::keyPressEvent(QKeyEvent* event) {
    // Up gives -1, Down gives +1, and any other key gives 0.
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    // A non-arrow key, or an arrow pressed with any modifier other than the keypad flag, goes to
    // QWidget's handling; keypad arrows still step.
    if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The arrow is accepted even when no handler is set, so it never reaches the parent.
    event->accept();
    if (onArrowKey)
        onArrowKey(step);
}

// MARK: - Settings controller

SettingsController::SettingsController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

SettingsController::~SettingsController() = default;

QWidget* SettingsController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("settings"));
    return root;
}

void SettingsController::viewDidLoad() {
    ViewController::viewDidLoad();
    QWidget* root = view();
    // The title is set only when the view sits inside a separate top-level window.
    if (QWidget* window = root->window(); window && window != root)
        window->setWindowTitle(QStringLiteral("Quorindel: ") + localized(Localizable::settings()));
    // Each opening of the settings view sends one "Click: Settings" event.
    captureAnalytics(QStringLiteral("Click: Settings"));
    setupWindowBackground(this);
    // The page has one fixed size: kSidebarWidth goes to the sidebar, 1 px to the separator, and
    // the rest to the right container.
    root->setFixedSize(kWidth, kHeight);
    buildLayout(root);
    // The view is loaded at this point, so selecting the account section builds its page at once.
    selectSection(static_cast<int>(SettingsSection::account));
    // Without an account service no account events arrive, so the account section changes only
    // when it is selected again.
    if (const auto account = m_services.userAccount())
        m_accountSubscription = Subscription(
            account, account->subscribe([this](UserAccountEvent event) { handleAccountEvent(event); }));
}

void SettingsController::buildLayout(QWidget* root) {
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(16, 24, 16, 16);
    sidebarLayout->setSpacing(2);
    layout->addWidget(sidebar);

    // The separator sits in a holder 1 px wide with 8 px vertical margins, so the line stops short
    // of the top and bottom; makeSeparator's fixed 1 px height is undone so the line can stretch
    // vertically.
    auto* separatorHolder = new QWidget;
    auto* separatorLayout = new QVBoxLayout(separatorHolder);
    separatorLayout->setContentsMargins(0, 8, 0, 8);
    auto* separator = SettingsUI::makeSeparator();
    separator->setObjectName(QStringLiteral("sidebarSeparator"));
    separator->setFixedWidth(1);
    separator->setMinimumHeight(1);
    separator->setMaximumHeight(QWIDGETSIZE_MAX);
    separatorLayout->addWidget(separator);
    separatorHolder->setFixedWidth(1);
    layout->addWidget(separatorHolder);

    m_rightContainer = new QWidget;
    m_rightContainer->setObjectName(QStringLiteral("rightContainer"));
    auto* rightLayout = new QVBoxLayout(m_rightContainer);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rightContainer, 1);

    // The entries' callbacks check this guarded pointer and do nothing once the controller is
    // gone.
    const QPointer<SettingsController> self(this);
    for (int i = 0; i < kSettingsSectionCount; ++i) {
        auto* entry = new SidebarButton(localized(kSections[size_t(i)].title()),
                                        QLatin1String(kSections[size_t(i)].symbolName), i);
        // sender->index() is the entry's position in kSections.
        entry->action = [self](SidebarButton* sender) {
            if (self && sender)
                self->selectSection(sender->index());
        };
        // i is captured per entry; Down on the last entry gives i + 1 == kSettingsSectionCount,
        // which fails the check.
        entry->onArrowKey = [self, i](int step) {
            // As in a list: no wrapping round at either end.
            if (self && i + step >= 0 && i + step < kSettingsSectionCount)
                self->selectSection(i + step);
        };
        m_sectionButtons << entry;
        sidebarLayout->addWidget(entry);
    }
    sidebarLayout->addStretch(1);
    // The footer goes after the stretch, so it sits at the bottom of the sidebar.
    addVersionFooter(sidebar, sidebarLayout);
}

void SettingsController::addVersionFooter(QWidget*, QLayout* layout) {
    // buildLayout passes the sidebar's QVBoxLayout, so the cast holds for that caller.
    auto* box = static_cast<QVBoxLayout*>(layout);
    m_versionLabel = new QLabel(applicationVersionText());
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setAlignment(Qt::AlignHCenter);
    m_versionLabel->setFont(SystemFont::font(11));
    LabelColors::apply(m_versionLabel, LabelColors::Level::secondary);
    box->addWidget(m_versionLabel, 0, Qt::AlignHCenter);
    box->addSpacing(6);

    m_updatesButton = new QPushButton(localized(Localizable::checkForUpdates()));
    m_updatesButton->setObjectName(QStringLiteral("checkForUpdates"));
    m_updatesButton->setFont(SystemFont::font(11));
    SettingsUI::showKeyboardFocus(m_updatesButton);
    const QPointer<SettingsController> self(this);
    // The button only leads to the checkForUpdatesRequested signal; whatever is connected to it
    // does the check.
    connect(m_updatesButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->checkForUpdates();
    });
    box->addWidget(m_updatesButton, 0, Qt::AlignHCenter);
}

void SettingsController::selectSection(int index) {
    // Indexes outside the table are dropped before any state changes.
    if (index < 0 || index >= kSettingsSectionCount)
        return;
    m_selectedIndex = index;
    if (index == static_cast<int>(SettingsSection::account))
        captureAnalytics(QStringLiteral("Click: Account"));
    // The focus in the sidebar moves with the selection.
    bool sidebarHadFocus = false;
    // Focus is read before setSelected runs, because that call takes the old entry out of the Tab
    // chain; if any entry had the focus, it moves to the newly selected entry.
    for (SidebarButton* entry : std::as_const(m_sectionButtons))
        sidebarHadFocus = sidebarHadFocus || entry->hasFocus();
    for (SidebarButton* entry : std::as_const(m_sectionButtons)) {
        entry->setSelected(entry->index() == index);
        if (sidebarHadFocus && entry->index() == index)
            entry->setFocus(Qt::OtherFocusReason);
    }
    // Before the view loads, only the index and the entries change; after that, every call builds
    // a new page, even for the section already shown, and this is how account changes rebuild it.
    if (isViewLoaded())
        showSectionController(makeSectionController(index));
}

// Each call builds a new login form; its sign-up callback builds a sign-up form whose back
// callback calls makeLoginForm again, so each switch shows a new page and showSectionController
// disposes of the old one.
ViewController* SettingsController::makeLoginForm() {
    const QPointer<SettingsController> self(this);
    auto* login = new LoginSectionController(m_services);
    login->onSignup = [self] {
        if (!self)
            return;
        auto* signup = new SignupSectionController(self->m_services);
        signup->onBack = [self] {
            if (self)
                self->showSectionController(self->makeLoginForm());
        };
        self->showSectionController(signup);
    };
    return login;
}

// The index is converted back to a SettingsSection, in the order of kSections.
ViewController* SettingsController::makeSectionController(int index) {
    switch (SettingsSection(index)) {
    case SettingsSection::account: {
        const auto account = m_services.userAccount();
        // Any state other than loggedIn, or a missing account service, leads to the login form.
        if (account && account->state() == UserAccountState::loggedIn)
            return new AccountSectionController(m_services);
        return makeLoginForm();
    }
    case SettingsSection::general:
        return new GeneralSectionController(m_services);
    case SettingsSection::keyboardShortcuts:
        return new KeyboardShortcutsSectionController(m_services);
    case SettingsSection::offlineTranslation:
        return new OfflineTranslationSectionController(m_services);
    }
    // Reached only for a value outside the listed enum cases; showSectionController ignores null.
    return nullptr;
}

void SettingsController::showSectionController(ViewController* controller) {
    if (!controller || !m_rightContainer)
        return;
    // The old page's widget is taken out of the view first, and then its controller is detached
    // from this one.
    if (ViewController* current = m_currentSectionController) {
        if (QWidget* page = current->viewIfLoaded())
            removeFromSuperview(page);
        current->removeFromParentController();
        // Later: the old page may be the one whose button asked for this.
        current->deleteLater();
    }
    addChildController(controller);
    // Making this controller the QObject parent as well means a page not yet deleted is destroyed
    // along with it.
    controller->setParent(this);
    // The right container's layout holds one loaded page at a time, because the previous page was
    // removed above.
    m_rightContainer->layout()->addWidget(controller->view());
    controller->view()->show();
    m_currentSectionController = controller;
}

void SettingsController::handleAccountEvent(UserAccountEvent event) {
    // Only changed events matter; all other events are ignored.
    if (event != UserAccountEvent::changed)
        return;
    // Rebuilding the selected account section swaps between the login form and the account page;
    // if another section is selected, the new state shows the next time account is selected.
    if (m_selectedIndex == static_cast<int>(SettingsSection::account))
        selectSection(m_selectedIndex);
}

void SettingsController::checkForUpdates() {
    Q_EMIT checkForUpdatesRequested();
}

void SettingsController::captureAnalytics(const QString& event) const {
    if (const auto analytics = m_services.analytics())
        analytics->capture(event, {});
}

std::optional<QUrl> SettingsController::sitePage(const QString& path) const {
    // The path is joined to the configured site address by plain string concatenation.
    const QUrl url(m_services.appConfig()->siteURL() + path);
    // A malformed result, or one without a scheme or host, gives nullopt, and the callers then
    // open nothing.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void SettingsController::openTerms() {
    if (const auto url = sitePage(QStringLiteral("/terms-of-service/")))
        QDesktopServices::openUrl(*url);
}

void SettingsController::openPrivacy() {
    if (const auto url = sitePage(QStringLiteral("/privacy-policy/")))
        QDesktopServices::openUrl(*url);
}

// MARK: - Form pieces

QLabel* SettingsController::makeLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(14, QFont::Bold));
    LabelColors::apply(label, LabelColors::Level::label);
    return label;
}

QWidget* SettingsController::makeFieldContainer(QLineEdit* field, const QString& placeholder) {
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setFont(SystemFont::font(14));
    // The macOS-only focus rectangle is turned off; the underline is the field's only mark.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // No background and no frame: the underline is the field's only mark.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                        "padding: 0; }"));

    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("fieldContainer"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(field);
    // The underline reuses the separator widget, so it is 1 px high and drawn in the separator
    // colour.
    auto* underline = SettingsUI::makeSeparator();
    underline->setObjectName(QStringLiteral("underline"));
    layout->addWidget(underline);
    return container;
}

QWidget* SettingsController::makeTermsFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("termsFooter"));
    auto* lines = new QVBoxLayout(footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);

    auto* first = new QLabel(localized(Localizable::acceptingTerms()));
    first->setTextFormat(Qt::PlainText);
    first->setAlignment(Qt::AlignHCenter);
    first->setFont(SystemFont::font(11));
    LabelColors::apply(first, LabelColors::Level::secondary);
    lines->addWidget(first, 0, Qt::AlignHCenter);

    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    // The links' own room for the focus ring makes the spaces between.
    second->setSpacing(0);
    auto* terms = AccountForm::makeLinkButton(localized(Localizable::termsAndConditions()), 11, false);
    terms->setObjectName(QStringLiteral("termsLink"));
    auto* andLabel = new QLabel(localized(Localizable::and_()));
    andLabel->setTextFormat(Qt::PlainText);
    andLabel->setFont(SystemFont::font(11));
    LabelColors::apply(andLabel, LabelColors::Level::secondary);
    auto* privacy = AccountForm::makeLinkButton(localized(Localizable::privacyPolicy()), 11, false);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    const QPointer<SettingsController> self(this);
    // With the footer as context, these connections end when the footer is destroyed, and the
    // guarded pointer covers the case where the controller goes first.
    connect(terms, &QPushButton::clicked, footer, [self] {
        if (self)
            self->openTerms();
    });
    connect(privacy, &QPushButton::clicked, footer, [self] {
        if (self)
            self->openPrivacy();
    });
    second->addWidget(terms);
    second->addWidget(andLabel);
    second->addWidget(privacy);
    lines->addLayout(second);
    // Centres the row of links under the first line.
    lines->setAlignment(second, Qt::AlignHCenter);
    return footer;
}

std::optional<QString> SettingsController::validateEmail(const QString& email) const {
    // The checks run in order, so an empty address gets the enter-your-email message rather than
    // the format message.
    if (email.isEmpty())
        return localized(Localizable::enterYourEmail());
    if (!email.contains(u'@') || !email.contains(u'.'))
        return localized(Localizable::enterValidEmail());
    return std::nullopt;
}

std::optional<QString> SettingsController::validatePassword(const QString& password) const {
    if (password.isEmpty())
        return localized(Localizable::enterYourPassword());
    int characters = 0;
    // Length is counted in grapheme clusters, not UTF-16 units, so a character built from several
    // code points counts once; each step to the next boundary adds one cluster.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, password);
    while (finder.toNextBoundary() != -1)
        ++characters;
    if (characters < 8)
        return localized(Localizable::passwordMinLength());
    bool letter = false;
    bool digit = false;
    // Classification runs per code point after conversion to UCS-4, so a surrogate pair counts as
    // one character, and combining marks count as letters.
    for (const uint codePoint : password.toUcs4()) {
        switch (QChar::category(char32_t(codePoint))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            letter = true;
            break;
        case QChar::Number_DecimalDigit:
            digit = true;
            break;
        default:
            break;
        }
    }
    // Both a letter and a decimal digit are required; "abcdefgh" passes the eight-character check
    // but fails here, as does "12345678".
    if (!letter || !digit)
        return localized(Localizable::passwordLettersAndNumbers());
    return std::nullopt;
}
