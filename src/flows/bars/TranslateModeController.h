#pragma once

#include "flows/ScreenServices.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/Popover.h"
#include "commonui/views/ViewController.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QPointer>
#include <memory>
#include <optional>

class OfflineTextTranslatorService;
class QLabel;
class QToolButton;

// The bar at the right end of the lower bar: the offline-translation switch
// and the button that opens the list of offline language packages. The
// switch follows the stored offline mode, whoever changes it; switching on
// is refused (the switch springs back and a hint explains why) while no
// package is ready. Offline mode is turned off again when the last ready
// package is deleted while it is on.
class TranslateModeController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::topbot, placement::Right{});

    explicit TranslateModeController(ScreenServices services, QObject* parent = nullptr);
    ~TranslateModeController() override;

    // The switch's action, after it took its new state.
    void offlineToggleChanged();
    // The download button's action: opens a new package list, or closes the
    // open one.
    void downloadButtonPressed();
    // Shows the stored offline mode in the switch and its title.
    void refreshOfflineToggle();

    ToggleSwitch* offlineToggleSwitch() const { return m_offlineToggleSwitch; }
    QLabel* offlineToggleTitle() const { return m_offlineToggleTitle; }
    QToolButton* downloadButton() const { return m_downloadButton; }
    QLabel* downloadButtonTitle() const { return m_downloadButtonTitle; }
    Popover* offlinePopover() const { return m_offlinePopover; }
    OfflineLanguagesController* offlineLanguages() const { return m_offlineLanguages; }
    // The last hint shown for a refused switch-on, while it exists (tests).
    Popover* lastNoLanguagesHint() const { return m_lastHint; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showNoLanguagesHint(QWidget* anchor);
    void showAboveBar(Popover* popover, QWidget* anchor);
    void popoverDidClose(Popover* popover);
    void offlineLanguagesChanged();
    void setDownloadTitleColor(bool open);
    static bool hasReadyPackage(const std::shared_ptr<OfflineTextTranslatorService>& service);
    void writeOfflineMode(bool on);

    QPointer<ToggleSwitch> m_offlineToggleSwitch;
    QPointer<QLabel> m_offlineToggleTitle;
    QPointer<QLabel> m_downloadButtonTitle;
    QPointer<QLabel> m_downloadButtonIcon;
    QPointer<QToolButton> m_downloadButton;
    QPointer<Popover> m_offlinePopover;
    QPointer<OfflineLanguagesController> m_offlineLanguages;
    QPointer<Popover> m_lastHint;
    std::weak_ptr<OfflineTextTranslatorService> m_offlineService;

private:
    ScreenServices m_services;
    Subscription m_appStateSubscription;
    Subscription m_offlineSubscription;
};
