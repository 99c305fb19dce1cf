#pragma once

#include "commonui/views/ViewController.h"
#include "core/events/Subscription.h"
#include "flows/bars/BarView.h"
#include "services/languages/LanguagePairState.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QAbstractButton>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QWidget;

// The bar above the main flow area that shows the active translator's
// language pair, opens the language picker for either side (through the
// root host) and swaps the two when each may stand on the other side. It
// keeps no pair of its own: it follows the active flow and every event of
// the pairs it was given.
class LanguageSwitchController : public ViewController,
                                 public RootHosted,
                                 public ActiveFlowFollower,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::subtop, placement::Center{});

    using LanguagePairs = std::map<ActiveFlowType, std::shared_ptr<LanguagePairState>>;

    LanguageSwitchController(LanguagePairs languagePairs, ActiveFlowType activeFlow,
                             QObject* parent = nullptr);
    ~LanguageSwitchController() override;

    void flowDidChange(ActiveFlowType flow) override;
    // Subscribes to every pair, then shows the active one.
    void didAttach() override;
    // Ends every subscription.
    void didDetach() override;

    // The pair of the active flow, or null.
    std::shared_ptr<LanguagePairState> currentPair() const;
    // Neither side automatic, and each language offered for the other side.
    static bool canSwap(const LanguagePairState& pair);

    // The views (tests).
    QString titleText(LanguageRole role) const;
    bool isTitleTinted(LanguageRole role) const;
    QAbstractButton* languageButton(LanguageRole role) const;
    QAbstractButton* swapButton() const { return m_swapLanguagesButton; }
    qreal swapIconOpacity() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void subscribeAll();
    void unsubscribeAll();
    void refreshTitles();
    void swapPressed();
    void openPicker(LanguageRole role);
    void pickerClosed(LanguageRole role);
    QLabel* title(LanguageRole role) const;
    QWidget* titleBack(LanguageRole role) const;

    QPointer<QWidget> m_sourceTitleBack;
    QPointer<QWidget> m_targetTitleBack;
    QPointer<QLabel> m_sourceLanguageTitle;
    QPointer<QLabel> m_targetLanguageTitle;
    QPointer<QLabel> m_swapLanguagesIcon;
    QPointer<QAbstractButton> m_swapLanguagesButton;
    QPointer<QAbstractButton> m_sourceLanguageButton;
    QPointer<QAbstractButton> m_targetLanguageButton;

    LanguagePairs m_languagePairs;
    std::vector<Subscription> m_subscriptions;
};
