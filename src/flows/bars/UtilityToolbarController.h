#pragma once

#include "flows/ScreenServices.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/Popover.h"
#include "flows/bars/CalloutOptionController.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QPointer>
#include <memory>


// The toolbar's model: it holds no state and nothing emits its event.
enum class UtilityToolbarEvent { stateChanged };

class UtilityToolbarModel : public virtual EventSource<UtilityToolbarEvent> {};

class UtilityToolbarModelImpl final : public FlowModelBase<UtilityToolbarEvent>,
                                      public UtilityToolbarModel {};

namespace UtilityToolbarModelFactory {
std::shared_ptr<UtilityToolbarModel> make();
}

// The buttons at the right end of the top bar: the settings window, the
// text size and the voice speed (each opens an option callout at its
// button that writes the setting at once) and the help window (hidden).
// A button's state shows in its tint: the accent colour while on.
class UtilityToolbarController : public FlowControllerBase<UtilityToolbarEvent>,
                                 public RootHosted,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::toptop, placement::Right{});

    UtilityToolbarController(std::shared_ptr<UtilityToolbarModel> model, ScreenServices services,
                             QObject* parent = nullptr);
    ~UtilityToolbarController() override;

    // Marks the help and settings buttons while their windows are on
    // screen; the root view controller reports both.
    void setHelpButtonActive(bool active);
    void setSettingsButtonActive(bool active);
    bool isHelpButtonActive() const;
    bool isSettingsButtonActive() const;

    // The action of all four buttons, after the sender flipped its state.
    void buttonPressed(TintedSymbolButton* sender);

    TintedSymbolButton* settingsButton() const { return m_settingsButton; }
    TintedSymbolButton* textSizeButton() const { return m_textSizeButton; }
    TintedSymbolButton* voiceSpeedButton() const { return m_voiceSpeedButton; }
    TintedSymbolButton* infoWindowButton() const { return m_infoWindowButton; }
    Popover* textSizePopover() const { return m_textSizePopover; }
    Popover* voiceSpeedPopover() const { return m_voiceSpeedPopover; }
    CalloutOptionController* textSizeCallout() const { return m_textSizeCallout; }
    CalloutOptionController* voiceSpeedCallout() const { return m_voiceSpeedCallout; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    Popover* makePopover(CalloutOptionController* content);
    void configureButtons();
    void togglePopover(Popover* popover, TintedSymbolButton* button, bool isOn);
    void popoverDidClose(Popover* popover);
    QList<TintedSymbolButton*> toolbarButtons() const;

    QPointer<TintedSymbolButton> m_settingsButton;
    QPointer<TintedSymbolButton> m_textSizeButton;
    QPointer<TintedSymbolButton> m_voiceSpeedButton;
    QPointer<TintedSymbolButton> m_infoWindowButton;
    std::shared_ptr<UtilityToolbarModel> m_model;
    QPointer<CalloutOptionController> m_textSizeCallout;
    QPointer<CalloutOptionController> m_voiceSpeedCallout;
    QPointer<Popover> m_textSizePopover;
    QPointer<Popover> m_voiceSpeedPopover;

private:
    ScreenServices m_services;
};
