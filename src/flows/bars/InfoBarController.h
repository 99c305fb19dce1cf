#pragma once

#include "flows/ScreenServices.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/ViewController.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class UserAccountService;

// The bottom bar: the product logo for the current appearance (it opens the
// maker's site), a promotional line with a link to the maker's products,
// and a sign-in button while nobody is signed in, which opens the account
// section of the settings window.
class InfoBarController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::botbot, placement::Full{});

    explicit InfoBarController(ScreenServices services, QObject* parent = nullptr);
    ~InfoBarController() override;

    // Start and stop following the account.
    void didAttach() override;
    void didDetach() override;

    void logoButtonPressed();
    void productListButtonPressed();
    void signInPressed();

    void updateLogo();
    void styleProductListLink();
    void updateAccountState();

    // The catalogue name of the logo shown now.
    QString logoName() const { return m_logoName; }
    QLabel* tryLabel() const { return m_tryLabel; }
    QLabel* productListLabel() const { return m_productListLabel; }
    LayerButton* signInButton() const { return m_signInButton; }
    QBoxLayout* leftBar() const { return m_leftBar; }
    bool isObservingAccount() const { return bool(m_accountSubscription); }
    // The two addresses the bar opens.
    QUrl siteURL() const;
    QUrl productListURL() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addSignInButton();
    std::shared_ptr<UserAccountService> accounts() const;

    QBoxLayout* m_leftBar = nullptr;
    QBoxLayout* m_rightBar = nullptr;
    QPointer<QLabel> m_logoImage;
    QPointer<QPushButton> m_logoButton;
    QPointer<QLabel> m_tryLabel;
    QPointer<QPushButton> m_productListButton;
    QPointer<QLabel> m_productListLabel;
    QPointer<LayerButton> m_signInButton;
    Subscription m_accountSubscription;
    QString m_logoName;

private:
    ScreenServices m_services;
};
