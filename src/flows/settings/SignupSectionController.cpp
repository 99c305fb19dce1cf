#include "flows/settings/SignupSectionController.h"

#include "app/AppFacade.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/settings/AccountForm.h"
#include "flows/settings/AuthFormHost.h"
#include "resources/Localizable.h"
#include "services/account/UserAccountService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignupSectionController::SignupSectionController(QObject* parent)
    : ViewController(parent), m_usernameField(new QLineEdit), m_emailField(new QLineEdit),
      m_passwordField(new QLineEdit), m_messageLabel(AccountForm::makeMessageLabel(0)) {
    m_ownWidgets = {m_usernameField, m_emailField, m_passwordField, m_messageLabel};
    m_usernameField->setObjectName(QStringLiteral("usernameField"));
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
}

SignupSectionController::~SignupSectionController() {
    // Made with the controller; the page owns them once it is built.
    for (const QPointer<QWidget>& widget : std::as_const(m_ownWidgets))
        if (widget && !widget->parent())
            delete widget.data();
}

QWidget* SignupSectionController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("signupForm"));
    QWidget* column = AccountForm::makeColumn(root);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AuthFormHost* host = AccountForm::hostOf(this);

    auto* title = new QLabel(localized(Localizable::creatingAccount()));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    title->setFont(SystemFont::font(22, QFont::Medium));
    LabelColors::apply(title, LabelColors::Level::label);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(36);

    const auto addField = [&](const LocalizedStringResource& key, QLineEdit* edit, bool last) {
        const QString text = localized(key);
        QWidget* caption = nullptr;
        if (host) {
            caption = host->makeLabel(text);
        } else {
            auto* label = new QLabel(text);
            label->setTextFormat(Qt::PlainText);
            caption = label;
        }
        layout->addWidget(caption, 0, Qt::AlignLeft);
        layout->addSpacing(6);
        layout->addWidget(host ? host->makeFieldContainer(edit, text) : edit);
        layout->addSpacing(last ? 36 : 20);
    };
    addField(Localizable::username(), m_usernameField, false);
    addField(Localizable::email(), m_emailField, false);
    addField(Localizable::password(), m_passwordField, true);

    m_actionButton = new QPushButton(localized(Localizable::createAccount()));
    m_actionButton->setObjectName(QStringLiteral("createAccountButton"));
    m_actionButton->setFixedWidth(250);
    m_actionButton->setMinimumHeight(32);
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_messageLabel);
    layout->addSpacing(8);

    m_spinner = new BusySpinner(nullptr, 16);
    QSizePolicy keep = m_spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keep);
    m_spinner->stopAnimation();
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto* signInRow = new QHBoxLayout;
    signInRow->setSpacing(4);
    auto* question = new QLabel(localized(Localizable::doYouHaveAccount()));
    question->setTextFormat(Qt::PlainText);
    question->setFont(SystemFont::font(13));
    LabelColors::apply(question, LabelColors::Level::secondary);
    m_signInButton = AccountForm::makeLinkButton(localized(Localizable::signIn()), 13, true);
    m_signInButton->setObjectName(QStringLiteral("signInLink"));
    signInRow->addWidget(question);
    signInRow->addWidget(m_signInButton);
    layout->addLayout(signInRow);
    layout->setAlignment(signInRow, Qt::AlignHCenter);
    layout->addSpacing(16);

    QWidget* footer = host ? host->makeTermsFooter() : new QWidget;
    layout->addWidget(footer, 0, Qt::AlignHCenter);

    AccountForm::makeKeyLoop({m_usernameField, m_emailField, m_passwordField});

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
            if (self && self->m_actionButton->isEnabled())
                self->signupTapped();
        });
    return root;
}

void SignupSectionController::showMessage(const QString& text, const QColor& color) {
    AccountForm::showMessage(m_messageLabel, text, color);
}

void SignupSectionController::setLoading(bool loading) {
    for (QWidget* control :
         {static_cast<QWidget*>(m_actionButton), static_cast<QWidget*>(m_usernameField),
          static_cast<QWidget*>(m_emailField), static_cast<QWidget*>(m_passwordField)})
        if (control)
            control->setEnabled(!loading);
    if (!m_spinner)
        return;
    if (loading)
        m_spinner->startAnimation();
    else
        m_spinner->stopAnimation();
}

void SignupSectionController::signupTapped() {
    const QString username = AccountForm::trimSpacesAndTabs(m_usernameField->text());
    const QString email = AccountForm::trimSpacesAndTabs(m_emailField->text());
    const QString password = m_passwordField->text();
    if (username.isEmpty()) {
        showMessage(localized(Localizable::enterYourUsername()), AccountForm::failureColor());
        return;
    }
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
    const auto account = quorl::service::userAccountServiceIfBuilt();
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
    setLoading(false);
    if (error)
        showMessage(error->message, AccountForm::failureColor());
}

void SignupSectionController::backTapped() {
    if (onBack)
        onBack();
}
