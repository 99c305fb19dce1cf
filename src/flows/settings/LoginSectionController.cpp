/*
 * Runs the sign-in form: email and password fields, a restore-password link, a sign-in button with
 * a spinner and a message line, and a link to the sign-up form. The fields and message label are
 * made with the controller, so they exist before the page is built. Sign-in and password reset
 * both check the email through the form host, show the spinner, and call the account service.
 * Their replies are guarded so they do nothing once the controller is gone.
 */
#include "flows/settings/LoginSectionController.h"

#include "core/AnalyticsService.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/settings/AccountForm.h"
#include "flows/settings/AuthFormHost.h"
#include "flows/settings/SectionBuilders.h"
#include "resources/Localizable.h"
#include "services/account/UserAccountService.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginSectionController::LoginSectionController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_emailField(new QLineEdit), m_passwordField(new QLineEdit),
      m_services(std::move(services)) {
    m_messageLabel = AccountForm::makeMessageLabel(2);
    // These widgets have no parent until loadView places them. The list lets the destructor delete
    // the ones that were never placed.
    m_ownWidgets = {m_emailField, m_passwordField, m_messageLabel};
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
}

LoginSectionController::~LoginSectionController() {
    // Made with the controller; the page owns them once it is built.
    AccountForm::deleteUnparented(m_ownWidgets);
}

QWidget* LoginSectionController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("loginForm"));
    QWidget* column = AccountForm::makeColumn(root);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AuthFormHost* host = AccountForm::hostOf(this);

    AccountForm::addTitle(layout, localized(Localizable::quorindelAccount()));
    AccountForm::addField(layout, host, localized(Localizable::email()), m_emailField);
    layout->addSpacing(20);
    AccountForm::addField(layout, host, localized(Localizable::password()), m_passwordField);
    layout->addSpacing(8);

    m_restoreButton = new QPushButton(localized(Localizable::restorePassword()));
    m_restoreButton->setObjectName(QStringLiteral("restorePassword"));
    m_restoreButton->setFlat(true);
    m_restoreButton->setCursor(Qt::PointingHandCursor);
    m_restoreButton->setFont(SystemFont::font(12));
    AccountForm::followTextColor(m_restoreButton, [] {
        return LabelColors::color(LabelColors::Level::secondary);
    });
    SettingsUI::showKeyboardFocus(m_restoreButton);
    layout->addWidget(m_restoreButton, 0, Qt::AlignRight);
    layout->addSpacing(30);

    m_actionButton = AccountForm::addActionButton(layout, localized(Localizable::signIn()),
                                                  QStringLiteral("signInButton"));
    m_spinner = AccountForm::addMessageAndSpinner(layout, m_messageLabel);
    m_signupButton =
        AccountForm::addSwitchRow(layout, localized(Localizable::dontHaveAccount()),
                                  localized(Localizable::createNow()), QStringLiteral("createNow"));

    // Without a host the footer is an empty widget, and the layout keeps the same structure.
    QWidget* footer = host ? host->makeTermsFooter() : new QWidget;
    layout->addWidget(footer, 0, Qt::AlignHCenter);

    AccountForm::makeKeyLoop({m_emailField, m_passwordField});

    const QPointer<LoginSectionController> self(this);
    const auto call = [self](void (LoginSectionController::*action)()) {
        return [self, action] {
            if (self)
                ((*self).*action)();
        };
    };
    // Each click goes through the guarded `call`, so a click after the controller is destroyed
    // does nothing.
    connect(m_actionButton, &QPushButton::clicked, this, call(&LoginSectionController::loginTapped));
    connect(m_restoreButton, &QPushButton::clicked, this,
            call(&LoginSectionController::restorePasswordTapped));
    connect(m_signupButton, &QPushButton::clicked, this,
            call(&LoginSectionController::signupTapped));
    // Return in either field is the sign-in button's key; a disabled
    // button ignores it.
    for (QLineEdit* edit : {m_emailField, m_passwordField})
        connect(edit, &QLineEdit::returnPressed, this, [self] {
            if (self && self->m_actionButton->isEnabled())
                self->loginTapped();
        });
    return root;
}

void LoginSectionController::showMessage(const QString& text, const QColor& color) {
    AccountForm::showMessage(m_messageLabel, text, color);
}

void LoginSectionController::setLoading(bool loading) {
    // The sign-in button and both fields go with the spinner, so the form cannot be edited or sent
    // again while a request runs.
    AccountForm::setLoading({m_actionButton, m_emailField, m_passwordField}, m_spinner, loading);
}

// With no form host no check is made and the email is accepted. When the host returns a message,
// it is shown in the failure color and the email counts as rejected.
bool LoginSectionController::rejectsEmail(const QString& email) {
    if (AuthFormHost* host = AccountForm::hostOf(this))
        if (const auto message = host->validateEmail(email)) {
            showMessage(*message, AccountForm::failureColor());
            return true;
        }
    return false;
}

// The email is trimmed of spaces and tabs; the password is taken exactly as typed. The checks run
// in a fixed order: email first, then an empty password. Each failure shows its message and sends
// nothing.
void LoginSectionController::loginTapped() {
    const QString email = AccountForm::trimSpacesAndTabs(m_emailField->text());
    const QString password = m_passwordField->text();
    if (rejectsEmail(email))
        return;
    if (password.isEmpty()) {
        showMessage(localized(Localizable::enterYourPassword()), AccountForm::failureColor());
        return;
    }
    const auto account = m_services.userAccount();
    // Without an account service the tap does nothing and shows no message.
    if (!account)
        return;
    // The old message is hidden before the request, so a stale error is not left on screen while
    // the spinner runs.
    m_messageLabel->hide();
    setLoading(true);
    const QPointer<LoginSectionController> self(this);
    account->login(email, password, [self](std::optional<UserAccountError> error) {
        if (!self)
            return;
        self->setLoading(false);
        // Success shows no message here; only a failure puts the service's error text in the
        // message line.
        if (error)
            self->showMessage(error->message, AccountForm::failureColor());
    });
}

void LoginSectionController::restorePasswordTapped() {
    // The analytics event is sent before the email is checked, so it is counted even when the
    // email is then rejected.
    if (const auto analytics = m_services.analytics())
        analytics->capture(QStringLiteral("Click: Forgot Password"), {});
    const QString email = AccountForm::trimSpacesAndTabs(m_emailField->text());
    // A reset needs only a valid email; the password field is not read.
    if (rejectsEmail(email))
        return;
    const auto account = m_services.userAccount();
    if (!account)
        return;
    m_messageLabel->hide();
    setLoading(true);
    const QPointer<LoginSectionController> self(this);
    account->requestPasswordReset(email, [self](std::optional<UserAccountError> error) {
        if (!self)
            return;
        self->setLoading(false);
        if (error)
            self->showMessage(error->message, AccountForm::failureColor());
        else
            self->showMessage(localized(Localizable::passwordResetSent()),
                              AccountForm::successColor());
    });
}

// Does nothing when no sign-up handler is set.
void LoginSectionController::signupTapped() {
    if (onSignup)
        onSignup();
}
