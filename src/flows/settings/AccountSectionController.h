#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QList>
#include <QPointer>
#include "core/events/Subscription.h"

#include <memory>
#include <optional>

class BusySpinner;
class LayerButton;
class QLabel;
class UserAccountService;

// The signed-in account in the settings window: the account's name, a
// spinner beside it while the profile is refreshed, the profile picture on
// a card, and the sign-out button. Every account event redraws the name;
// after a sign-out the settings window shows the sign-in form instead.
class AccountSectionController : public ViewController {
    Q_OBJECT
public:
    explicit AccountSectionController(ScreenServices services, QObject* parent = nullptr);
    ~AccountSectionController() override;

    void updateAccountDisplay();
    void refreshProfile();
    void logoutTapped();
    // Each showing redraws, refreshes the profile and (re)subscribes.
    void viewWillAppear();

    QLabel* nameLabel() const { return m_nameLabel; }
    BusySpinner* spinner() const { return m_spinner; }
    QWidget* profileCard() const { return m_card; }
    LayerButton* logoutButton() const { return m_logoutButton; }
    bool isSubscribed() const { return bool(m_accountSubscription); }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_nameLabel;
    BusySpinner* m_spinner;
    QWidget* m_card = nullptr;
    LayerButton* m_logoutButton = nullptr;
    Subscription m_accountSubscription;
    QList<QPointer<QWidget>> m_ownWidgets;

private:
    ScreenServices m_services;
};
