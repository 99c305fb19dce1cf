#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"
#include "flows/settings/AuthFormHost.h"
#include "commonui/flow/SettingsSection.h"
#include "core/events/Subscription.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
enum class UserAccountEvent;

// One entry of the settings sidebar: a symbol and a title on a rounded
// background that takes the brand colour while the entry is selected. The
// sidebar is one stop for Tab, as a list is: the selected entry takes the
// focus, and Up and Down choose the entry above or below it.
class SidebarButton : public QWidget {
    Q_OBJECT
public:
    SidebarButton(const QString& title, const QString& symbolName, int index,
                  QWidget* parent = nullptr);

    int index() const { return m_index; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    QLabel* label() const { return m_label; }

    // Called with the entry on a click.
    std::function<void(SidebarButton*)> action;
    void handleClick();
    // Called with -1 for Up and 1 for Down while the entry has the focus.
    std::function<void(int step)> onArrowKey;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateAppearance();

    QLabel* m_iconView;
    QLabel* m_label;
    QString m_symbolName;
    int m_index;
    bool m_isSelected = false;
};

// The content of the settings window: the sidebar with the four sections,
// the application's version and the update check below them, and the page
// of the selected section at the right. Every selection makes a new page.
// The account entry shows the account while someone is signed in and the
// sign-in form otherwise, and follows sign-in and sign-out as they happen.
// It also gives the account forms their common pieces (AuthFormHost).
class SettingsController : public ViewController, public AuthFormHost {
    Q_OBJECT
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 620;
    static constexpr int kSidebarWidth = 220;

    explicit SettingsController(ScreenServices services, QObject* parent = nullptr);
    ~SettingsController() override;

    // Selects the sidebar entry at `index` and shows a new page for it; an
    // index outside the sidebar changes nothing.
    void selectSection(int index);
    int selectedSectionIndex() const { return m_selectedIndex; }

    // A new controller for the section at `index`.
    ViewController* makeSectionController(int index);
    // Puts `controller`'s page in the right-hand area in place of the one
    // shown.
    void showSectionController(ViewController* controller);
    ViewController* currentSectionController() const { return m_currentSectionController; }

    const QList<SidebarButton*>& sectionButtons() const { return m_sectionButtons; }
    QWidget* rightContainer() const { return m_rightContainer; }
    QLabel* versionLabel() const { return m_versionLabel; }
    QPushButton* checkForUpdatesButton() const { return m_updatesButton; }

    // Asks for an update check (checkForUpdatesRequested); the application
    // runs its updater.
    void checkForUpdates();
    void openTerms();
    void openPrivacy();
    // The page of the product's web site at `path`, or none when the site's
    // address is unusable.
    std::optional<QUrl> sitePage(const QString& path) const;

    // AuthFormHost
    QLabel* makeLabel(const QString& text) override;
    QWidget* makeFieldContainer(QLineEdit* field, const QString& placeholder) override;
    QWidget* makeTermsFooter() override;
    std::optional<QString> validateEmail(const QString& email) const override;
    std::optional<QString> validatePassword(const QString& password) const override;

Q_SIGNALS:
    void checkForUpdatesRequested();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void buildLayout(QWidget* root);
    void addVersionFooter(QWidget* sidebar, QLayout* layout);
    void handleAccountEvent(UserAccountEvent event);
    ViewController* makeLoginForm();

    QList<SidebarButton*> m_sectionButtons;
    QPointer<ViewController> m_currentSectionController;
    int m_selectedIndex = static_cast<int>(SettingsSection::account);
    QPointer<QWidget> m_rightContainer;
    QLabel* m_versionLabel = nullptr;
    QPushButton* m_updatesButton = nullptr;

private:
    void captureAnalytics(const QString& event) const;

    ScreenServices m_services;
    Subscription m_accountSubscription;
};
