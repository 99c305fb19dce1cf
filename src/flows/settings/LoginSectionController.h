#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QList>
#include <QPointer>
#include <functional>

class BusySpinner;
class QColor;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in form of the settings window: e-mail address and password, a
// sign-in button (also Return), a password-reset request and a link to the
// sign-up form. A successful sign-in is seen by the settings window, which
// replaces the form with the account.
class LoginSectionController : public ViewController {
    Q_OBJECT
public:
    explicit LoginSectionController(ScreenServices services, QObject* parent = nullptr);
    ~LoginSectionController() override;

    // Shows the sign-up form; set by the settings window.
    std::function<void()> onSignup;

    void loginTapped();
    void restorePasswordTapped();
    void signupTapped();

    QLineEdit* emailField() const { return m_emailField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* restorePasswordButton() const { return m_restoreButton; }
    QPushButton* signupButton() const { return m_signupButton; }
    QLabel* messageLabel() const { return m_messageLabel; }
    BusySpinner* spinner() const { return m_spinner; }

protected:
    QWidget* loadView() override;

private:
    void showMessage(const QString& text, const QColor& color);
    void setLoading(bool loading);
    // Shows the host's complaint about `email`, if it has one, and says so.
    bool rejectsEmail(const QString& email);

    QLineEdit* m_emailField;
    QLineEdit* m_passwordField;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_signupButton = nullptr;
    QLabel* m_messageLabel = nullptr;
    BusySpinner* m_spinner = nullptr;
    QList<QPointer<QWidget>> m_ownWidgets;

private:
    ScreenServices m_services;
};
