#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class BusySpinner;
class QColor;
class QLabel;
class QLineEdit;
class QPushButton;
struct UserAccountError;

// The sign-up form of the settings window: user name, e-mail address and
// password, a button (also Return) that registers the account, and a link
// back to the sign-in form. A successful registration signs the user in; the
// settings window then shows the account.
class SignupSectionController : public ViewController {
    Q_OBJECT
public:
    explicit SignupSectionController(ScreenServices services, QObject* parent = nullptr);
    ~SignupSectionController() override;

    // Shows the sign-in form again; set by the settings window.
    std::function<void()> onBack;

    void signupTapped();
    void backTapped();

    QLineEdit* usernameField() const { return m_usernameField; }
    QLineEdit* emailField() const { return m_emailField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* signInButton() const { return m_signInButton; }
    QLabel* messageLabel() const { return m_messageLabel; }
    BusySpinner* spinner() const { return m_spinner; }

protected:
    QWidget* loadView() override;

private:
    void showMessage(const QString& text, const QColor& color);
    void setLoading(bool loading);
    void handleRegisterResult(const std::optional<UserAccountError>& error);

    QLineEdit* m_usernameField;
    QLineEdit* m_emailField;
    QLineEdit* m_passwordField;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_signInButton = nullptr;
    QLabel* m_messageLabel;
    BusySpinner* m_spinner = nullptr;
    QList<QPointer<QWidget>> m_ownWidgets;

private:
    ScreenServices m_services;
};
