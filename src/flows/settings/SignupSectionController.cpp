/*
 * Shows the sign-up form in the settings window and sends a registration to the account service.
 * The constructor makes the fields and the message label; loadView places them on a page with the
 * host's field containers and terms footer, and wires the button, the sign-in link and Return in
 * each field. signupTapped checks the username here and the email and then the password through
 * the host, shows the loading state, and registerAccount's callback ends it and shows any error.
 * The callbacks hold a QPointer, so they do nothing once the controller is gone.
 */
#include "flows/settings/SignupSectionController.h"

#include "resources/Localized.h"
#include "flows/settings/AccountForm.h"
#include "flows/settings/AuthFormHost.h"
#include "resources/Localizable.h"
#include "services/account/UserAccountService.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignupSectionController::SignupSectionController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_usernameField(new QLineEdit), m_emailField(new QLineEdit),
      m_passwordField(new QLineEdit), m_messageLabel(AccountForm::makeMessageLabel(0)),
      m_services(std::move(services)) {
    // Collected for the destructor, which deletes the ones that never got a parent.
    m_ownWidgets = {m_usernameField, m_emailField, m_passwordField, m_messageLabel};
    m_usernameField->setObjectName(QStringLiteral("usernameField"));
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
}

SignupSectionController::~SignupSectionController() {
    // Made with the controller; the page owns them once it is built.
    AccountForm::deleteUnparented(m_ownWidgets);
}

QWidget* SignupSectionController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("signupForm"));
    QWidget* column = AccountForm::makeColumn(root);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AuthFormHost* host = AccountForm::hostOf(this);

    AccountForm::addTitle(layout, localized(Localizable::creatingAccount()));
    AccountForm::addField(layout, host, localized(Localizable::username()), m_usernameField);
    layout->addSpacing(20);
    AccountForm::addField(layout, host, localized(Localizable::email()), m_emailField);
    layout->addSpacing(20);
    AccountForm::addField(layout, host, localized(Localizable::password()), m_passwordField);
    layout->addSpacing(36);

    m_actionButton = AccountForm::addActionButton(layout, localized(Localizable::createAccount()),
                                                  QStringLiteral("createAccountButton"));
    m_spinner = AccountForm::addMessageAndSpinner(layout, m_messageLabel);
    m_signInButton =
        AccountForm::addSwitchRow(layout, localized(Localizable::doYouHaveAccount()),
                                  localized(Localizable::signIn()), QStringLiteral("signInLink"));

    // With no host, an empty widget takes the footer's place.
    QWidget* footer = host ? host->makeTermsFooter() : new QWidget;
    layout->addWidget(footer, 0, Qt::AlignHCenter);

    AccountForm::makeKeyLoop({m_usernameField, m_emailField, m_passwordField});

    // The lambdas check this pointer, so they never reach a controller that is gone.
    const QPointer<SignupSectionController> self(this);
    connect(m_actionButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->signupTapped();
    });
    connect(m_signInButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->backTapped();
    });
    for (QLineEdit* edit : {m_usernameField, m_emailField, m_passwordField})
        connect(edit, &QLineEdit::returnPressed, this, [self] {
            // Return counts only while the button is enabled, so it is blocked whenever the button
            // is.
            if (self && self->m_actionButton->isEnabled())
                self->signupTapped();
        });
    return root;
}

void SignupSectionController::showMessage(const QString& text, const QColor& color) {
    AccountForm::showMessage(m_messageLabel, text, color);
}

void SignupSectionController::setLoading(bool loading) {
    AccountForm::setLoading({m_actionButton, m_usernameField, m_emailField, m_passwordField},
                            m_spinner, loading);
}

void SignupSectionController::signupTapped() {
    // Spaces and tabs are trimmed from the username and email; the password is taken exactly as
    // typed.
    const QString username = AccountForm::trimSpacesAndTabs(m_usernameField->text());
    const QString email = AccountForm::trimSpacesAndTabs(m_emailField->text());
    const QString password = m_passwordField->text();
    if (username.isEmpty()) {
        showMessage(localized(Localizable::enterYourUsername()), AccountForm::failureColor());
        return;
    }
    // With no host, the email and password go unchecked; an email message wins over a password
    // message.
    if (AuthFormHost* host = AccountForm::hostOf(this)) {
        std::optional<QString> message = host->validateEmail(email);
        if (!message)
            message = host->validatePassword(password);
        if (message) {
            showMessage(*message, AccountForm::failureColor());
            return;
        }
    }
    m_messageLabel->hide();
    setLoading(true);
    const auto account = m_services.userAccount();
    // With no account service, the loading state ends and no message is shown.
    if (!account) {
        setLoading(false);
        return;
    }
    const QPointer<SignupSectionController> self(this);
    account->registerAccount(email, username, password,
                             [self](std::optional<UserAccountError> error) {
                                 if (self)
                                     self->handleRegisterResult(error);
                             });
}

void SignupSectionController::handleRegisterResult(const std::optional<UserAccountError>& error) {
    // On success the form only leaves the loading state; nothing else changes here.
    setLoading(false);
    if (error)
        showMessage(error->message, AccountForm::failureColor());
}

void SignupSectionController::backTapped() {
    // onBack may be unset, in which case the link does nothing.
    if (onBack)
        onBack();
}
